#pragma once
// Program-wide values handed between windows.

#include <cstdint>

namespace qm {

enum class Request : std::uint8_t { None = 0, Insert = 1, Change = 2, Delete = 3, Select = 4, Process = 5, View = 6 };
enum class Response : std::uint8_t { None = 0, Completed = 1, Cancelled = 2 };

class GlobalCodes {
public:
    static Request request();
    static void setRequest(Request r);
    static Response response();
    static void setResponse(Response r);
    static std::int32_t navigationRequest();
    static void setNavigationRequest(std::int32_t button);

    // What a window does when it starts: returns the request code it takes
    // over, then sets both the request and the response code to 0.
    static Request takeRequest();
    // Clears all three codes (program start).
    static void reset();
};

} // namespace qm
