/*
 * Reads a browse's first page on a worker thread and hands it over through a shared job. start()
 * launches the worker and waits briefly; the result is then fetched with take(), either at once or
 * after ready(). The job's mutex guards the handover of the page and the done flag, while m_job
 * and m_running are left to the owner's side, which the worker reaches only by a queued call.
 */
#include "framework/ui/browse/browse_rebuild.h"

#include <QMetaObject>

#include <chrono>

namespace qm {

namespace {
std::mutex g_hookMutex;
std::function<void(const std::atomic<bool> &)> g_beforeReading;
}

void BackgroundRebuild::setBeforeReading(std::function<void(const std::atomic<bool> &)> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_beforeReading = std::move(hook);
}

// Shared by the owner and the worker's lambdas, so it lives until the last of them lets go.
struct BackgroundRebuild::Job {
    std::unique_ptr<BrowseSource> copy;
    int pageSize = 1;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Atomic, because the hook may poll it on the worker without holding the mutex.
    std::atomic<bool> cancelled = false;
    std::unique_ptr<Page> page;

    void run()
    {
        std::function<void(const std::atomic<bool> &)> hook;
        {
            std::lock_guard lock(g_hookMutex);
            // Copied under the lock but called outside it, so a hook that blocks does not hold up
            // setBeforeReading().
            hook = g_beforeReading;
        }
        if (hook)
            hook(cancelled);
        auto result = std::make_unique<Page>();
        result->rows = copy->read(nullptr, false, pageSize);
        if (int(result->rows.size()) < pageSize) {
            std::vector<BrowseRow> before = copy->read(result->rows.empty() ? nullptr : &result->rows.front(), true,
                                                       pageSize - int(result->rows.size()));
            // If the first read gave no rows, this equals the row count, and the check below skips
            // the fraction.
            result->highlight = int(before.size());
            result->rows.insert(result->rows.begin(), std::make_move_iterator(before.rbegin()),
                                std::make_move_iterator(before.rend()));
        }
        // Where the page lies in the order, so that the position bar needs
        // no read of its own on the window's thread.
        if (result->highlight < int(result->rows.size()))
            copy->fraction(result->rows[std::size_t(result->highlight)]);
        std::lock_guard lock(mutex);
        // A failed read leaves page null but still sets done, so the waiting thread wakes and
        // take() returns null.
        if (!copy->readFailed()) {
            result->copy = std::move(copy);
            page = std::move(result);
        }
        done = true;
        ended.notify_all();
    }
};

BackgroundRebuild::BackgroundRebuild(QObject *parent) : QObject(parent) {}

BackgroundRebuild::~BackgroundRebuild()
{
    cancel();
}

void BackgroundRebuild::join()
{
    if (m_worker.joinable())
        m_worker.join();
}

void BackgroundRebuild::cancel()
{
    if (m_job) {
        std::lock_guard lock(m_job->mutex);
        // Once done is set, run() may have moved copy into the page, so it is touched only before
        // that, under the mutex.
        if (!m_job->done) {
            m_job->cancelled = true;
            m_job->copy->cancelReading();
        }
    }
    // The mutex is released by now; run() needs it to finish, and joining while holding it would
    // deadlock.
    join();
    m_job.reset();
    m_running = false;
}

bool BackgroundRebuild::start(std::unique_ptr<BrowseSource> copy, int pageSize, int waitMs)
{
    // Also joins the old worker, as assigning to a std::thread that is still joinable ends the
    // program.
    cancel();
    auto job = std::make_shared<Job>();
    job->copy = std::move(copy);
    job->pageSize = std::max(1, pageSize);
    m_job = job;
    m_running = true;
    // The destructor joins the worker, so `this` outlives it; the call
    // queued to the window's thread is dropped if this object is gone.
    m_worker = std::thread([this, job] {
        job->run();
        // A rebuild cancelled or replaced meanwhile is not the current job.
        QMetaObject::invokeMethod(this, [this, job] {
            // The captured pointer keeps the old job alive, so a newer job cannot have the same
            // address.
            if (m_job == job && m_running) {
                m_running = false;
                join();
                emit ready();
            }
        }, Qt::QueuedConnection);
    });
    std::unique_lock lock(job->mutex);
    if (!job->ended.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return job->done; }))
        return false;
    lock.unlock();
    // Turns the call the worker queues into a no-op, so ready() does not follow a true result.
    // m_job stays for take().
    m_running = false;
    join();
    return true;
}

std::unique_ptr<BackgroundRebuild::Page> BackgroundRebuild::take()
{
    if (!m_job)
        return nullptr;
    std::unique_ptr<Page> page;
    {
        std::lock_guard lock(m_job->mutex);
        page = std::move(m_job->page);
    }
    // The page is given out once; a second call returns null.
    m_job.reset();
    return page;
}

} // namespace qm
