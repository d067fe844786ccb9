#include "framework/ui/window/busy_waiter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>

#include <algorithm>

namespace qm {

namespace {

QWidget *childWindowOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QMdiSubWindow *>(w))
            return w;
    }
    return nullptr;
}

// The window a wait belongs to: the child window of the frame that took the
// input being handled (a key in the list), else the one that holds the focus
// (a press on the frame's toolbar acts on the active child), else the
// top-level window of either.
QWidget *waitingWindow(QWidget *input, QWidget *focus)
{
    if (QWidget *child = childWindowOf(input))
        return child;
    if (QWidget *child = childWindowOf(focus))
        return child;
    if (input)
        return input->window();
    if (focus)
        return focus->window();
    return QApplication::activeWindow();
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

BusyWaiter::BusyWaiter()
{
    // Watches input all the time, to know which window a wait starts from.
    if (qApp)
        qApp->installEventFilter(this);
}

BusyWaiter::~BusyWaiter()
{
    while (!m_waiting.empty())
        end();
}

void BusyWaiter::begin()
{
    Waiting waiting;
    waiting.window = waitingWindow(m_lastInput, QApplication::focusWidget());
    if (waiting.window) {
        waiting.hadCursor = waiting.window->testAttribute(Qt::WA_SetCursor);
        waiting.cursor = waiting.window->cursor();
        waiting.window->setCursor(Qt::BusyCursor);
    } else {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    m_waiting.push_back(std::move(waiting));
}

void BusyWaiter::end()
{
    if (m_waiting.empty())
        return;
    Waiting waiting = std::move(m_waiting.back());
    m_waiting.pop_back();
    if (waiting.window) {
        if (waiting.hadCursor)
            waiting.window->setCursor(waiting.cursor);
        else
            waiting.window->unsetCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

std::vector<QWidget *> BusyWaiter::waitingWindows() const
{
    std::vector<QWidget *> out;
    for (const Waiting &w : m_waiting)
        out.push_back(w.window);
    return out;
}

bool BusyWaiter::isWaiting(const QWidget *widget) const
{
    for (const Waiting &w : m_waiting) {
        if (!w.window)
            continue;
        if (widget == w.window || w.window->isAncestorOf(widget))
            return true;
    }
    return false;
}

bool BusyWaiter::isWaitingWindow(const QWidget *widget) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [widget](const Waiting &w) { return w.window == widget; });
}

bool BusyWaiter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_waiting.empty()) {
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick || type == QEvent::Shortcut) {
            if (auto *widget = qobject_cast<QWidget *>(watched))
                m_lastInput = widget;
        }
        return false;
    }
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape in a waiting window, or anywhere when the wait has no
        // window of its own, gives the wait up.
        auto *widget = qobject_cast<QWidget *>(watched);
        const bool windowless = !m_waiting.back().window;
        if (windowless || (widget && isWaiting(widget))) {
            cancel();
            return true;
        }
        return false;
    }
    if (!isInput(type) && type != QEvent::Close)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !isWaiting(widget))
        return false;
    if (type == QEvent::Close) {
        event->ignore();
        return true;
    }
    // The waiting window's own frame still takes the mouse, so that a click
    // on its title bar brings it to the front again (and Escape to it);
    // its close button is a Close, refused above.
    return !isWaitingWindow(widget);
}

} // namespace qm
