// The index of last names: a search in last-name order reads the same rows
// in the same order through it as a plain read of the key does, for texts
// of every length, forwards, backwards and from any row; the names and
// their counts stay the table's own after changes by the program and by
// another program, and in a file whose index is built after its first open.

#include "people_fixture.h"

#include "people/people_name_index.h"
#include "people/people_store.h"
#include "people/people_text_index.h"
#include "framework/core/file_manager.h"

#include <sqlite3.h>

namespace qm::test {
namespace {

using Op = PeopleCondition::Op;
using F = PeopleField;

// Names that fold alike or nearly (case, accents, "ß", the dotless i),
// share their first letters (the groups of the index) or hold blanks and
// quotes; some of them twice.
const char *const SomeNames[] = {
    "Miller",  "MILLER",   "miller",    "Mill",       "Mi",          "M",         "Smith",     "Smithson",
    "Kim",     "Émile",    "émile",     "Emile",      "EMILE",       "Straße",    "Strasse",   "Kılıç",
    "Zquist",  "Zq",       "de la Cruz", "O'Brien",   "q\"uote",     "Ångström",  "von der Mill", "von der Millen",
    "McMillan", "Camille", "Miller",    "Smith",      "Lam",         "Mü",        "Øster",     "Zoë",
};

class NameIndexTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        openFile();
        int id = 0;
        for (const char *n : SomeNames) {
            ++id;
            add(id, QStringLiteral("F%1").arg(id), QString::fromUtf8(n));
        }
        ASSERT_TRUE(file().waitForTextIndex());
    }

    // The rows of a selection through the index of names, and by the plain
    // read of the key with every condition; the test fails when they differ.
    std::vector<int> bothWays(const PeopleSelection &s, int count = 1000)
    {
        const QString text = people_store::foldKey(s.conditions.back().value.toString());
        people_names::LastNameSearch search(s, text);
        EXPECT_TRUE(search.serves());
        std::vector<StoredPerson> rows;
        EXPECT_NE(search.fetch(count, rows), FileResult::Failed) << search.errorText().toStdString();
        std::vector<int> indexed;
        for (const StoredPerson &p : rows)
            indexed.push_back(p.record.id);
        PeopleSelection plain = s;
        plain.mayUseTextIndex = false;
        plain.limit = count;
        // (A limit holds for each part of a read from a row: the first ones.)
        std::vector<int> read = ids(plain);
        read.resize(std::min(read.size(), std::size_t(count)));
        EXPECT_EQ(indexed, read);
        return indexed;
    }

    // The names and counts of the index against the table's own.
    void expectNamesAreTheTables() const
    {
        EXPECT_EQ(shell(QStringLiteral("SELECT hex(key), name, n FROM people_names ORDER BY 1, 2;")),
                  shell(QStringLiteral("SELECT hex(last_name_key), last_name, count(*) FROM people"
                                       " GROUP BY 1, 2 ORDER BY 1, 2;")));
        sql("INSERT INTO people_name_pieces (people_name_pieces) VALUES ('integrity-check')");
    }
};

struct NameCase {
    const char *name;
    const char *text;
    std::size_t matches;   // rows that hold it
};

