/*
 * Builds a row of icon buttons from the toolbar table and ties it to one ToolbarManager at a time.
 * setTarget swaps the manager and its signal connections, refresh copies enabled states and tool
 * tips from it, and press sends a button number back through the event loop.
 */
#include "app/frame_toolbar.h"

#include "app/frame_commands.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QAction>
#include <QIcon>

namespace qm {

FrameToolbar::FrameToolbar(QWidget *parent) : QToolBar(QStringLiteral("Toolbar"), parent)
{
    setObjectName(QStringLiteral("?TOOLBAR"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::PreventContextMenu);

    for (const ToolbarEntry &e : toolbarEntries()) {
        if (e.gapBefore)
            addSeparator();
        QAction *a = addAction(QIcon(QString::fromLatin1(e.icon)),
                               ToolbarManager::defaultToolTip(e.number));
        a->setObjectName(QString::fromLatin1(e.control));
        a->setData(e.number);
        a->setToolTip(ToolbarManager::defaultToolTip(e.number));
        a->setEnabled(false);
        const int number = e.number;
        connect(a, &QAction::triggered, this, [this, number] { press(number); });
        m_buttons.insert(e.number, a);
    }
    // The toolbar is 22 units high, its buttons 16 x 14 units.
    const QSize buttonSize = DialogUnits::toPixels(this, 16, 14);
    for (QAction *a : std::as_const(m_buttons))
        if (QWidget *w = widgetForAction(a))
            w->setFixedSize(buttonSize);
    setFixedHeight(DialogUnits::toPixelsY(this, 22));
}

QAction *FrameToolbar::button(int number) const
{
    // Null for a number the toolbar table does not hold.
    return m_buttons.value(number);
}

ToolbarManager *FrameToolbar::target() const
{
    return m_target;
}

void FrameToolbar::setTarget(ToolbarManager *manager)
{
    // Null is let through even when m_target is already null: the QPointer clears itself when its
    // manager dies, while the buttons may still show that manager's state.
    if (manager == m_target && manager)
        return;
    // Without this, the previous manager's changes would go on triggering refresh.
    disconnect(m_changed);
    disconnect(m_destroyed);
    m_target = manager;
    if (manager) {
        m_changed = connect(manager, &ToolbarManager::changed, this, &FrameToolbar::refresh);
        // Queued, so that refresh runs after the manager's destructor has finished and finds
        // m_target null, which disables the buttons.
        m_destroyed = connect(manager, &QObject::destroyed, this, &FrameToolbar::refresh,
                              Qt::QueuedConnection);
    }
    refresh();
}

void FrameToolbar::refresh()
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const int n = it.key();
        it.value()->setEnabled(m_target && m_target->isEnabled(n));
        it.value()->setToolTip(m_target ? m_target->toolTip(n) : ToolbarManager::defaultToolTip(n));
    }
}

void FrameToolbar::press(int number)
{
    if (!m_target) {
        emit pressedWithoutTarget(number);
        return;
    }
    // The press is posted to the target window; the frame does not wait for
    // what the window does with it.
    QPointer<ToolbarManager> target = m_target;
    // The press goes to the manager that was the target when the button was pressed, even if
    // setTarget switches before delivery.
    QMetaObject::invokeMethod(
        target, [target, number] { if (target) target->dispatch(number); },
        Qt::QueuedConnection);
}

} // namespace qm
