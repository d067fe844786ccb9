#pragma once
// The frame's toolbar: the buttons 3001-3013, which mirror the toolbar
// manager of the target window (its enabled buttons and tool tips) and hand
// each press to it. Without a target every button is disabled.

#include <QHash>
#include <QPointer>
#include <QToolBar>

namespace qm {

class ToolbarManager;

class FrameToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit FrameToolbar(QWidget *parent = nullptr);

    // The button of a number (3001-3013).
    QAction *button(int number) const;
    // Makes a window's manager the target (null: none).
    void setTarget(ToolbarManager *manager);
    ToolbarManager *target() const;

signals:
    // A press the frame handles itself (no target window).
    void pressedWithoutTarget(int number);

private:
    void refresh();
    void press(int number);

    QHash<int, QAction *> m_buttons;
    QPointer<ToolbarManager> m_target;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_destroyed;
};

} // namespace qm