class NameSearchTest : public NameIndexTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameSearchTest, ReadsTheRowsOfTheKeyInItsOrderFromAnyRow)
{
    const NameCase &c = GetParam();
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.conditions = {{F::LastName, Op::Contains, QString::fromUtf8(c.text)}};
    const std::vector<int> all = bothWays(s);
    EXPECT_EQ(all.size(), c.matches);
    s.backward = true;
    std::vector<int> back = bothWays(s);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, all);
    // From every row on and back from it, as the browse's pages read them,
    // a page at a time.
    for (const StoredPerson &row : readAll(select(PeopleOrder::KeyLastName))) {
        for (bool backward : {false, true}) {
            PeopleSelection from = s;
            from.backward = backward;
            from.startKey = row.record.lastName;
            from.startAfterPosition = row.position;
            bothWays(from, 3);
        }
        PeopleSelection at = s;
        at.backward = false;
        at.startKey = row.record.lastName;
        bothWays(at, 3);
        at.startKey = people_store::keyBytes(row.record.lastName);   // the position bar's key bytes
        bothWays(at, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NameSearchTest,
    ::testing::Values(NameCase{"OneLetter", "m", 22}, NameCase{"TwoLetters", "Mi", 17},
                      NameCase{"ThreeLetters", "mil", 13}, NameCase{"LongerText", "MILLER", 4},
                      NameCase{"WholeNameOfTwoLetters", "zq", 2}, NameCase{"AccentedLetter", "é", 2},
                      NameCase{"AccentedAnyCase", "émi", 2}, NameCase{"SharpSFoldsToTwoLetters", "ss", 2},
                      NameCase{"OneLetterOfASharpS", "s", 8}, NameCase{"DotlessIFoldsToI", "KIL", 1},
                      NameCase{"Blank", "e l", 1}, NameCase{"ApostropheAndQuote", "'b", 1},
                      NameCase{"DoubleQuote", "q\"u", 1}, NameCase{"LettersOfAGroup", "von der mill", 2},
                      NameCase{"OneLetterMatchingNobody", "x", 0}, NameCase{"TwoLettersMatchingNobody", "zz", 0},
                      NameCase{"ThreeLettersMatchingNobody", "zqq", 0},
                      NameCase{"LongerThanEveryName", "von der millenniums", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NameIndexTest, WaysOfWritingATextAreAllSearched)
{
    EXPECT_FALSE(people_names::matchFor(QString()).has_value());
    // "MI" is also written with a dotless i; "SS" with a sharp s.
    EXPECT_EQ(people_names::matchFor(QStringLiteral("MI")), QString::fromUtf8("\"mmi\" OR \"mmı\""));
    EXPECT_TRUE(people_names::matchFor(QStringLiteral("SS"))->contains(QString::fromUtf8("\"ßßß\"")));
    EXPECT_EQ(people_names::matchFor(QStringLiteral("K")), QStringLiteral("\"kkk\""));
    EXPECT_EQ(people_names::matchFor(QStringLiteral("KIM")), QString::fromUtf8("\"kim\" OR \"kım\""));
    EXPECT_EQ(people_names::matchFor(QStringLiteral("MILL")), QString::fromUtf8("(\"mil\" AND \"ill\") OR (\"mıl\" AND \"ıll\")"));
}

TEST_F(NameIndexTest, KeepsInStepWithChangesByTheProgramAndByOthers)
{
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.conditions = {{F::LastName, Op::Contains, QStringLiteral("mil")}};

    add(40, QStringLiteral("New"), QStringLiteral("Milne"));
    file().buffer() = PeopleRecord{2, QStringLiteral("F2"), QStringLiteral("Muller"), QStringLiteral("M")};
    ASSERT_EQ(file().change(2, PeopleRecord{2, QStringLiteral("F2"), QStringLiteral("MILLER"), QStringLiteral("M")}),
              FileResult::Ok);
    messages().answerNext(Answer::Yes);
    ASSERT_EQ(file().remove(4), FileResult::Ok);   // the last "Mill"
    bothWays(s);
    expectNamesAreTheTables();
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM people_names WHERE name = 'Mill';")), QStringLiteral("0\n"));

    // Another program's changes go through the triggers as well, with keys
    // of its own and a name too long for the program.
    sql("INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (41, 'X', 'Milner', 'M', x'00')");
    sql("INSERT INTO people (id, first_name, last_name, gender, last_name_key)"
        " VALUES (42, 'X', 'Smithmiller-Featherstonehaugh-Cholmondeley-Fiennes-Twisleton-Wykeham', 'M', x'4040')");
    sql("UPDATE people SET last_name = 'Smile' WHERE id = 5");
    sql("UPDATE people SET last_name = 'Camillo' WHERE id = 26");
    sql("DELETE FROM people WHERE id IN (1, 27)");
    const std::vector<int> found = bothWays(s);
    for (int id : {41, 42, 26, 5})
        EXPECT_NE(std::find(found.begin(), found.end(), id), found.end()) << id;
    expectNamesAreTheTables();
}

// A file made before the index existed: the index is built in key order a
// few names at a time while other programs change the file, below and
// beyond the names built so far; searches go the old ways until it is
// complete.
TEST_F(PeopleTest, IndexOfNamesOfAnOlderFileIsBuiltAfterItsFirstOpen)
{
    QStringList names;
    for (int i = 0; i < 3000; ++i)
        names << QStringLiteral("Name%1").arg(i * 7919 % 3000) << QStringLiteral("Mil%1").arg(i % 50);
    makeFile(dataPath(), names);
    {
        SqliteConnection db;
        ASSERT_EQ(db.open(dataPath(), SqliteConnection::Mode::ReadWrite), SQLITE_OK);
        ASSERT_EQ(db.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        ASSERT_EQ(people_names::forget(db), SQLITE_OK);
        for (const char *statement : people_names::schema())
            ASSERT_EQ(db.exec(statement), SQLITE_OK) << statement;
        // Part of it: the names up to some key.
        bool complete = true;
        ASSERT_EQ(people_names::buildStep(db, 100, &complete), SQLITE_OK);
        EXPECT_FALSE(complete);
        ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK);
        EXPECT_FALSE(people_names::isComplete(db));
    }
    // Changes below and beyond the part built, by another program.
    sql("UPDATE people SET last_name = 'Name2999x', last_name_key = x'00' WHERE id = 1");
    sql("UPDATE people SET last_name = 'Mil7' WHERE id IN (2, 3000)");
    sql("DELETE FROM people WHERE id IN (4, 5999)");
    sql("INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (7000, 'X', 'Mil1', 'M', x'00')");

    openFile();
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.conditions = {{F::LastName, Op::Contains, QStringLiteral("l7")}};
    const std::vector<int> plain = [&] {
        PeopleSelection p = s;
        p.mayUseTextIndex = false;
        return ids(p);
    }();
    {
        // Before the index is complete it does not serve; after, it gives
        // the plain read's rows.
        people_names::LastNameSearch early(s, QStringLiteral("L7"));
        if (early.serves()) {
            std::vector<StoredPerson> rows;
            ASSERT_NE(early.fetch(100000, rows), FileResult::Failed);
            EXPECT_EQ(rows.size(), plain.size());
        }
    }
    add(8000, QStringLiteral("New"), QStringLiteral("Mil7"));
    ASSERT_TRUE(file().waitForTextIndex());
    people_names::LastNameSearch search(s, QStringLiteral("L7"));
    ASSERT_TRUE(search.serves());
    std::vector<StoredPerson> rows;
    ASSERT_EQ(search.fetch(100000, rows), FileResult::EndOfFile);
    std::vector<int> indexed;
    for (const StoredPerson &p : rows)
        indexed.push_back(p.record.id);
    PeopleSelection p = s;
    p.mayUseTextIndex = false;
    EXPECT_EQ(indexed, ids(p));
    EXPECT_GE(indexed.size(), 60u);
    EXPECT_EQ(shell(QStringLiteral("SELECT hex(key), name, n FROM people_names ORDER BY 1, 2;")),
              shell(QStringLiteral("SELECT hex(last_name_key), last_name, count(*) FROM people GROUP BY 1, 2 ORDER BY 1, 2;")));
}

// An index of names of an earlier form (names by their pairs only, under
// another name) is dropped and built anew after the first open.
TEST_F(PeopleTest, IndexOfNamesOfAnEarlierFormIsBuiltAnew)
{
    makeFile(dataPath(), {QStringLiteral("Rodney"), QStringLiteral("Orlando"), QStringLiteral("Smith")});
    sql("CREATE VIRTUAL TABLE people_names_text USING fts5(t, content='', tokenize='trigram', detail=none)");
    openFile();
    ASSERT_TRUE(file().waitForTextIndex());
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'people_names_text';")),
              QStringLiteral("0\n"));
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.conditions = {{F::LastName, Op::Contains, QStringLiteral("rod")}};
    people_names::LastNameSearch search(s, QStringLiteral("ROD"));
    ASSERT_TRUE(search.serves());
    std::vector<StoredPerson> rows;
    ASSERT_EQ(search.fetch(10, rows), FileResult::EndOfFile);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().record.lastName, QStringLiteral("Rodney"));
}

} // namespace
} // namespace qm::test
