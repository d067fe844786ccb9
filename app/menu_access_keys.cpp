#include "app/menu_access_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>

namespace qm {

MenuAccessKeys::MenuAccessKeys(QMenuBar *bar) : QObject(bar), m_bar(bar)
{
    m_bar->installEventFilter(this);
    for (QAction *title : m_bar->actions())
        if (QMenu *menu = title->menu())
            menu->installEventFilter(this);
}

QList<QAction *> MenuAccessKeys::titlesFor(const QKeySequence &key) const
{
    QList<QAction *> titles;
    if (key.isEmpty())
        return titles;
    for (QAction *a : m_bar->actions())
        if (a->isVisible() && !a->isSeparator() && QKeySequence::mnemonic(a->text()) == key)
            titles.append(a);
    return titles;
}

QAction *MenuAccessKeys::highlighted() const
{
    if (!m_highlighted)
        return nullptr;
    // A menu is highlighted while its list is open (the menu bar may have
    // let go of its own mark when the list took the pointer).
    if (QMenu *menu = m_highlighted->menu())
        return menu->isVisible() ? m_highlighted.data() : nullptr;
    return m_bar->activeAction() == m_highlighted ? m_highlighted.data() : nullptr;
}

void MenuAccessKeys::highlightNext(const QList<QAction *> &titles)
{
    // The title after the one highlighted now (by this letter or by an open
    // list), the first one when none of them is.
    QAction *now = highlighted();
    if (!now)
        now = m_openAtAlt;
    if (!now)
        now = m_bar->activeAction();
    m_openAtAlt = nullptr;
    const qsizetype at = titles.indexOf(now);
    QAction *next = titles.at(at < 0 ? 0 : (at + 1) % titles.size());

    if (!m_highlighted) {
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && focus != m_bar && !qobject_cast<QMenu *>(focus->window()) ? focus : nullptr;
    }
    m_highlighted = next;
    if (QMenu *open = now ? now->menu() : nullptr)
        open->hide();
    // A menu opens its list, which takes the keys; a command is only
    // highlighted, and the menu bar takes the keys until Enter, Space or Esc.
    m_bar->setActiveAction(next);
    if (!next->menu())
        m_bar->setFocus(Qt::MenuBarFocusReason);
}

void MenuAccessKeys::dropHighlight(bool giveFocusBack)
{
    const bool wasOurs = m_highlighted && !m_highlighted->menu();
    m_highlighted = nullptr;
    if (wasOurs)
        m_bar->setActiveAction(nullptr);
    if (giveFocusBack && m_focusBefore)
        m_focusBefore->setFocus(Qt::MenuBarFocusReason);
    m_focusBefore = nullptr;
}

bool MenuAccessKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *menu = qobject_cast<QMenu *>(watched)) {
        // Alt closes an open list before its letter arrives; the letter
        // then moves on from that list's title.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
            m_openAtAlt = menu->menuAction();
        else if (event->type() == QEvent::Show)
            m_openAtAlt = nullptr;
        return false;
    }
    if (watched != m_bar)
        return false;
    switch (event->type()) {
    case QEvent::Shortcut: {
        // Qt delivers a shared letter to the titles in turn, each as if it
        // were its own: it would open one and start the other.
        auto *se = static_cast<QShortcutEvent *>(event);
        const QList<QAction *> titles = titlesFor(se->key());
        if (titles.size() < 2)
            return false;
        highlightNext(titles);
        return true;
    }
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        // An open list hands the menu bar the letters it does not know.
        if ((ke->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && ke->key() >= Qt::Key_A
            && ke->key() <= Qt::Key_Z) {
            const QList<QAction *> titles = titlesFor(QKeySequence(Qt::ALT | Qt::Key(ke->key())));
            if (titles.size() >= 2) {
                highlightNext(titles);
                return true;
            }
        }
        QAction *command = highlighted();
        if (!command || command->menu())
            return false;
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            dropHighlight(true);
            command->trigger();
            return true;
        case Qt::Key_Escape:
            dropHighlight(true);
            return true;
        default:
            return false;
        }
    }
    case QEvent::FocusOut:
        if (highlighted() && !highlighted()->menu())
            dropHighlight(false);
        return false;
    case QEvent::MouseButtonPress:
        m_highlighted = nullptr;
        m_focusBefore = nullptr;
        return false;
    default:
        return false;
    }
}

} // namespace qm
