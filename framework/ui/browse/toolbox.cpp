#include "framework/ui/browse/toolbox.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

Toolbox::Toolbox(const QString &title, const QList<QAction *> &actions, QWidget *parent)
    : QWidget(parent, Qt::Tool) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("Toolbox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    for (QAction *action : actions) {
        if (!action) {
            layout->addSpacing(6);
            continue;
        }
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::NoFocus);
        // Connected after the action's own trigger, so the command has run.
        connect(button, &QToolButton::clicked, this, &Toolbox::giveFocusBack);
        layout->addWidget(button);
    }
    layout->addStretch();
    // Wide enough for its title ("Browse Actions") beside the title bar's buttons.
    setMinimumWidth(fontMetrics().horizontalAdvance(title) + 8 * fontMetrics().averageCharWidth());
}

void Toolbox::placeBesideParent()
{
    QWidget *browse = parentWidget();
    if (!browse)
        return;
    adjustSize();
    const QRect owner(browse->mapToGlobal(QPoint(0, 0)), browse->size());
    const QScreen *screen = browse->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    constexpr int Gap = 4;
    QPoint at(owner.right() + 1 + Gap, owner.top());
    // Where the right side has no room, the left side; else over the
    // browse's right edge, still on the screen.
    if (room.isValid() && at.x() + width() > room.right() + 1) {
        at.setX(owner.left() - Gap - width());
        if (at.x() < room.left())
            at.setX(std::max(room.left(), room.right() + 1 - width()));
    }
    if (room.isValid())
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - height())));
    move(at);
}

void Toolbox::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        placeBesideParent();
    }
    QWidget::showEvent(event);
}

void Toolbox::giveFocusBack()
{
    // A command that opened a window of its own (the query, the report)
    // keeps it in front; otherwise the keys go back to the browse, to its
    // list or to the row editor the command opened.
    QWidget *browse = parentWidget();
    if (!browse || !browse->isEnabled())
        return;
    if (QWidget *active = QApplication::activeWindow(); active && active != this && active != browse->window())
        return;
    browse->window()->activateWindow();
    QWidget *target = browse->focusWidget();
    (target ? target : browse)->setFocus(Qt::OtherFocusReason);
}

} // namespace qm
