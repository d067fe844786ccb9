/*
 * Keeps the export's choices twice: as descriptors for the fields of all tables, and as the rows
 * of the table in view. fill() builds the descriptors from the people schema and leaves the chosen
 * lists empty, so rebuild() must follow before fields() or keys() give anything. Edits to a row
 * are written to its descriptor too, since rebuild() makes the rows afresh from the descriptors.
 */
#include "export/export_lists.h"

namespace qm {

namespace {

constexpr std::int32_t PeopleTableId = 1;

QString cut(const QString &text, int width) { return text.left(width); }

} // namespace

QString ExportLists::recordOrderLabel() { return QStringLiteral("By Record Number"); }

void ExportLists::fill()
{
    m_tables.clear();
    m_allFields.clear();
    m_allKeys.clear();
    m_fields.clear();
    m_keys.clear();

    m_tables.push_back({QStringLiteral("people"), PeopleTableId});

    // The filters read the record the export copies each row into.
    bindPeopleRecord(m_bindings, m_record);
    for (const PeopleFieldInfo &f : PeopleSchema) {
        m_allFields.push_back({QString::fromLatin1(f.label), QString::fromLatin1(f.header),
                               QString::fromLatin1(peopleTypeName(f.type)), QString::fromLatin1(f.picture),
                               PeopleTableId, FieldFlag::Exported, QString()});
    }

    m_allKeys.push_back({QStringLiteral("PEO:KeyId"), PeopleTableId});
    m_allKeys.push_back({QStringLiteral("PEO:KeyLastName"), PeopleTableId});
}

void ExportLists::rebuild(std::int32_t tableId)
{
    m_fields.clear();
    for (const FieldDescriptor &d : m_allFields) {
        if (d.fileId != tableId)
            continue;
        FieldRow row;
        row.name = d.name;
        row.header = d.header;
        row.type = d.type;
        row.picture = d.picture;
        row.flag = d.flag;
        row.filter = d.filter;
        m_fields.push_back(row);
    }

    m_keys.clear();
    // The fixed label goes in first, so a table's own keys start at row 1: for people, row 0 is
    // record order, row 1 PEO:KeyId and row 2 PEO:KeyLastName.
    m_keys << recordOrderLabel();
    for (const KeyDescriptor &k : m_allKeys) {
        if (k.fileId == tableId)
            m_keys << k.key;
    }
}

// Compares exactly, unlike fieldRow(), and returns the first match or null. The pointer goes into
// m_allFields, so the next fill() invalidates it.
FieldDescriptor *ExportLists::descriptor(const QString &name)
{
    for (FieldDescriptor &d : m_allFields) {
        if (d.name == name)
            return &d;
    }
    return nullptr;
}

bool ExportLists::setSelected(int row, std::int32_t flag)
{
    if (row < 0 || row >= int(m_fields.size()))
        return false;
    FieldRow &r = m_fields[std::size_t(row)];
    r.flag = flag;
    if (FieldDescriptor *d = descriptor(r.name))
        d->flag = flag;
    return true;
}

bool ExportLists::setFilter(int row, const QString &filter)
{
    if (row < 0 || row >= int(m_fields.size()))
        return false;
    FieldRow &r = m_fields[std::size_t(row)];
    r.filter = cut(filter, ExportWidth::Text);
    // The descriptor gets the cut text, so row and descriptor stay equal.
    if (FieldDescriptor *d = descriptor(r.name))
        d->filter = r.filter;
    return true;
}

int ExportLists::fieldRow(const QString &name) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace qm
