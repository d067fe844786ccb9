#pragma once
// Edit in place for a browse list: one row at a time is editable, one
// column's editor is open at a time. The editors are plain line edits limited
// to the column picture's width; columns without an editor are skipped. The
// keys that move or complete the row are handed to the browse manager, which
// decides about saving.

#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

class QTableView;
class QLineEdit;

namespace qm {

class BrowseModel;

// Paints list cells with the list's indent and creates the in-place editors.
class BrowseDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    BrowseDelegate(int indent, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The width of a column's editor: the positions of its picture.
    static int editorWidth(const QModelIndex &index);

signals:
    // A key that moves within or completes the row being edited.
    void editKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    int m_indent;
};

class EditInPlace : public QObject {
    Q_OBJECT
public:
    enum class Key { NextColumn, PriorColumn, Enter, Escape, Down, Up };

    EditInPlace(QTableView *view, BrowseModel *model, BrowseDelegate *delegate, QObject *parent = nullptr);

    bool isEditing() const { return m_row >= 0; }
    int row() const { return m_row; }
    int column() const { return m_column; }
    bool isInsert() const { return m_insert; }

    // Starts editing `row` in `column` (or the first editable column when
    // `column` has no editor). The values as they were are kept to tell
    // whether anything changed.
    void begin(int row, int column, bool insert);
    // Moves the open editor to another column of the row.
    void editColumn(int column);
    // Writes the open editor's text into the model.
    void commit();
    // Closes the editor; the row is no longer in edit mode.
    void end();

    int firstEditableColumn() const;
    int lastEditableColumn() const;
    // The next (or prior) editable column, -1 when there is none.
    int nextEditableColumn(int from, int step) const;

    // The row's values when its editing began.
    const QVector<QVariant> &original() const { return m_original; }
    // True when a value differs from the original (after commit()).
    bool changed() const;
    // The open editor (null when not editing).
    QLineEdit *editor() const;

signals:
    void key(qm::EditInPlace::Key key);

private:
    void onEditKey(int key, Qt::KeyboardModifiers modifiers);
    void openAt(int column);
    void closeOpen();

    QTableView *m_view;
    BrowseModel *m_model;
    BrowseDelegate *m_delegate;
    int m_row = -1;
    int m_column = -1;
    bool m_insert = false;
    QVector<QVariant> m_original;
};

} // namespace qm
