#pragma once
// The export's in-memory lists: the tables of the data dictionary, every
// exportable field of every table (field descriptors), every key, and the
// field list and key list of the table the user has chosen. The export
// window shows them; the export engine reads them on every run.
//
// Row numbers in this interface count from 0.

#include "people/people.h"
#include "framework/core/expression.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// Selected flag of a field: also the number of the icon its row shows.
namespace FieldFlag {
constexpr std::int32_t Skipped = 1;   // the empty box
constexpr std::int32_t Exported = 2;  // the check mark
}

// Widths of the list texts; longer texts are cut.
namespace ExportWidth {
constexpr int TableName = 255;
constexpr int Text = 80;   // field name, header, type, picture, filter, key label
}

// One table of the data dictionary (VXFI).
struct ExportTable {
    QString name;            // "people"
    std::int32_t id = 0;     // 1 for the first table
};

// One exportable field of a table (VXFA).
struct FieldDescriptor {
    QString name;            // the label the expression evaluator knows ("PEO:Id")
    QString header;          // column header written by the export
    QString type;            // type name, shown only
    QString picture;         // display picture of the exported values
    std::int32_t fileId = 0; // id of the owning table
    std::int32_t flag = FieldFlag::Exported;
    QString filter;          // filter text; blank = no filter
};

// One row of the chosen table's field list (VXFL).
struct FieldRow {
    std::int32_t null = 0;   // value of the check-box column: always 0
    std::int32_t flag = FieldFlag::Exported;
    QString name;
    QString header;
    QString type;
    QString picture;
    QString filter;
    bool isExported() const { return flag == FieldFlag::Exported; }
};

// One key of a table (VXKA).
struct KeyDescriptor {
    QString key;             // "PEO:KeyId"
    std::int32_t fileId = 0;
};

class ExportLists {
public:
    // The first row of every key list: the reading order of the stored rows.
    static QString recordOrderLabel();   // "By Record Number"

    ExportLists() = default;
    ExportLists(const ExportLists &) = delete;
    ExportLists &operator=(const ExportLists &) = delete;

    // Builds the table list, the field descriptors and the key descriptors,
    // and binds the four field names to the record that filters read.
    // Filling again starts afresh (all fields selected, no filters).
    void fill();

    // Rebuilds the field list and the key list for a table id. Flags and
    // filters come from the descriptors, so they survive a rebuild.
    void rebuild(std::int32_t tableId);

    // Stores a field-list row's selected flag (1 or 2) in the row and in its
    // descriptor. Returns false for a row that does not exist.
    bool setSelected(int row, std::int32_t flag);
    // Stores a field-list row's filter text (cut to 80) in the row and in its
    // descriptor. Returns false for a row that does not exist.
    bool setFilter(int row, const QString &filter);

    const std::vector<ExportTable> &tables() const { return m_tables; }
    const std::vector<FieldDescriptor> &allFields() const { return m_allFields; }
    const std::vector<KeyDescriptor> &allKeys() const { return m_allKeys; }
    const std::vector<FieldRow> &fields() const { return m_fields; }
    const QStringList &keys() const { return m_keys; }

    // The field-list row of a name (ignoring case), or -1.
    int fieldRow(const QString &name) const;

    // The names the filters use, bound to `record()`.
    const Bindings &bindings() const { return m_bindings; }
    // The record the bound names read: the export copies each record it
    // reads into it before the filters are evaluated.
    PeopleRecord &record() { return m_record; }

private:
    FieldDescriptor *descriptor(const QString &name);

    std::vector<ExportTable> m_tables;
    std::vector<FieldDescriptor> m_allFields;
    std::vector<KeyDescriptor> m_allKeys;
    std::vector<FieldRow> m_fields;
    QStringList m_keys;
    PeopleRecord m_record;
    Bindings m_bindings;
};

} // namespace qm
