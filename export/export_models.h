#pragma once
// The models behind the export window's three lists. Each shows one of the
// export lists; the window tells a model when its list has been rebuilt or
// a row has changed.

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QIcon>

namespace qm {

class ExportLists;

// The two icons of the field list's check-box column, drawn by the program:
// an empty box (not exported) and a box with a check mark (exported).
QIcon fieldFlagIcon(std::int32_t flag);

// The tables of the data dictionary: one column, "Table Name".
class TableListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { TableIdRole = Qt::UserRole + 1 };
    explicit TableListModel(const ExportLists &lists, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The list has been filled again.
    void reload();

private:
    const ExportLists &m_lists;
};

// The chosen table's fields: the check-box column, then "Field Name",
// "Header", "Type" and "Picture".
class FieldListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CheckColumn, NameColumn, HeaderColumn, TypeColumn, PictureColumn, ColumnCount };
    enum Role {
        FlagRole = Qt::UserRole + 1,   // the selected flag, 1 or 2
        FilterRole,                    // the filter text
        NameRole                       // the field's label
    };
    explicit FieldListModel(const ExportLists &lists, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The field list has been rebuilt.
    void reload();
    // A row's flag or filter has changed.
    void rowChanged(int row);

private:
    const ExportLists &m_lists;
};

// The key drop list: "By Record Number", then the table's keys.
class KeyListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit KeyListModel(const ExportLists &lists, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The key list has been rebuilt.
    void reload();

private:
    const ExportLists &m_lists;
};

} // namespace qm
