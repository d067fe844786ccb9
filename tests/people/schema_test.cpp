// The people table's one description: every field's label, binding, width
// and column, each checked on the field itself and on a real file.

#include "people_fixture.h"

#include "framework/core/expression.h"

namespace qm {
// Test names and messages show a field by its label.
void PrintTo(const PeopleFieldInfo &f, std::ostream *os)
{
    *os << f.label;
}
} // namespace qm

namespace qm::test {
namespace {

// A value of the field that no other field of the record holds.
void setValue(PeopleRecord &record, const PeopleFieldInfo &f, const QString &text)
{
    if (f.number)
        record.*f.number = text.toInt();
    else
        record.*f.text = text;
}

QString literal(const PeopleFieldInfo &f, const QString &text)
{
    return f.number ? text : QStringLiteral("'%1'").arg(text);
}

std::string caseName(const ::testing::TestParamInfo<PeopleFieldInfo> &info)
{
    return QString::fromLatin1(info.param.label).mid(4).toStdString();
}

class SchemaTest : public ::testing::TestWithParam<PeopleFieldInfo> {};

TEST_P(SchemaTest, LabelNamesTheFieldInAnyCase)
{
    const PeopleFieldInfo &f = GetParam();
    const QString label = QString::fromLatin1(f.label);
    EXPECT_EQ(peopleLabel(f.field), label);
    EXPECT_EQ(peopleFieldByLabel(label), f.field);
    EXPECT_EQ(peopleFieldByLabel(label.toLower()), f.field);
    EXPECT_EQ(peopleFieldByLabel(QStringLiteral("  %1 ").arg(label.toUpper())), f.field);
    EXPECT_EQ(peopleFieldInfo(f.field).label, f.label);
}

TEST_P(SchemaTest, FilterNameReadsTheRecordsMember)
{
    const PeopleFieldInfo &f = GetParam();
    PeopleRecord record{1, QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("F")};
    Bindings bindings;
    bindPeopleRecord(bindings, record);
    const Expression e = Expression::compile(
        QStringLiteral("%1 = %2").arg(QLatin1StringView(f.label), literal(f, QStringLiteral("7"))), bindings);
    ASSERT_TRUE(e.isValid());
    EXPECT_EQ(e.evaluate(), QStringLiteral("0"));
    setValue(record, f, QStringLiteral("7"));
    EXPECT_EQ(e.evaluate(), QStringLiteral("1"));
    EXPECT_EQ(e.usedNames(), QStringList{peopleLabel(f.field).toUpper()});
}

INSTANTIATE_TEST_SUITE_P(EveryField, SchemaTest, ::testing::ValuesIn(PeopleSchema), caseName);

std::vector<PeopleFieldInfo> textFields()
{
    std::vector<PeopleFieldInfo> texts;
    for (const PeopleFieldInfo &f : PeopleSchema) {
        if (f.text)
            texts.push_back(f);
    }
    return texts;
}

class SchemaTextTest : public ::testing::TestWithParam<PeopleFieldInfo> {};

TEST_P(SchemaTextTest, WidthCheckCountsPositionsWithoutTrailingBlanks)
{
    const PeopleFieldInfo &f = GetParam();
    PeopleRecord record;
    setValue(record, f, QString(f.width, u'x') + QStringLiteral("   "));
    EXPECT_EQ(peopleWidthProblem(record), QString());
    setValue(record, f, QString(f.width + 1, u'x'));
    EXPECT_EQ(peopleWidthProblem(record),
              QStringLiteral("%1 holds at most %2 characters").arg(QLatin1StringView(f.label)).arg(f.width));
}

INSTANTIATE_TEST_SUITE_P(EveryText, SchemaTextTest, ::testing::ValuesIn(textFields()), caseName);

class SchemaFileTest : public PeopleTest, public ::testing::WithParamInterface<PeopleFieldInfo> {};

// What the record's member holds is what the file stores in the column the
// schema names, and what a stored row's view gives back.
TEST_P(SchemaFileTest, ColumnStoresTheMember)
{
    const PeopleFieldInfo &f = GetParam();
    openFile();
    file().buffer() = PeopleRecord{1, QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("F")};
    setValue(file().buffer(), f, QStringLiteral("7"));
    ASSERT_EQ(file().insert(), FileResult::Ok);
    EXPECT_EQ(shell(QStringLiteral("SELECT %1 FROM people;").arg(QLatin1StringView(f.column))), QStringLiteral("7\n"));

    PeopleCursor cursor(select(PeopleOrder::KeyId));
    PeopleRowView row;
    ASSERT_EQ(cursor.nextView(row), FileResult::Ok);
    if (f.stored)
        EXPECT_EQ(row.*f.stored, "7");
    else
        EXPECT_EQ(row.id, 7);
}

INSTANTIATE_TEST_SUITE_P(EveryField, SchemaFileTest, ::testing::ValuesIn(PeopleSchema), caseName);

TEST(SchemaLabels, NameNoFieldUnlessTheyAreItsLabel)
{
    for (const char *name : {"", "PEO:", "PEO:Nothing", "Id", "PEO:Id2", "PEO :Id"})
        EXPECT_EQ(peopleFieldByLabel(QString::fromLatin1(name)), std::nullopt) << name;
}

} // namespace
} // namespace qm::test
