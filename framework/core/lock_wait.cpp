/*
 * Keeps the installed waiter in one atomic pointer for the whole program, and an operation's scope
 * depth and cancel mark per thread. lockWaiterHere() hands the waiter out on the application's
 * thread alone, and each pass() spends one slice of a wait. Nested scopes share the mark, which
 * the outermost one clears on entry and exit.
 */
#include "framework/core/lock_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace qm {

namespace {
std::atomic<LockWaiter *> g_waiter = nullptr;
thread_local int t_scopeDepth = 0;
thread_local bool t_cancelled = false;
} // namespace

LockWaiter *setLockWaiter(LockWaiter *waiter)
{
    return g_waiter.exchange(waiter);
}

LockWaiter *lockWaiterHere()
{
    LockWaiter *waiter = g_waiter.load();
    if (!waiter)
        return nullptr;
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? waiter : nullptr;
}

LockWaitScope::LockWaitScope()
{
    if (t_scopeDepth++ == 0)
        t_cancelled = false;
}

LockWaitScope::~LockWaitScope()
{
    if (--t_scopeDepth == 0)
        t_cancelled = false;
}

bool LockWaitScope::cancelled()
{
    return t_cancelled;
}

void LockWaitScope::markCancelled()
{
    t_cancelled = true;
}

bool EventLoopWaiter::pass(int ms)
{
    ++m_slices;
    if (!m_cancelRequested) {
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    // The request is cleared as it is reported, so one cancel() ends one wait.
    if (m_cancelRequested) {
        m_cancelRequested = false;
        return false;
    }
    return true;
}

} // namespace qm
