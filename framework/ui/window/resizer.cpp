/*
 * Keeps controls placed at fixed positions in proportion to a window that changes size. The
 * constructor records the design geometry of the nested controls once, and the event filter calls
 * apply() on each resize of the window. New geometry is computed from the recorded design, not
 * from the present position, so repeated resizing adds up no drift.
 */
#include "framework/ui/window/resizer.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace qm {

Resizer::Resizer(QWidget *window) : QObject(window), m_window(window)
{
    m_designSize = window->size();
    window->setMinimumSize(m_designSize);
    record(window);
    window->installEventFilter(this);
}

// Appends a control before descending into it, so apply() has already resized a container when its
// children read its size.
void Resizer::record(QWidget *container)
{
    const QSize containerSize = container->size();
    for (QObject *child : container->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // children() also holds objects that are no widgets, this resizer among them; child
        // windows have positions of their own.
        if (!w || w->isWindow())
            continue;
        m_controls.append({w, w->geometry(), containerSize, defaultRule(w, containerSize)});
        // The inner workings of a composite control manage themselves.
        if (!qobject_cast<QAbstractScrollArea *>(w) && !qobject_cast<QTabWidget *>(w) &&
            !qobject_cast<QStackedWidget *>(w) && !w->layout())
            record(w);
    }
}

unsigned Resizer::defaultRule(const QWidget *control, QSize containerDesign)
{
    if (qobject_cast<const QAbstractScrollArea *>(control) ||
        qobject_cast<const QTabWidget *>(control) ||
        qobject_cast<const QStackedWidget *>(control) || qobject_cast<const QGroupBox *>(control))
        return Grow;
    unsigned rule = Fixed;
    const QRect g = control->geometry();
    // In a container 400 wide, a control centred at x 350 lies beyond 200 and gets MoveX; one
    // centred exactly at 200 stays fixed.
    if (g.center().x() > containerDesign.width() / 2)
        rule |= MoveX;
    if (g.center().y() > containerDesign.height() / 2)
        rule |= MoveY;
    return rule;
}

void Resizer::setRule(QWidget *control, unsigned rule)
{
    for (Control &c : m_controls)
        if (c.widget == control)
            c.rule = rule;
    apply();
}

unsigned Resizer::rule(QWidget *control) const
{
    for (const Control &c : m_controls)
        if (c.widget == control)
            return c.rule;
    return Fixed;
}

void Resizer::apply()
{
    // The flag turns away a nested call made while geometries are being set.
    if (!m_window || m_applying)
        return;
    m_applying = true;
    for (const Control &c : m_controls) {
        if (!c.widget || !c.widget->parentWidget())
            continue;
        const QSize now = c.widget->parentWidget()->size();
        // A container designed 400 wide and now 500 gives dx 100: a MoveX button at x 320 goes to
        // 420, and a GrowWidth list 380 wide becomes 480.
        const int dx = now.width() - c.containerDesign.width();
        const int dy = now.height() - c.containerDesign.height();
        QRect g = c.design;
        if (c.rule & MoveX)
            g.translate(dx, 0);
        if (c.rule & MoveY)
            g.translate(0, dy);
        if (c.rule & GrowWidth)
            g.setWidth(std::max(0, g.width() + dx));
        if (c.rule & GrowHeight)
            g.setHeight(std::max(0, g.height() + dy));
        c.widget->setGeometry(g);
    }
    m_applying = false;
}

bool Resizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

} // namespace qm
