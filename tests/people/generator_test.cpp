// The data generator that benchmarks and other tests fill their files with.

#include "people_fixture.h"

#include "people/people_loader.h"
#include "bench/people/people_generator.h"
#include "framework/core/sqlite_keyed_file.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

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

struct VocabularyCase {
    const char *name;
    bench::Vocabulary vocabulary;
    // Distinct last names of 5,000 people, as a share of them: at most
    // (the small vocabulary) or at least (the realistic one).
    double mostDistinct;
    double leastDistinct;
};

class GeneratorFileTest : public PeopleTest, public ::testing::WithParamInterface<VocabularyCase> {};

TEST_P(GeneratorFileTest, FillsAFileWithPeopleOfBothGendersAndSomeOddCodes)
{
    constexpr int Count = 5000;
    const bench::Vocabulary vocabulary = GetParam().vocabulary;
    ASSERT_EQ(bench::generatePeople(dataPath(), Count, 1, vocabulary), QString());
    // Appending continues the identifiers.
    ASSERT_EQ(bench::generatePeople(dataPath(), 10, 3, vocabulary), QString());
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
    EXPECT_TRUE(genders.contains(QString()));       // a few blank codes
    EXPECT_GT(genders.size(), 3);
    EXPECT_TRUE(accented);
    EXPECT_LE(lastNames.size(), GetParam().mostDistinct * Count);
    EXPECT_GE(lastNames.size(), GetParam().leastDistinct * Count);
    EXPECT_LT(keys.size(), lastNames.size());      // some differ only in letter case
}

INSTANTIATE_TEST_SUITE_P(Vocabularies, GeneratorFileTest,
                         ::testing::Values(VocabularyCase{"Small", bench::Vocabulary::Small, 0.1, 0.0},
                                           VocabularyCase{"Realistic", bench::Vocabulary::Realistic, 1.0, 0.3}),
                         [](const auto &info) { return std::string(info.param.name); });

// The realistic spread, without a file: many distinct names, a few very
// common ones, names up to the field's width, Latin-1 letters only (every
// code page of the export holds them).
TEST_F(GeneratorTest, RealisticNamesSpreadLikeARegister)
{
    constexpr int Count = 100'000;
    QHash<QString, int> lastNames;
    QSet<QString> firstNames;
    qsizetype longest = 0;
    int female = 0, male = 0, other = 0;
    for (int i = 0; i < Count; ++i) {
        const PeopleRecord p = bench::generatedPerson(i);
        ++lastNames[p.lastName];
        firstNames << p.firstName;
        longest = std::max(longest, p.lastName.size());
        (p.gender == QLatin1String("F") ? female : p.gender == QLatin1String("M") ? male : other) += 1;
        for (const QString &text : {p.firstName, p.lastName})
            ASSERT_TRUE(std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; }))
                << text.toStdString();
    }
    EXPECT_GE(lastNames.size(), Count / 10);
    EXPECT_GE(firstNames.size(), 5000);
    EXPECT_EQ(longest, PeopleWidth::LastName);
    const int commonest = *std::max_element(lastNames.begin(), lastNames.end());
    EXPECT_GT(commonest, Count / 500);    // a few names are very common
    EXPECT_LT(commonest, Count / 20);
    EXPECT_GT(female, Count * 45 / 100);
    EXPECT_GT(male, Count * 45 / 100);
    EXPECT_GT(other, 0);
}

// Every row with its stored key, every schema object, and what the file's own
// checks say, as text: two files that give the same text hold the same.
QStringList fileContents(const QString &path)
{
    SqliteConnection db;
    if (db.open(path, SqliteConnection::Mode::ReadWrite) != 0)
        return {QStringLiteral("cannot open ") + path};
    QStringList out;
    for (const char *query :
         {"SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name",
          "SELECT pos, id, first_name, last_name, gender, hex(last_name_key) FROM people ORDER BY pos",
          "SELECT * FROM people_text_state", "SELECT * FROM sqlite_sequence", "PRAGMA user_version",
          "PRAGMA journal_mode", "PRAGMA integrity_check",
          "SELECT rowid FROM people_text WHERE people_text MATCH 'last_name : \"son\"' ORDER BY rowid",
          "SELECT pos FROM people INDEXED BY people_key_last_name ORDER BY last_name_key, pos"}) {
        SqlStatement s = db.prepare(query);
        if (!s.isValid())
            return {QStringLiteral("cannot run ") + QString::fromLatin1(query) + QStringLiteral(": ") + db.errorText()};
        const int columns = sqlite3_column_count(s.handle());
        while (s.step() == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < columns; ++c)
                row << s.columnText(c);
            out << row.join(u'|');
        }
    }
    // The index for "contains" agrees with the names it was made from.
    if (db.exec("INSERT INTO people_text (people_text) VALUES ('integrity-check')") != SQLITE_OK)
        out << QStringLiteral("index for contains: ") + db.errorText();
    return out;
}

// A new file is filled at once (no journal, indexes built at the end); the
// same people stored row by row through the loader must give the same file.
TEST_F(GeneratorTest, ANewFileMadeAtOnceHoldsWhatTheLoaderStoresRowByRow)
{
    constexpr int Count = 3000;
    const QString atOnce = dataPath();
    const QString byRow = folder() + QStringLiteral("/BY-ROW.sqlite");
    ASSERT_EQ(bench::generatePeople(atOnce, Count, 5), QString());
    ASSERT_EQ(bench::generatePeople(byRow, 0, 5), QString());    // an empty new file
    ASSERT_EQ(bench::generatePeople(byRow, Count, 5), QString()); // then row by row
    const QStringList made = fileContents(atOnce);
    ASSERT_GT(made.size(), 2 * Count);
    EXPECT_EQ(made, fileContents(byRow));
    // Nothing is left beside the file but what the program makes itself.
    const QStringList names = QDir(folder()).entryList({QStringLiteral("PEOPLE*")}, QDir::Files);
    for (const QString &name : names)
        EXPECT_TRUE(name == QLatin1String("PEOPLE.sqlite") || name.endsWith(QLatin1String("-shm"))
                    || name.endsWith(QLatin1String("-wal")))
            << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(atOnce + QStringLiteral(".making")));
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
