/*
 * Holds the page of rows a browse shows and serves it to Qt's views. data() pairs a column's
 * description with the row's value for that column's field, so the order of columns is independent
 * of the order of fields. Changes to the page are bracketed by Qt's begin and end calls or
 * announced with dataChanged, which keeps attached views in step. setData() alters only the row
 * held here; the row editor later reads that row back and hands it to the source.
 */
#include "framework/ui/browse/browse_model.h"

#include "framework/core/picture.h"
#include "framework/core/sqlite_keyed_file.h"

namespace qm {

BrowseModel::BrowseModel(std::vector<BrowseColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

int BrowseModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so any valid parent has to report 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BrowseModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int BrowseModel::columnOfField(int field) const
{
    // The leftmost column wins when two show the same field.
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].field == field)
            return int(c);
    return -1;
}

QVariant BrowseModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BrowseColumn &col = m_columns[std::size_t(index.column())];
    const BrowseRow &row = m_rows[std::size_t(index.row())];
    // A row may hold fewer values than the column's field needs. With 3 values, a column on field
    // 3 gets an invalid QVariant instead of a read past the end.
    const QVariant value = col.field < row.values.size() ? row.values[col.field] : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The picture pads texts to its width; the list shows them without
        // the trailing blanks, so that nothing is cut off needlessly.
        return withoutTrailingBlanks(formatPicture(value, col.picture));
    case Qt::EditRole:
        // The editor gets the plain value as text, without the picture the display text goes
        // through.
        return value.toString();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case FieldRole:
        return col.field;
    case PositionRole:
        return QVariant::fromValue<qint64>(row.position);
    case ValueRole:
        return value;
    case PictureRole:
        return col.picture;
    case EditableRole:
        return col.editable;
    default:
        return {};
    }
}

QVariant BrowseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[std::size_t(section)].header;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags BrowseModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_columns[std::size_t(index.column())].editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool BrowseModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    const BrowseColumn &col = m_columns[std::size_t(index.column())];
    if (!col.editable)
        return false;
    BrowseRow &row = m_rows[std::size_t(index.row())];
    // A short row grows first so that the field exists: writing field 4 of a row with 2 values
    // leaves 5, with fields 2 and 3 invalid.
    if (row.values.size() <= col.field)
        row.values.resize(col.field + 1);
    // An equal value counts as success, but no view is told to repaint.
    if (row.values[col.field] == value)
        return true;
    row.values[col.field] = value;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, ValueRole});
    return true;
}

QHash<int, QByteArray> BrowseModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(FieldRole, "field");
    names.insert(PositionRole, "position");
    names.insert(ValueRole, "value");
    names.insert(PictureRole, "picture");
    names.insert(EditableRole, "editable");
    return names;
}

void BrowseModel::setRows(std::vector<BrowseRow> rows)
{
    // A reset invalidates the views' indexes and selection, so the highlight has to be set again
    // afterwards, as the pager does.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void BrowseModel::insertRow(int at, BrowseRow row)
{
    // A position equal to the row count appends. The clamp comes before beginInsertRows, which
    // must be told the position really used.
    at = std::clamp(at, 0, int(m_rows.size()));
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    endInsertRows();
}

void BrowseModel::removeRowAt(int at)
{
    if (at < 0 || at >= int(m_rows.size()))
        return;
    beginRemoveRows({}, at, at);
    m_rows.erase(m_rows.begin() + at);
    endRemoveRows();
}

void BrowseModel::scrollDown(std::vector<BrowseRow> tail)
{
    if (tail.empty())
        return;
    // As many rows leave at the top as arrive at the bottom, so the page keeps its length: A B C
    // with tail D becomes B C D. A tail longer than the page drops every old row.
    const int drop = std::min(int(tail.size()), int(m_rows.size()));
    if (drop > 0) {
        beginRemoveRows({}, 0, drop - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + drop);
        endRemoveRows();
    }
    // Taken after the removal, since the insert position refers to the rows that are left.
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(tail.size()) - 1);
    for (auto &r : tail)
        m_rows.push_back(std::move(r));
    endInsertRows();
}

void BrowseModel::scrollUp(std::vector<BrowseRow> head)
{
    if (head.empty())
        return;
    const int drop = std::min(int(head.size()), int(m_rows.size()));
    if (drop > 0) {
        const int n = int(m_rows.size());
        // Removal comes from the bottom here, because the new rows go in at the top.
        beginRemoveRows({}, n - drop, n - 1);
        m_rows.erase(m_rows.end() - drop, m_rows.end());
        endRemoveRows();
    }
    beginInsertRows({}, 0, int(head.size()) - 1);
    // The nearest row comes first in head, so it is inserted in reverse: head C, B before D gives
    // B, C, D.
    m_rows.insert(m_rows.begin(), std::make_move_iterator(head.rbegin()), std::make_move_iterator(head.rend()));
    endInsertRows();
}

void BrowseModel::replaceRow(int at, BrowseRow row)
{
    if (at < 0 || at >= int(m_rows.size()))
        return;
    m_rows[std::size_t(at)] = std::move(row);
    // Without a list of roles, the signal means that every role of the row may have changed.
    emit dataChanged(index(at, 0), index(at, columnCount() - 1));
}

} // namespace qm
