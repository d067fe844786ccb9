/*
 * Lets one table row at a time be edited through the view's persistent editors. begin() takes a
 * snapshot of the row and openAt() puts the line edit in one column; the delegate's event filter
 * turns the keys that leave a field into editKey, and onEditKey() commits the text before passing
 * the key on, so a listener finds the model up to date. m_row and m_column are how the open editor
 * is found again, so they may change only after closeOpen() has used them.
 */
#include "framework/ui/browse/edit_in_place.h"

#include "framework/core/picture.h"
#include "framework/ui/browse/browse_model.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

namespace qm {

BrowseDelegate::BrowseDelegate(int indent, QObject *parent)
    : QStyledItemDelegate(parent), m_indent(indent) {}

int BrowseDelegate::editorWidth(const QModelIndex &index)
{
    const Picture picture(index.data(BrowseModel::PictureRole).toString());
    return picture.isValid() ? picture.width() : 0;
}

void BrowseDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the left edge moves: with an indent of 10, a cell 80 wide keeps its right edge and has
    // 70 left for its contents.
    option->rect.adjust(m_indent, 0, 0, 0);
}

QWidget *BrowseDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                      const QModelIndex &index) const
{
    if (!index.data(BrowseModel::EditableRole).toBool())
        return nullptr;
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    // The text stands where the list shows it, after the indent.
    edit->setTextMargins(qMax(0, m_indent - 2), 0, 0, 0);
    const int width = editorWidth(index);
    if (width > 0)
        edit->setMaxLength(width);
    return edit;
}

void BrowseDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        const QString text = index.data(Qt::EditRole).toString();
        // setText() drops the selection and the cursor position, so a refresh with the same text,
        // as after a commit, must not reach it.
        if (edit->text() != text)
            edit->setText(text);
    }
}

void BrowseDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
}

void BrowseDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                          const QModelIndex &) const
{
    // The indent is not added here: createEditor() has already put it into the text margins, where
    // an indent of 10 gives a left margin of 8.
    editor->setGeometry(option.rect);
}

bool BrowseDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The row's keys belong to the browse; focus loss keeps the row in edit
    // mode (the browse completes it when the list is clicked elsewhere).
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        switch (ke->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
            emit editKey(ke->key(), ke->modifiers());
            return true;
        default:
            // False lets the key go on to the line edit as ordinary typing.
            return false;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Escape || ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as a normal KeyPress, handled above,
            // instead of firing a shortcut bound to it.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut)
        return false;
    // This goes past QStyledItemDelegate's own filter, which can commit and close an editor by
    // itself.
    return QObject::eventFilter(object, event);
}

EditInPlace::EditInPlace(QTableView *view, BrowseModel *model, BrowseDelegate *delegate, QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_delegate(delegate) {
    connect(m_delegate, &BrowseDelegate::editKey, this, &EditInPlace::onEditKey);
}

// The search starts one step beyond `from`, so -1 with step 1 begins at the first column and
// columnCount() with step -1 at the last. `step` must not be 0, or the loop could stay on one
// column for ever.
int EditInPlace::nextEditableColumn(int from, int step) const
{
    for (int c = from + step; c >= 0 && c < m_model->columnCount(); c += step)
        if (m_model->columns()[std::size_t(c)].editable)
            return c;
    return -1;
}

int EditInPlace::firstEditableColumn() const { return nextEditableColumn(-1, 1); }
int EditInPlace::lastEditableColumn() const { return nextEditableColumn(m_model->columnCount(), -1); }

void EditInPlace::begin(int row, int column, bool insert)
{
    // end() does not commit, so text still in an open editor is lost unless the caller commits
    // first.
    if (isEditing())
        end();
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_row = row;
    m_insert = insert;
    m_original = m_model->row(row).values;
    // With no editable column at all this yields -1; the row is then in edit mode without an
    // editor.
    if (column < 0 || column >= m_model->columnCount() || !m_model->columns()[std::size_t(column)].editable)
        column = firstEditableColumn();
    openAt(column);
}

void EditInPlace::openAt(int column)
{
    // Must come before m_column changes, since closeOpen() finds the old editor by it.
    closeOpen();
    m_column = column;
    if (column < 0)
        return;
    const QModelIndex index = m_model->index(m_row, column);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
    m_view->openPersistentEditor(index);
    if (QLineEdit *edit = editor()) {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    }
}

void EditInPlace::closeOpen()
{
    if (m_row < 0 || m_column < 0)
        return;
    const QModelIndex index = m_model->index(m_row, m_column);
    if (m_view->isPersistentEditorOpen(index))
        m_view->closePersistentEditor(index);
}

void EditInPlace::editColumn(int column)
{
    if (!isEditing())
        return;
    // Closing the editor discards its text, so the text has to reach the model first.
    commit();
    openAt(column);
}

QLineEdit *EditInPlace::editor() const
{
    if (m_row < 0 || m_column < 0)
        return nullptr;
    return qobject_cast<QLineEdit *>(m_view->indexWidget(m_model->index(m_row, m_column)));
}

void EditInPlace::commit()
{
    if (QLineEdit *edit = editor())
        m_delegate->setModelData(edit, m_model, m_model->index(m_row, m_column));
}

bool EditInPlace::changed() const
{
    if (!isEditing())
        return false;
    // Values are compared as text because the editor writes strings: a number 5 and the string "5"
    // count as equal. A value beyond the snapshot's end is compared with an empty text.
    const QVector<QVariant> &now = m_model->row(m_row).values;
    for (int i = 0; i < now.size(); ++i) {
        const QVariant before = i < m_original.size() ? m_original[i] : QVariant();
        if (now[i].toString() != before.toString())
            return true;
    }
    return false;
}

void EditInPlace::end()
{
    // The editor may have lent the focus to a message box ("Save Record");
    // it is still its window's focus widget then, and the list must take
    // that place, or the keys go nowhere once the box has closed.
    QLineEdit *open = editor();
    // Read before closeOpen(), while the editor can still be asked about its focus.
    const bool hadFocus = open && (open->hasFocus() || open->window()->focusWidget() == open);
    closeOpen();
    m_row = -1;
    m_column = -1;
    m_insert = false;
    m_original.clear();
    // Comes last, so that whatever reacts to the focus change finds isEditing() already false.
    if (hadFocus)
        m_view->setFocus(Qt::OtherFocusReason);
}

void EditInPlace::onEditKey(int k, Qt::KeyboardModifiers modifiers)
{
    if (!isEditing())
        return;
    commit();
    switch (k) {
    case Qt::Key_Tab:
        // Shift with Tab may arrive as Tab plus modifier or as Backtab; both mean the prior
        // column.
        emit key((modifiers & Qt::ShiftModifier) ? Key::PriorColumn : Key::NextColumn);
        break;
    case Qt::Key_Backtab: emit key(Key::PriorColumn); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit key(Key::Enter); break;
    case Qt::Key_Escape: emit key(Key::Escape); break;
    case Qt::Key_Down: emit key(Key::Down); break;
    case Qt::Key_Up: emit key(Key::Up); break;
    default: break;
    }
}

} // namespace qm
