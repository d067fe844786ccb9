#pragma once
// Waiting for another station's lock without holding up the program.
//
// A file call that finds the file locked waits for it. On the application's
// thread the wait passes in short slices (a statement tries for a slice,
// then the waiter runs the event loop for a slice, then the statement tries
// again), so that windows repaint and take input while one of them waits;
// the waiter the program installs also shows the busy pointer and lets the
// user give up with Escape. On other threads, and where no waiter is
// installed, the wait sleeps as SQLite's busy timeout does.

namespace qm {

class LockWaiter {
public:
    virtual ~LockWaiter() = default;
    // A wait begins and ends; waits may nest (another window's file call
    // run from the event loop of an outer wait).
    virtual void begin() = 0;
    virtual void end() = 0;
    // Passes about `ms` milliseconds with the event loop running. False when
    // the user has asked to stop waiting.
    virtual bool pass(int ms) = 0;
};

// The waiter for the application's thread (null: none). Returns the one it
// replaces.
LockWaiter *setLockWaiter(LockWaiter *waiter);
// The waiter that applies to the calling thread: the installed one on the
// application's thread, otherwise null.
LockWaiter *lockWaiterHere();

// One file operation, seen from the waits it runs into: once the user has
// given up one wait, the operation's later waits give up at once, so that
// the operation ends instead of waiting again in its next step. Operations
// nest; the outermost one on a thread decides.
class LockWaitScope {
public:
    LockWaitScope();
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope &) = delete;
    LockWaitScope &operator=(const LockWaitScope &) = delete;

    // Whether the user gave up a wait of the current operation on this
    // thread.
    static bool cancelled();
    static void markCancelled();
};

// The event-loop waiter of the widget-free layer: each slice runs a local
// event loop, so timers, queued calls and (in a widget program) paints and
// input go on. Without an application object it sleeps.
class EventLoopWaiter : public LockWaiter {
public:
    void begin() override {}
    void end() override {}
    bool pass(int ms) override;
    // Asks the current wait to give up (from the event loop, e.g. a key).
    void cancel() { m_cancelRequested = true; }
    // How many slices have passed since the waiter was made.
    int slicesPassed() const { return m_slices; }

protected:
    bool m_cancelRequested = false;
    int m_slices = 0;
};

} // namespace qm
