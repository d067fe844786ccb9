// The index for "contains": every search finds the same rows through the
// index as by reading the names, for texts of every length, after changes
// by the program and by another program, and in a file whose index is
// built after its first open.

#include "people_fixture.h"

#include "people/people_loader.h"
#include "people/people_text_index.h"

#include <sqlite3.h>

namespace qm::test {
namespace {

using Op = PeopleCondition::Op;
using F = PeopleField;

// A row's place in this table, counted from 1, becomes its identifier: "de la Cruz" stands ninth
// and is row 9. The expected lists below name rows by these numbers, so reordering or inserting
// entries would invalidate them, and a new name must be checked against every search text.
const char *const SomeNames[][2] = {
    {"Anna", "Zquist"},    {"Émile", "Miller"},   {"Jo", "Mi"},          {"Lena", "Smith"},
    {"Tim", "McMillan"},   {"Zoë", "Straße"},     {"Sue", "O'Brien"},    {"Max", "Ångström"},
    {"Ed", "de la Cruz"},  {"Al", "ÉMILE"},       {"Bo", "Kim"},         {"Cy", "Zq"},
    {"Di", "Mill"},        {"Ann", "q\"uote"},    {"Eve", "Smithson"},   {"Flo", "Lam"},
};

class TextIndexTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        openFile();
        int id = 1;
        for (const auto &n : SomeNames)
            add(id++, QString::fromUtf8(n[0]), QString::fromUtf8(n[1]));
        // The searches below must meet a finished index, so each test begins only once the build
        // is reported done.
        ASSERT_TRUE(file().waitForTextIndex());
    }
    void TearDown() override
    {
        // The switch is a free function and not part of the file object, so it is turned back on
        // here for whichever test runs next.
        people_text::setEnabled(true);
        PeopleTest::TearDown();
    }

    // The identifiers a selection reads, through the index and by reading
    // the names; the test fails when the two differ.
    std::vector<int> bothWays(const PeopleSelection &s)
    {
        // Both reads use the same selection with only the switch changed between them, so a
        // difference can come only from the index. The switch is on again before the comparison,
        // whatever its outcome.
        people_text::setEnabled(true);
        const std::vector<int> indexed = ids(s);
        people_text::setEnabled(false);
        const std::vector<int> read = ids(s);
        people_text::setEnabled(true);
        EXPECT_EQ(indexed, read);
        // Agreement alone does not prove the rows right, as both ways could be wrong together;
        // callers therefore compare this list with one worked out by hand.
        return indexed;
    }

    void expectIndexSound() const
    {
        // SQLite's full-text tables take commands as an insert into the column named after the
        // table. This one stores no row; a damaged index makes the statement itself fail.
        sql("INSERT INTO people_text (people_text) VALUES ('integrity-check')");
    }
};

struct SearchCase {
    // Becomes the test's name in GoogleTest, so it must be unique and hold only letters and
    // digits.
    const char *name;
    // A row must meet all of them: "mil" in the last name finds 2, 5, 10 and 13, and adding an
    // identifier above 5 leaves 10 and 13.
    std::vector<PeopleCondition> conditions;
    std::vector<int> ids;      // in PEO:KeyId order
    // One usable condition is enough: a first name containing "e" is too short on its own, but
    // together with a last name containing "smi" the index still serves. Last-name conditions with
    // BeginsWith or Equal expect false, because the last-name key handles them.
    bool indexServes;          // a full-text query narrows the rows
};

class SearchTest : public TextIndexTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchTest, FindsTheSameRowsAsReadingTheNames)
{
    const SearchCase &c = GetParam();
    // The rows come out the same with or without the index, so only this check notices a search
    // that silently falls back to reading the names.
    EXPECT_EQ(people_text::matchFor(c.conditions).has_value(), c.indexServes);
    PeopleSelection s = select(PeopleOrder::KeyId);
    s.conditions = c.conditions;
    EXPECT_EQ(bothWays(s), c.ids);
    // In last-name order both ways, forwards and backwards.
    s.order = PeopleOrder::KeyLastName;
    // The case lists its rows by identifier only, so here the count is checked against it, while
    // the order is checked by comparing the two ways of reading.
    const std::vector<int> byName = bothWays(s);
    EXPECT_EQ(byName.size(), c.ids.size());
    s.backward = true;
    // Reading backwards must give the exact mirror of the forward list, so the reversed result is
    // compared with it element by element.
    std::vector<int> back = bothWays(s);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, byName);
}

