/*
 * Applies one edit command to a widget by narrowing it to the editor that does the work. Combo
 * boxes and spin boxes are first replaced by their inner line edit, then the text editor types are
 * tried in turn, and an item view comes last with copy alone.
 */
#include "app/edit_commands.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace qm {

namespace {
// A template because the three editor classes share these methods by name, not through a common
// base. True means the command was passed on, even if nothing was selected.
template <typename Editor>
bool apply(Editor *e, EditCommand command)
{
    switch (command) {
    case EditCommand::Cut:
        e->cut();
        break;
    case EditCommand::Copy:
        e->copy();
        break;
    case EditCommand::Paste:
        e->paste();
        break;
    }
    return true;
}
} // namespace

bool performEdit(EditCommand command, QWidget *widget)
{
    QWidget *w = widget ? widget : QApplication::focusWidget();
    if (!w)
        return false;
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
        w = combo->lineEdit();
    // The spin box's own lineEdit() is protected, hence the child search.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
        w = spin->findChild<QLineEdit *>();
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return apply(line, command);
    if (auto *text = qobject_cast<QTextEdit *>(w))
        return apply(text, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return apply(plain, command);
    if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        // A list is changed through its own editing, never by a paste; it
        // only gives the text of its current cell.
        if (command != EditCommand::Copy || !view->currentIndex().isValid())
            return false;
        QApplication::clipboard()->setText(view->currentIndex().data(Qt::DisplayRole).toString());
        return true;
    }
    return false;
}

} // namespace qm
