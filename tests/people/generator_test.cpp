// The data generator that benchmarks and other tests fill their files with.

#include "people_fixture.h"

#include "people/people_loader.h"
#include "bench/people/people_generator.h"

#include <QSet>

namespace qm::test {
namespace {

using GeneratorTest = PeopleTest;

TEST_F(GeneratorTest, SameSeedGivesTheSamePeople)
{
    for (std::int64_t i : {0, 1, 17, 999'999}) {
        EXPECT_EQ(bench::generatedPerson(i, 7), bench::generatedPerson(i, 7));
        EXPECT_EQ(bench::generatedPerson(i, 7).id, i + 1);
    }
    int differing = 0;
    for (std::int64_t i = 0; i < 50; ++i)
        differing += bench::generatedPerson(i, 1) == bench::generatedPerson(i, 2) ? 0 : 1;
    EXPECT_GT(differing, 25);
}

TEST_F(GeneratorTest, FillsAFileWithRealisticPeople)
{
    constexpr int Count = 5000;
    ASSERT_EQ(bench::generatePeople(dataPath(), Count), QString());
    // Appending continues the identifiers.
    ASSERT_EQ(bench::generatePeople(dataPath(), 10, 3), QString());
    openFile();
    EXPECT_EQ(file().count(), Count + 10);

    QSet<QString> genders, lastNames, keys;
    bool accented = false;
    int expectedId = 1;
    QString previousKey;
    QSet<QString> finishedKeys;
    for (const StoredPerson &row : readAll(select(PeopleOrder::KeyLastName))) {
        const PeopleRecord &p = row.record;
        EXPECT_LE(p.firstName.size(), PeopleWidth::FirstName);
        EXPECT_LE(p.lastName.size(), PeopleWidth::LastName);
        EXPECT_LE(p.gender.size(), PeopleWidth::Gender);
        EXPECT_FALSE(p.firstName.isEmpty());
        genders << p.gender;
        lastNames << p.lastName;
        const QString key = p.lastName.toUpper();
        keys << key;
        accented = accented || std::any_of(p.lastName.begin(), p.lastName.end(), [](QChar c) { return c.unicode() > 127; });
        // Names equal but for letter case come together in last-name order.
        if (key != previousKey) {
            EXPECT_FALSE(finishedKeys.contains(key)) << key.toStdString();
            finishedKeys << previousKey;
            previousKey = key;
        }
    }
    for (int id : ids(select(PeopleOrder::KeyId)))
        ASSERT_EQ(id, expectedId++);
    EXPECT_TRUE(genders.contains(QStringLiteral("M")));
    EXPECT_TRUE(genders.contains(QStringLiteral("F")));
    EXPECT_GT(genders.size(), 3);
    EXPECT_TRUE(accented);
    EXPECT_LT(lastNames.size(), Count / 10);       // many people share a last name
    EXPECT_LT(keys.size(), lastNames.size());      // some differ only in letter case
}

TEST_F(GeneratorTest, LoaderRefusesAValueWiderThanItsField)
{
    PeopleLoader loader(dataPath());
    ASSERT_TRUE(loader.isOpen());
    EXPECT_TRUE(loader.add(PeopleRecord{1, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("M")}));
    EXPECT_FALSE(loader.add(PeopleRecord{2, QString(31, QLatin1Char('x')), QStringLiteral("B"), QStringLiteral("M")}));
    EXPECT_TRUE(loader.errorText().contains(QLatin1String("PEO:FirstName")));
    EXPECT_FALSE(loader.add(PeopleRecord{3, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("M")}));
}

} // namespace
} // namespace qm::test