// Letter case is ignored but accents count: a first name beginning with "e" finds Ed and Eve, rows
// 9 and 15, and not Émile, row 2. Quotes, blanks and the word OR have a meaning in full-text
// queries, so their cases prove that the text is searched for literally.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTest,
    ::testing::Values(
        SearchCase{"ThreeLettersAnyCase", {{F::LastName, Op::Contains, QStringLiteral("mil")}}, {2, 5, 10, 13}, true},
        SearchCase{"LongerText", {{F::LastName, Op::Contains, QStringLiteral("SMITHSON")}}, {15}, true},
        SearchCase{"TwoLetters", {{F::LastName, Op::Contains, QStringLiteral("mi")}}, {2, 3, 4, 5, 10, 13, 15}, true},
        SearchCase{"TwoLettersAreTheWholeName", {{F::LastName, Op::Contains, QStringLiteral("zQ")}}, {1, 12}, true},
        SearchCase{"TwoLettersAtTheEnd", {{F::LastName, Op::Contains, QStringLiteral("am")}}, {16}, true},
        SearchCase{"TwoLettersMatchingNobody", {{F::LastName, Op::Contains, QStringLiteral("xy")}}, {}, true},
        SearchCase{"ThreeLettersMatchingNobody", {{F::LastName, Op::Contains, QStringLiteral("qqq")}}, {}, true},
        SearchCase{"OneLetterReadsTheNames", {{F::LastName, Op::Contains, QStringLiteral("q")}}, {1, 12, 14}, false},
        SearchCase{"AccentedAnyCase", {{F::LastName, Op::Contains, QString::fromUtf8("émi")}}, {10}, true},
        SearchCase{"AccentedTwoLetters", {{F::LastName, Op::Contains, QString::fromUtf8("ÅN")}}, {8}, true},
        SearchCase{"Blank", {{F::LastName, Op::Contains, QStringLiteral("e l")}}, {9}, true},
        SearchCase{"ApostropheAndQuote", {{F::LastName, Op::Contains, QStringLiteral("'br")}}, {7}, true},
        SearchCase{"DoubleQuoteIsPlainText", {{F::LastName, Op::Contains, QStringLiteral("q\"u")}}, {14}, true},
        SearchCase{"QueryWordsArePlainText", {{F::LastName, Op::Contains, QStringLiteral("OR")}}, {}, true},
        SearchCase{"FirstNames", {{F::FirstName, Op::Contains, QStringLiteral("nn")}}, {1, 14}, true},
        SearchCase{"FirstAndLastName",
                   {{F::FirstName, Op::Contains, QStringLiteral("e")}, {F::LastName, Op::Contains, QStringLiteral("smi")}},
                   {4, 15}, true},
        SearchCase{"FirstNameBeginsWith", {{F::FirstName, Op::BeginsWith, QStringLiteral("an")}}, {1, 14}, true},
        SearchCase{"FirstNameBeginsWithOneLetter", {{F::FirstName, Op::BeginsWith, QStringLiteral("e")}},
                   {9, 15}, true},
        SearchCase{"FirstNameEqual", {{F::FirstName, Op::Equal, QStringLiteral("ANN")}}, {14}, true},
        SearchCase{"FirstNameEqualMatchingNobody", {{F::FirstName, Op::Equal, QStringLiteral("qqq")}}, {}, true},
        SearchCase{"LastNameBeginsWithGoesByTheKey", {{F::LastName, Op::BeginsWith, QStringLiteral("mi")}},
                   {2, 3, 13}, false},
        SearchCase{"LastNameBeginsWithAnAccentedLetter", {{F::LastName, Op::BeginsWith, QString::fromUtf8("émi")}},
                   {10}, false},
        SearchCase{"LastNameBeginsWithABlank", {{F::LastName, Op::BeginsWith, QStringLiteral("de l")}}, {9}, false},
        SearchCase{"LastNameEqualGoesByTheKey", {{F::LastName, Op::Equal, QStringLiteral("mill")}}, {13}, false},
        SearchCase{"WithAnotherCondition",
                   {{F::LastName, Op::Contains, QStringLiteral("mil")}, {F::Id, Op::Greater, 5}}, {10, 13}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TextIndexTest, StartsAfterARowInLastNameOrderAsTheKeyDoes)
{
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.conditions = {{F::LastName, Op::Contains, QStringLiteral("mi")}};
    const std::vector<int> all = bothWays(s);
    // Enough rows are required that the list has something both to skip and to keep.
    ASSERT_GE(all.size(), 4u);
    // The key and the position together mark one row, and reading resumes behind it. Both describe
    // row 13 and must be changed together.
    s.startKey = QStringLiteral("Mill");
    s.startAfterPosition = 13;   // the row of "Mill", stored 13th
    const std::vector<int> rest = bothWays(s);
    // "Mill" contains "mi", so row 13 is in the full list, and what follows it there is what the
    // resumed read must return.
    const auto at = std::find(all.begin(), all.end(), 13);
    EXPECT_EQ(rest, std::vector<int>(at + 1, all.end()));
}

TEST_F(TextIndexTest, KeepsInStepWithChangesByTheProgramAndByOthers)
{
    const std::vector<PeopleCondition> mil{{F::LastName, Op::Contains, QStringLiteral("mil")}};
    PeopleSelection s = select(PeopleOrder::KeyId);
    s.conditions = mil;

    add(40, QStringLiteral("New"), QStringLiteral("Camille"));
    // The buffer carries the new values, while the second argument of change() is the row as it
    // was last read. "Muller" no longer contains "mil", so row 2 must leave the results.
    file().buffer() = PeopleRecord{2, QStringLiteral("Émile"), QStringLiteral("Muller"), QStringLiteral("M")};
    ASSERT_EQ(file().change(2, PeopleRecord{2, QString::fromUtf8("Émile"), QStringLiteral("Miller"), QStringLiteral("M")}),
              FileResult::Ok);
    // The answer to the delete question has to be queued before remove() asks it.
    messages().answerNext(Answer::Yes);
    ASSERT_EQ(file().remove(5), FileResult::Ok);
    // The search began with 2, 5, 10 and 13. The change drops 2, the removal drops 5, and
    // "Camille" adds 40.
    EXPECT_EQ(bothWays(s), (std::vector<int>{10, 13, 40}));

    // Another program's changes go through the triggers as well.
    sql("INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (41, 'X', 'Milne', 'M', x'00')");
    // "Smile" still contains "mil", so row 13 must stay: its old text has to leave the index and
    // its new text has to enter it.
    sql("UPDATE people SET last_name = 'Smile' WHERE id = 13");
    sql("DELETE FROM people WHERE id = 10");
    EXPECT_EQ(bothWays(s), (std::vector<int>{13, 40, 41}));
    expectIndexSound();
}

// A file made before the index existed: its first open builds the index on
// a worker thread while the program reads and writes the file.
TEST_F(PeopleTest, IndexOfAnOlderFileIsBuiltAfterItsFirstOpen)
{
    {
        // The inner block ends the loader's life before the statements below alter the same file.
        PeopleLoader loader(dataPath());
        ASSERT_TRUE(loader.isOpen());
        // 7919 shares no factor with 12000, so the 12000 rows get the numbers 0 to 11999 once
        // each, in scattered order. Row 1 gets Name7919, which the change further down relies on.
        for (int id = 1; id <= 12000; ++id)
            ASSERT_TRUE(loader.add(PeopleRecord{id, QStringLiteral("F%1").arg(id % 97),
                                                QStringLiteral("Name%1").arg(id * 7919 % 12000), QStringLiteral("M")}));
    }
    // Removing the triggers, the table, its view and its state leaves the file as one that never
    // had an index.
    sql("DROP TRIGGER people_text_insert; DROP TRIGGER people_text_update; DROP TRIGGER people_text_delete;"
        " DROP TABLE people_text; DROP VIEW people_text_source; DROP TABLE people_text_state");

    openFile();
    // Changes while the index is built, before and after the part built.
    add(20000, QStringLiteral("A"), QStringLiteral("Name777x"));
    file().buffer() = PeopleRecord{1, QStringLiteral("F1"), QStringLiteral("Name777y"), QStringLiteral("M")};
    ASSERT_EQ(file().change(1, PeopleRecord{1, QStringLiteral("F1"), QStringLiteral("Name7919"), QStringLiteral("M")}),
              FileResult::Ok);
    messages().answerNext(Answer::Yes);
    ASSERT_EQ(file().remove(11999), FileResult::Ok);
    // Waiting comes after the three changes on purpose; waiting earlier would leave no chance for
    // them to overlap the build.
    ASSERT_TRUE(file().waitForTextIndex());
    EXPECT_TRUE(file().isTextIndexComplete());

    PeopleSelection s = select(PeopleOrder::KeyId);
    s.conditions = {{F::LastName, Op::Contains, QStringLiteral("name777")}};
    // Reading the names gives the reference list, which the finished index must then reproduce.
    people_text::setEnabled(false);
    const std::vector<int> read = ids(s);
    people_text::setEnabled(true);
    EXPECT_EQ(ids(s), read);
    // Keeps two empty lists from passing as agreement. The loaded names alone offer Name777 and
    // Name7770 to Name7779, and rows 20000 and 1 gained matching names during the build.
    EXPECT_GE(read.size(), 3u);
    sql("INSERT INTO people_text (people_text) VALUES ('integrity-check')");
    // The whole list of titles is compared, so a message raised by the build or by a write that
    // met it would fail the test.
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Confirm Delete")});
}

} // namespace
} // namespace qm::test
