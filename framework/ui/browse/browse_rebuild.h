#pragma once
// A rebuild of a browse's first page that may take long (a query or a
// filter that no index narrows, on a big file): it reads on a worker thread,
// from a reading copy of the source, so that the window's thread goes on
// taking keystrokes and every other window stays usable. The window's
// thread waits for it a short while, so that a quick rebuild shows at once,
// as if it had been read there.

#include "framework/ui/browse/browse_source.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

class BackgroundRebuild : public QObject {
    Q_OBJECT
public:
    // The first page as the worker read it.
    struct Page {
        std::vector<BrowseRow> rows;
        int highlight = 0;
        std::unique_ptr<BrowseSource> copy;   // what it learnt (see BrowseSource::adopt)
    };

    explicit BackgroundRebuild(QObject *parent = nullptr);
    // Cancels a running rebuild and waits for its worker.
    ~BackgroundRebuild() override;

    // Reads the first `pageSize` rows of `copy` (topped up from the end when
    // fewer are there, as the pager does) on a worker thread, after
    // cancelling a rebuild still running. Waits up to `waitMs` for it: true
    // when it ended in that time (take() has the page); otherwise ready() is
    // emitted when it ends.
    bool start(std::unique_ptr<BrowseSource> copy, int pageSize, int waitMs);
    // Drops a running rebuild: ready() will not come for it.
    void cancel();
    bool isRunning() const { return m_running; }
    // The page of the rebuild that ended; null when it failed (the rebuild
    // is then read again where its messages can be shown).
    std::unique_ptr<Page> take();

    // Runs on the worker before each rebuild reads (null: none), with the
    // flag that tells it the rebuild was cancelled. Tests hold a rebuild
    // there for as long as they need it running.
    static void setBeforeReading(std::function<void(const std::atomic<bool> &cancelled)> hook);

signals:
    void ready();

private:
    struct Job;
    void join();

    std::shared_ptr<Job> m_job;
    std::thread m_worker;
    bool m_running = false;
};

} // namespace qm
