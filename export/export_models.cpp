/*
 * Lets the three list views of the export window read straight from ExportLists. The models keep a
 * reference and copy no rows, so the lists must outlive them, and a data() call shows what the
 * lists hold at that moment. Because the lists change without the models' knowledge, whoever
 * changes them must call reload() after a rebuild, or rowChanged() after an edit to a field row;
 * otherwise the views go on showing the old state.
 */
#include "export/export_models.h"

#include "export/export_lists.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qm {

namespace {

QPixmap drawFlag(bool checked)
{
    constexpr int Size = 16;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.setBrush(Qt::white);
    // With a pen one pixel wide, edges at 2.5 and 13.5 fall on pixel centres, so the antialiased
    // outline fills whole pixels 2 and 13 and stays sharp instead of spreading over two.
    p.drawRect(QRectF(2.5, 2.5, 11, 11));
    if (checked) {
        QPainterPath tick;
        tick.moveTo(4.5, 8.0);
        tick.lineTo(7.0, 11.0);
        tick.lineTo(12.0, 4.5);
        p.setPen(QPen(QColor(0, 128, 0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    return pixmap;
}

} // namespace

QIcon fieldFlagIcon(std::int32_t flag)
{
    // Both icons are drawn once, on the first call, and shared by all rows after that. They cannot
    // be globals, since a QPixmap needs the application object to exist.
    static const QIcon boxOff(drawFlag(false));
    static const QIcon check(drawFlag(true));
    return flag == FieldFlag::Exported ? check : boxOff;
}

// --- tables ---------------------------------------------------------------

TableListModel::TableListModel(const ExportLists &lists, QObject *parent)
    : QAbstractTableModel(parent), m_lists(lists) {}

int TableListModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows; a table row has no children, which a tree view would
    // otherwise ask for and show.
    return parent.isValid() ? 0 : int(m_lists.tables().size());
}

int TableListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

QVariant TableListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex also tests the row against the present row count, so an index past the end is
    // refused before the vector is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const ExportTable &table = m_lists.tables()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return table.name;
    case TableIdRole: return table.id;
    default: return {};
    }
}

QVariant TableListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return QStringLiteral("Table Name");
    return {};
}

void TableListModel::reload()
{
    // The rows have already changed in ExportLists, so the reset brackets nothing. It makes
    // attached views count the rows again and drop their current index and selection, which the
    // window then has to set anew.
    beginResetModel();
    endResetModel();
}

// --- fields ---------------------------------------------------------------

FieldListModel::FieldListModel(const ExportLists &lists, QObject *parent)
    : QAbstractTableModel(parent), m_lists(lists) {}

int FieldListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lists.fields().size());
}

int FieldListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FieldListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const FieldRow &row = m_lists.fields()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn: return row.name;
        case HeaderColumn: return row.header;
        case TypeColumn: return row.type;
        case PictureColumn: return row.picture;
        default: return {};   // the check-box column shows only its icon
        }
    case Qt::DecorationRole:
        if (index.column() == CheckColumn)
            return fieldFlagIcon(row.flag);
        return {};
    case Qt::ToolTipRole: return QStringLiteral("List of Fields");
    case FlagRole: return row.flag;
    case FilterRole: return row.filter;
    case NameRole: return row.name;
    default: return {};
    }
}

QVariant FieldListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case CheckColumn: return QString();
    case NameColumn: return QStringLiteral("Field Name");
    case HeaderColumn: return QStringLiteral("Header");
    case TypeColumn: return QStringLiteral("Type");
    case PictureColumn: return QStringLiteral("Picture");
    default: return {};
    }
}

void FieldListModel::reload()
{
    beginResetModel();
    endResetModel();
}

void FieldListModel::rowChanged(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Covers columns 0 to 4, so one signal repaints the icon and the texts, and readers of
    // FlagRole or FilterRole, which every column answers, hear of the change.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// --- keys -----------------------------------------------------------------

KeyListModel::KeyListModel(const ExportLists &lists, QObject *parent)
    : QAbstractListModel(parent), m_lists(lists) {}

int KeyListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lists.keys().size());
}

QVariant KeyListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_lists.keys()[index.row()];
    return {};
}

void KeyListModel::reload()
{
    beginResetModel();
    endResetModel();
}

} // namespace qm
