/*
 * When its environment variable is set, writes timestamped lines about start-up to standard error
 * and measures how long the event loop is held up. The settings and start time live in one lazily
 * built object that the other functions consult, so the first call fixes the zero point. An
 * application-wide event filter notes the first frame paint and then the first paint of a
 * non-empty list; a 5 ms timer beside it measures gaps between its own ticks. The rows' paint
 * opens the counting, and the end of the key check splits it into two periods, the second reported
 * when the frame closes.
 */
#include "app/start_trace.h"

#include "app/main_window.h"
#include "app/procedure_names.h"
#include "framework/core/file_manager.h"
#include "people/people.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qm::start_trace {

namespace {

std::int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Set but empty, the variable still turns tracing on, with no options. Options must match exactly
// between commas: "browse,quit" gives both, while a space after the comma would hide "quit".
struct State {
    std::int64_t startNs = monotonicNs();
    QByteArray options = qgetenv("QUILLMERE_TRACE_START");
    bool on = qEnvironmentVariableIsSet("QUILLMERE_TRACE_START");
    bool has(const char *option) const { return options.split(',').contains(QByteArray(option)); }
};

// Built on the first call and kept, so later changes to the environment have no effect.
State &state()
{
    static State s;
    return s;
}

// Returns the rest of the first line starting with `field`, blanks collapsed: "VmHWM:   5120 kB"
// gives "5120 kB". Empty when the file can't be opened or no line matches.
QByteArray statusField(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).simplified();
    return {};
}

// Watches the first paints and, while the key check runs, the event loop.
class Watcher : public QObject {
public:
    Watcher()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(5);
        connect(&m_ticks, &QTimer::timeout, this, &Watcher::tick);
        m_sinceTick.start();
        m_ticks.start();
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        // An application filter can see one key press at several objects; counting only the focus
        // widget's keeps it to one.
        if (event->type() == QEvent::KeyPress && object == QApplication::focusWidget()) {
            // The key a long gap follows says what the window was doing.
            const auto *key = static_cast<QKeyEvent *>(event);
            m_lastKey = QKeySequence(key->key() | key->modifiers()).toString().toUtf8();
            m_sinceKey.start();
        }
        // The widget check makes the cast below valid.
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        if (!m_framePainted) {
            if (auto *frame = qobject_cast<MainWindow *>(widget->window())) {
                m_framePainted = true;
                mark("frame painted");
                connect(frame, &MainWindow::frameClosed, this, &Watcher::reportAfterCheck);
                // As a user would: the browse is chosen once the frame shows.
                if (state().has("browse")) {
                    QPointer<MainWindow> guard(frame);
                    // Queued, so the procedure starts after this paint event has been handled; the
                    // frame may be gone by then, hence the guard.
                    QMetaObject::invokeMethod(
                        frame,
                        [guard] {
                            if (!guard)
                                return;
                            mark("browse chosen");
                            guard->startProcedure(QString::fromLatin1(ProcedureName::BrowsePeople));
                        },
                        Qt::QueuedConnection);
                }
            }
        }
        if (!m_rowsPainted) {
            // A list's paint goes to its viewport, whose parent is the view. A view without rows
            // doesn't count.
            auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
            if (view && view->viewport() == widget && view->model() && view->model()->rowCount() > 0) {
                m_rowsPainted = true;
                mark("rows painted");
                // Gaps are counted from here: the open itself is timed apart.
                m_sinceTick.start();
                // Kept for the report's wording, since the check may be over by the time it is
                // written.
                m_checkingAtRows = PeopleFile::shared().fileManager().isCheckingKeys();
            }
        }
        return false;
    }

    // When the frame closes: the event loop once the check had ended.
    void reportAfterCheck() const
    {
        if (m_checkEnded)
            std::fprintf(stderr,
                         "quillmere-trace: after the key check: longest gap of the event loop %.1f ms, "
                         "%d gaps over 50 ms; VmHWM %s\n",
                         m_longest[After], m_over50[After], statusField("VmHWM:").constData());
    }

private:
    // Indexes m_longest and m_over50.
    enum Period { WhileChecking, After };

    void tick()
    {
        // Includes the timer's own interval: an idle loop shows about 5 ms, one blocked for 80 ms
        // at least about 80.
        const double gapMs = double(m_sinceTick.nsecsElapsed()) / 1e6;
        m_sinceTick.start();
        const bool checking = PeopleFile::shared().fileManager().isCheckingKeys();
        m_sawCheck = m_sawCheck || checking;
        if (checking)
            m_longestWithOpen = std::max(m_longestWithOpen, gapMs);
        if (!m_rowsPainted)
            return;
        // Chosen before m_checkEnded changes below, so the gap in which the check ended still
        // counts as WhileChecking.
        const Period period = m_checkEnded ? After : WhileChecking;
        m_longest[period] = std::max(m_longest[period], gapMs);
        if (gapMs > 50) {
            ++m_over50[period];
            char what[160];
            // Before any key press this prints "-" and -1.
            std::snprintf(what, sizeof what, "gap of %.1f ms ended (the key %s pressed %.0f ms before)", gapMs,
                          m_lastKey.isEmpty() ? "-" : m_lastKey.constData(),
                          m_sinceKey.isValid() ? double(m_sinceKey.nsecsElapsed()) / 1e6 : -1.0);
            mark(what);
        }
        if (checking || m_checkEnded)
            return;
        // Set before the frames are closed below, because reportAfterCheck() prints nothing
        // without it. It also keeps this report to a single one.
        m_checkEnded = true;
        std::fprintf(stderr,
                     "quillmere-trace: key check %s; longest gap of the event loop (5 ms timer) "
                     "since the first rows while it ran: %.1f ms, %d gaps over 50 ms (%.1f ms with the "
                     "window's open); VmHWM %s, VmRSS %s\n",
                     m_sawCheck ? (m_checkingAtRows ? "ran beside the first rows" : "ended before the first rows")
                                : "did not run",
                     m_longest[WhileChecking], m_over50[WhileChecking], m_longestWithOpen,
                     statusField("VmHWM:").constData(), statusField("VmRSS:").constData());
        mark("key check ended");
        if (state().has("quit"))
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *frame = qobject_cast<MainWindow *>(w))
                    frame->close();
    }

    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sinceKey;
    QByteArray m_lastKey;
    bool m_framePainted = false;
    bool m_rowsPainted = false;
    bool m_checkingAtRows = false;
    bool m_sawCheck = false;
    bool m_checkEnded = false;
    double m_longestWithOpen = 0;
    double m_longest[2] = {0, 0};
    int m_over50[2] = {0, 0};
};

} // namespace

void begin()
{
    state();
    mark("main");
}

bool enabled()
{
    return state().on;
}

void mark(const char *what)
{
    if (!enabled())
        return;
    // Read before printing, so this line's own output isn't in its time. 12,300,000 ns after the
    // start prints as 12.3.
    const std::int64_t now = monotonicNs();
    std::fprintf(stderr, "quillmere-trace: %s %lld %.1f\n", what, static_cast<long long>(now),
                 double(now - state().startNs) / 1e6);
}

// Needs the QApplication, which becomes the watcher's parent and so deletes it. With tracing off
// no filter or timer is created.
void watchApplication()
{
    if (!enabled())
        return;
    mark("application");
    auto *watcher = new Watcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);

}

} // namespace qm::start_trace
