#pragma once
// The list model of a browse: the page of rows the browse manager has read,
// never the whole file. Columns are described once (field, header, picture);
// views and delegates find a column's field through FieldRole, never by its
// column number.

#include "framework/ui/browse/browse_source.h"

#include <QAbstractTableModel>
#include <vector>

namespace qm {

struct BrowseColumn {
    int field = 0;          // field index in the source
    QString header;         // "First Name"
    QString picture;        // "@S30": display format and editor width
    int width = 0;          // in dialog units
    bool editable = false;  // gets an in-place editor
};

class BrowseModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        FieldRole = Qt::UserRole + 1, // int: the source field of the column
        PositionRole,                 // qint64: the row's stored position
        ValueRole,                    // the raw value
        PictureRole,                  // QString: the column's picture
        EditableRole                  // bool: the column has an in-place editor
    };

    explicit BrowseModel(std::vector<BrowseColumn> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<BrowseColumn> &columns() const { return m_columns; }
    // The column showing a field, or -1.
    int columnOfField(int field) const;

    const std::vector<BrowseRow> &rows() const { return m_rows; }
    const BrowseRow &row(int r) const { return m_rows.at(std::size_t(r)); }
    // Replaces the page.
    void setRows(std::vector<BrowseRow> rows);
    void insertRow(int at, BrowseRow row);
    void removeRowAt(int at);
    // Drops `front` rows at the top and appends `tail`, or the reverse.
    void scrollDown(std::vector<BrowseRow> tail);
    void scrollUp(std::vector<BrowseRow> head); // head nearest first
    // Rewrites one row's values (after a save or a failed edit).
    void replaceRow(int at, BrowseRow row);

private:
    std::vector<BrowseColumn> m_columns;
    std::vector<BrowseRow> m_rows;
};

} // namespace qm
