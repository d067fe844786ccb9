/*
 * Builds up the typed text key by key, each change reporting whether the text really became
 * different.
 */
#include "framework/ui/browse/filter_locator.h"

#include <QKeyEvent>

namespace qm {

bool FilterLocator::backspace()
{
    if (m_text.isEmpty())
        return false;
    m_text.chop(1);
    return true;
}

bool FilterLocator::append(QChar c)
{
    if (!(c == u' ' || (c.isPrint() && !c.isSpace())))
        return false;
    m_text.append(c);
    return true;
}

bool FilterLocator::take(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Backspace)
        return backspace();
    // Ctrl, Alt or Meta marks a command, so Ctrl+A adds nothing, while Shift passes.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = event.text();
    if (typed.size() != 1)
        return false;
    return append(typed.front());
}

} // namespace qm
