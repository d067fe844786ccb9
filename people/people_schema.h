#pragma once
// The people table described once: its record, its fields and, for each
// field, the label filters and orders name it by, the export's header, type
// and picture, its width, the table column that stores it and the members
// that hold it. The bindings of the filters, the lookup of a label, the
// width check, the export's field list and the report's order fields are
// all derived from PeopleSchema; a field added here reaches all of them.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

class Bindings;

// The people record. Texts are held without their trailing blanks; the file
// layer compares them blank-padded.
struct PeopleRecord {
    std::int32_t id = 0;      // PEO:Id
    QString firstName;        // PEO:FirstName, 30 positions
    QString lastName;         // PEO:LastName, 30 positions
    QString gender;           // PEO:Gender, 1 position
    bool operator==(const PeopleRecord &) const = default;
    void clear() { *this = PeopleRecord{}; }
};

// A row as the file stores it, for scans that want no QString per field:
// the texts are the stored UTF-8 bytes, valid until the cursor's next read.
struct PeopleRowView {
    std::int64_t position = 0;
    std::int32_t id = 0;
    std::string_view firstName;
    std::string_view lastName;
    std::string_view gender;
};

// The fields, in the table's order (also their place in PeopleSchema).
enum class PeopleField { Id, FirstName, LastName, Gender };

enum class PeopleFieldType {
    Long,     // a 32-bit whole number
    String,   // a text of at most `width` positions
};

struct PeopleFieldInfo {
    PeopleField field;
    const char *label;     // "PEO:Id": the name filters, orders and the export use
    const char *header;    // the export's column header
    PeopleFieldType type;
    int width;             // positions of a text; 0 for a number
    const char *picture;   // the export's display picture
    const char *column;    // the column of the people table
    // Where the record and a stored row hold the value: `number` for a
    // Long, `text` and `stored` for a String (the others are null).
    std::int32_t PeopleRecord::*number;
    QString PeopleRecord::*text;
    std::string_view PeopleRowView::*stored;
};

inline constexpr std::array<PeopleFieldInfo, 4> PeopleSchema = {{
    {PeopleField::Id, "PEO:Id", "Id", PeopleFieldType::Long, 0, "@S10", "id",
     &PeopleRecord::id, nullptr, nullptr},
    {PeopleField::FirstName, "PEO:FirstName", "First Name", PeopleFieldType::String, 30, "@s30", "first_name",
     nullptr, &PeopleRecord::firstName, &PeopleRowView::firstName},
    {PeopleField::LastName, "PEO:LastName", "Last Name", PeopleFieldType::String, 30, "@s30", "last_name",
     nullptr, &PeopleRecord::lastName, &PeopleRowView::lastName},
    {PeopleField::Gender, "PEO:Gender", "Gender", PeopleFieldType::String, 1, "@S1", "gender",
     nullptr, &PeopleRecord::gender, &PeopleRowView::gender},
}};

constexpr const PeopleFieldInfo &peopleFieldInfo(PeopleField field)
{
    return PeopleSchema[std::size_t(field)];
}

// Widths of the text fields, by name.
namespace PeopleWidth {
constexpr int FirstName = peopleFieldInfo(PeopleField::FirstName).width;
constexpr int LastName = peopleFieldInfo(PeopleField::LastName).width;
constexpr int Gender = peopleFieldInfo(PeopleField::Gender).width;
}

// The type's name as the export shows it: "LONG", "STRING".
const char *peopleTypeName(PeopleFieldType type);
// The label as a QString ("PEO:Id").
QString peopleLabel(PeopleField field);
// The field a label names, ignoring letter case and blanks around it; empty
// when it names none.
std::optional<PeopleField> peopleFieldByLabel(QStringView label);

// Binds every field's label to `record`'s member.
void bindPeopleRecord(Bindings &bindings, PeopleRecord &record);

// Empty when every text of `record` fits its field (trailing blanks not
// counted), otherwise which one does not: "PEO:Gender holds at most 1
// characters".
QString peopleWidthProblem(const PeopleRecord &record);
// Equality as the file sees it: texts compared blank-padded.
bool samePeoplePadded(const PeopleRecord &a, const PeopleRecord &b);

} // namespace qm
