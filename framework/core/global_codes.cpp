/*
 * Holds three independent atomics behind static accessors: each access is indivisible, but a group
 * of them is not one transaction.
 */
#include "framework/core/global_codes.h"

#include <atomic>

namespace qm {

namespace {
// Program-wide, read and written from every window.
std::atomic<Request> g_request{Request::None};
std::atomic<Response> g_response{Response::None};
std::atomic<std::int32_t> g_navigation{0};
} // namespace

Request GlobalCodes::request() { return g_request.load(); }
void GlobalCodes::setRequest(Request r) { g_request.store(r); }
Response GlobalCodes::response() { return g_response.load(); }
void GlobalCodes::setResponse(Response r) { g_response.store(r); }
std::int32_t GlobalCodes::navigationRequest() { return g_navigation.load(); }
void GlobalCodes::setNavigationRequest(std::int32_t button) { g_navigation.store(button); }

Request GlobalCodes::takeRequest()
{
    // The exchange reads and clears in one step, so two racing callers cannot both take the same
    // request; the later one gets None.
    const Request taken = g_request.exchange(Request::None);
    g_response.store(Response::None);
    return taken;
}

void GlobalCodes::reset()
{
    g_request.store(Request::None);
    g_response.store(Response::None);
    // Only here is navigation cleared without a setter call; takeRequest() leaves it standing.
    g_navigation.store(0);
}

} // namespace qm
