/*
 * Looks up labels, binds, checks and compares people records by looping over PeopleSchema and
 * reaching each value through the entry's member pointers. The loops take a null `number` to mean
 * a text, which the compile-time check guarantees.
 */
#include "people/people_schema.h"

#include "framework/core/expression.h"
#include "framework/core/text.h"

namespace qm {

// Every field sits at its own place in the table, and holds its value in the
// members its type says.
static_assert([] {
    for (std::size_t i = 0; i < PeopleSchema.size(); ++i) {
        const PeopleFieldInfo &f = PeopleSchema[i];
        // peopleFieldInfo() indexes the table by the enum's value, so an entry out of place would
        // describe another field.
        if (std::size_t(f.field) != i)
            return false;
        const bool number = f.type == PeopleFieldType::Long;
        // A Long sets `number` alone; a String sets both `text` and `stored`.
        if (number != (f.number != nullptr) || number == (f.text != nullptr) || number == (f.stored != nullptr))
            return false;
    }
    return true;
}());

const char *peopleTypeName(PeopleFieldType type)
{
    switch (type) {
    case PeopleFieldType::Long: return "LONG";
    case PeopleFieldType::String: return "STRING";
    }
    return "";
}

QString peopleLabel(PeopleField field)
{
    return QString::fromLatin1(peopleFieldInfo(field).label);
}

std::optional<PeopleField> peopleFieldByLabel(QStringView label)
{
    const QStringView name = label.trimmed();
    for (const PeopleFieldInfo &f : PeopleSchema) {
        // Blanks and case are ignored: " peo:id " finds Id.
        if (name.compare(QLatin1StringView(f.label), Qt::CaseInsensitive) == 0)
            return f.field;
    }
    return std::nullopt;
}

void bindPeopleRecord(Bindings &bindings, PeopleRecord &record)
{
    for (const PeopleFieldInfo &f : PeopleSchema) {
        if (f.number)
            bindings.bind(peopleLabel(f.field), &(record.*f.number));
        else
            bindings.bind(peopleLabel(f.field), &(record.*f.text));
    }
}

QString peopleWidthProblem(const PeopleRecord &record)
{
    for (const PeopleFieldInfo &f : PeopleSchema) {
        // Length is in UTF-16 units, so a character outside the basic plane counts twice. Gender
        // "F  " counts 1 and passes; "FM" counts 2 and is reported.
        if (f.text && withoutTrailingBlanks(QStringView(record.*f.text)).size() > f.width)
            return QStringLiteral("%1 holds at most %2 characters").arg(QLatin1StringView(f.label)).arg(f.width);
    }
    return {};
}

bool samePeoplePadded(const PeopleRecord &a, const PeopleRecord &b)
{
    for (const PeopleFieldInfo &f : PeopleSchema) {
        // "Kim" equals "Kim  " but not "kim".
        if (f.number ? a.*f.number != b.*f.number
                     : withoutTrailingBlanks(QStringView(a.*f.text)) != withoutTrailingBlanks(QStringView(b.*f.text)))
            return false;
    }
    return true;
}

} // namespace qm
