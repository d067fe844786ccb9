#pragma once
// The program's lock waiter (framework/core/lock_wait.h): while a window
// waits for another station's lock, the event loop runs in slices, so that
// every window repaints and the others take input. The waiting window shows
// the busy pointer and takes no input but Escape, which gives the wait up,
// and clicks on its own frame (to bring it to the front again); it cannot be
// closed until the wait has ended.

#include "framework/core/lock_wait.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace qm {

class BusyWaiter : public QObject, public EventLoopWaiter {
    Q_OBJECT
public:
    BusyWaiter();
    ~BusyWaiter() override;

    void begin() override;
    void end() override;

    // The windows waiting now (innermost last); null where no window had
    // the focus when the wait began.
    std::vector<QWidget *> waitingWindows() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Waiting {
        QPointer<QWidget> window;
        bool hadCursor = false;
        QCursor cursor;
    };
    bool isWaiting(const QWidget *widget) const;        // in a waiting window
    bool isWaitingWindow(const QWidget *widget) const;  // a waiting window itself

    std::vector<Waiting> m_waiting;
    QPointer<QWidget> m_lastInput;   // the widget that took the latest input
};

// Installs a BusyWaiter as the program's lock waiter for its lifetime.
class BusyWaiterInstall {
public:
    BusyWaiterInstall() : m_previous(setLockWaiter(&m_waiter)) {}
    ~BusyWaiterInstall() { setLockWaiter(m_previous); }
    BusyWaiter &waiter() { return m_waiter; }

private:
    BusyWaiter m_waiter;
    LockWaiter *m_previous;
};

} // namespace qm
