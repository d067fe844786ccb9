// Reading the people file through cursors: the three orders in both
// directions, start positions, conditions, and reading on a worker thread.

#include "people_fixture.h"

#include "people/people_key.h"

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <thread>

namespace qm::test {
namespace {

// Checks which rows a PeopleCursor delivers for a PeopleSelection, and in what order. SetUp()
// stores nine fixed rows whose stored order, identifier order and name order all differ, so a
// wrong order cannot pass by chance. Tests build a selection with select(), add a start key, a
// start position or conditions, and compare the identifiers read. The parameterised start and
// condition fixtures derive from this one and begin with the same rows, while NameOrderTest starts
// from an empty file and stores its own names. The later tests drive a cursor directly for paging,
// threads and failures.
class CursorTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        openFile();
        // Stored in this order; identifiers deliberately not in record order.
        const struct { int id; const char *first, *last, *gender; } rows[] = {
            {30, "Zoë", "smith", "F"},     {10, "Émile", "Zola", "M"},  {20, "Anna", "Émile", "F"},
            {50, "John", "Smith", "M"},    {40, "Lena", "émile", "F"},  {60, "Max", "Ångström", "M"},
            {70, "Emil", "Emile", "X"},    {80, "Sue", "Miller", "f"},  {90, "Tim", "SMITH", "M"},
        };
        // m_positions[i] belongs to rows[i], which lets the tests name a row by its index:
        // m_positions[3] is the position of identifier 50. Inserting a row in the middle of the
        // table shifts the indexes used further down.
        for (const auto &r : rows)
            m_positions.push_back(add(r.id, QString::fromUtf8(r.first), QString::fromUtf8(r.last),
                                      QString::fromUtf8(r.gender)));
    }
    // Positions as add() returned them, in stored order. The tests pass them back or compare them,
    // but assume nothing about their values.
    std::vector<std::int64_t> m_positions;
};

TEST_F(CursorTest, RecordOrderIsTheOrderOfStoring)
{
    EXPECT_EQ(ids(select(PeopleOrder::Record)), (std::vector<int>{30, 10, 20, 50, 40, 60, 70, 80, 90}));
    EXPECT_EQ(ids(select(PeopleOrder::Record, true)), (std::vector<int>{90, 80, 70, 60, 40, 50, 20, 10, 30}));
}

TEST_F(CursorTest, KeyIdOrderBothWays)
{
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(ids(select(PeopleOrder::KeyId, true)), (std::vector<int>{90, 80, 70, 60, 50, 40, 30, 20, 10}));
}

TEST_F(CursorTest, LastNameOrderIgnoresCaseOfEveryLetterTiesInStoredOrder)
{
    // "Ångström" < "Emile" < "Émile" < "Miller" < "Smith" < "Zola": accented
    // letters among their base letters, after the plain ones; names equal
    // but for letter case keep the order of storing.
    const std::vector<int> forward{60, 70, 20, 40, 80, 30, 50, 90, 10};
    EXPECT_EQ(ids(select(PeopleOrder::KeyLastName)), forward);
    // Backward is the exact mirror, ties included: the three Smiths come as 90, 50, 30, not in
    // their stored order.
    EXPECT_EQ(ids(select(PeopleOrder::KeyLastName, true)), std::vector<int>(forward.rbegin(), forward.rend()));
}

// One start position and the rows expected from there on. A key alone starts at the first row at
// or past it in reading direction: key 45 gives 50 first going forward and 40 first going
// backward. A row alone starts just after that row. Both together start after the row among those
// with the same key: "SMITH" with row 3 (identifier 50) skips 30 and 50 and leaves 90 and 10.
struct StartCase {
    const char *name;
    PeopleOrder order;
    bool backward;
    QVariant key;           // invalid: no start key
    int afterRow;           // index into the stored rows, -1: none
    std::vector<int> ids;
};

// The first base supplies the nine stored rows, the second supplies GetParam().
class StartTest : public CursorTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, PositionsAtTheStartKeyAndAfterAGivenRow)
{
    const StartCase &c = GetParam();
    PeopleSelection s = select(c.order, c.backward);
    // An invalid QVariant leaves startKey unset, which is different from setting it to an empty
    // key.
    if (c.key.isValid())
        s.startKey = c.key;
    // The case tables are built before any fixture exists, so they can only hold a row index. It
    // becomes a stored position here, after SetUp() has filled m_positions.
    if (c.afterRow >= 0)
        s.startAfterPosition = m_positions[c.afterRow];
    EXPECT_EQ(ids(s), c.ids);
}

// Stored rows by index: 0 id30 smith, 1 id10 Zola, 2 id20 Émile, 3 id50 Smith,
// 4 id40 émile, 5 id60 Ångström, 6 id70 Emile, 7 id80 Miller, 8 id90 SMITH.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTest,
    ::testing::Values(
        StartCase{"IdAtKey", PeopleOrder::KeyId, false, 45, -1, {50, 60, 70, 80, 90}},
        StartCase{"IdAtExactKey", PeopleOrder::KeyId, false, 50, -1, {50, 60, 70, 80, 90}},
        StartCase{"IdBackwardAtKey", PeopleOrder::KeyId, true, 45, -1, {40, 30, 20, 10}},
        StartCase{"IdAfterRow", PeopleOrder::KeyId, false, QVariant(), 3, {60, 70, 80, 90}},
        StartCase{"IdBackwardAfterRow", PeopleOrder::KeyId, true, 50, 3, {40, 30, 20, 10}},
        StartCase{"IdBeyondTheEnd", PeopleOrder::KeyId, false, 1000, -1, {}},
        StartCase{"NameAtKeyAnyCase", PeopleOrder::KeyLastName, false, QStringLiteral("smi"), -1,
                  {30, 50, 90, 10}},
        StartCase{"NameAtAccentedKey", PeopleOrder::KeyLastName, false, QStringLiteral("émile"), -1,
                  {20, 40, 80, 30, 50, 90, 10}},
        StartCase{"NameAtPlainLetterBeforeItsAccents", PeopleOrder::KeyLastName, false, QStringLiteral("e"), -1,
                  {70, 20, 40, 80, 30, 50, 90, 10}},
        StartCase{"NameAfterTie", PeopleOrder::KeyLastName, false, QStringLiteral("SMITH"), 3, {90, 10}},
        StartCase{"NameAfterRowWithoutKey", PeopleOrder::KeyLastName, false, QVariant(), 0, {50, 90, 10}},
        StartCase{"NameBackwardAfterTie", PeopleOrder::KeyLastName, true, QStringLiteral("Smith"), 3,
                  {30, 80, 40, 20, 70, 60}},
        StartCase{"NameBackwardAtKey", PeopleOrder::KeyLastName, true, QStringLiteral("SMITH"), -1,
                  {90, 50, 30, 80, 40, 20, 70, 60}},
        StartCase{"RecordAfterRow", PeopleOrder::Record, false, QVariant(), 6, {80, 90}},
        StartCase{"RecordBackwardAfterRow", PeopleOrder::Record, true, QVariant(), 2, {10, 30}}),
    [](const auto &info) { return std::string(info.param.name); });

// Conditions and the rows that pass them. Several conditions must all hold: GreaterEqual 30 with
// Less 60 gives 30, 40 and 50.
struct ConditionCase {
    const char *name;
    std::vector<PeopleCondition> conditions;
    std::vector<int> ids;  // in PEO:KeyId order
};

class ConditionTest : public CursorTest, public ::testing::WithParamInterface<ConditionCase> {};

// Asks the same question three ways: through a cursor in identifier order, through count() on the
// file, and through a cursor in last-name order. The three have to agree whatever path the
// conditions take.
TEST_P(ConditionTest, SelectsTheRowsThatPassEveryCondition)
{
    const ConditionCase &c = GetParam();
    PeopleSelection s = select(PeopleOrder::KeyId);
    s.conditions = c.conditions;
    EXPECT_EQ(ids(s), c.ids);
    EXPECT_EQ(file().count(c.conditions), std::int64_t(c.ids.size()));
    // The same rows in last-name order.
    s.order = PeopleOrder::KeyLastName;
    // Only the number of rows is compared, because c.ids is listed in identifier order and the
    // names come in another.
    EXPECT_EQ(readAll(s).size(), c.ids.size());
}

using Op = PeopleCondition::Op;
using F = PeopleField;

// Text is matched without regard to letter case, but accents count: "mi" finds seven names, while
// "ÉM" finds only identifiers 20 and 40. Comparisons on the last name follow the key order, so
// Less "F" includes Ångström and both accented Émiles. In TwoFields, Greater "SMITH" drops 50 and
// 90, whose names are equal to it but for case, and of the men only Zola (10) remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionTest,
    ::testing::Values(
        ConditionCase{"LastNameContainsAnyCase", {{F::LastName, Op::Contains, QStringLiteral("mi")}},
                      {20, 30, 40, 50, 70, 80, 90}},
        ConditionCase{"AccentedContains", {{F::LastName, Op::Contains, QStringLiteral("ÉM")}}, {20, 40}},
        ConditionCase{"GenderEqualAnyCase", {{F::Gender, Op::Equal, QStringLiteral("f")}}, {20, 30, 40, 80}},
        ConditionCase{"FirstNameBeginsWith", {{F::FirstName, Op::BeginsWith, QStringLiteral("em")}}, {70}},
        ConditionCase{"FirstNameEqualAccentedAnyCaseTrailingBlanks",
                      {{F::FirstName, Op::Equal, QString::fromUtf8("zoË  ")}}, {30}},
        ConditionCase{"TrailingBlanksIgnored", {{F::LastName, Op::Equal, QStringLiteral("smith   ")}},
                      {30, 50, 90}},
        ConditionCase{"IdRange",
                      {{F::Id, Op::GreaterEqual, 30}, {F::Id, Op::Less, 60}},
                      {30, 40, 50}},
        ConditionCase{"IdNotEqual", {{F::Id, Op::NotEqual, 10}, {F::Id, Op::LessEqual, 30}}, {20, 30}},
        ConditionCase{"IdBeginsWithText", {{F::Id, Op::BeginsWith, QStringLiteral("9")}}, {90}},
        ConditionCase{"TwoFields",
                      {{F::Gender, Op::Equal, QStringLiteral("M")}, {F::LastName, Op::Greater, QStringLiteral("SMITH")}},
                      {10}},
        ConditionCase{"LastNameBeginsWithAnyCase", {{F::LastName, Op::BeginsWith, QStringLiteral("sMi")}},
                      {30, 50, 90}},
        ConditionCase{"LastNameBeginsWithAnAccentedLetterOnly",
                      {{F::LastName, Op::BeginsWith, QString::fromUtf8("é")}}, {20, 40}},
        ConditionCase{"LastNameBeginsWithTheWholeName", {{F::LastName, Op::BeginsWith, QStringLiteral("zola")}}, {10}},
        ConditionCase{"LastNameComparedInKeyOrder",
                      {{F::LastName, Op::Less, QStringLiteral("F")}}, {20, 40, 60, 70}},
        ConditionCase{"LastNameEqualIgnoresCaseNotAccents",
                      {{F::LastName, Op::Equal, QStringLiteral("EMILE")}}, {70}},
        ConditionCase{"QuoteInValueIsPlainText",
                      {{F::LastName, Op::Equal, QStringLiteral("x' OR '1'='1")}}, {}},
        ConditionCase{"SqlInValueIsPlainText",
                      {{F::FirstName, Op::Contains, QStringLiteral("'); DROP TABLE people; --")}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Last names from several languages, each case in the order a person reads
// them (ICU's root collation, letter case ignored). They are stored in the
// reverse order, so that only the key can put them right.
struct NameOrderCase {
    const char *name;
    std::vector<const char *> names;  // in last-name order
};

// Derives from PeopleTest directly, since the nine rows of CursorTest would mix with the names of
// the case.
class NameOrderTest : public PeopleTest, public ::testing::WithParamInterface<NameOrderCase> {
protected:
    QStringList expected() const
    {
        QStringList out;
        for (const char *n : GetParam().names)
            out << QString::fromUtf8(n);
        return out;
    }
};

// Reads the names forward, backward and from each name onward. A case must not hold two names that
// differ only in letter case, because starting at the second would begin at the first.
TEST_P(NameOrderTest, LastNamesSortAsAPersonReadsThem)
{
    openFile();
    const QStringList names = expected();
    // Stores from last to first with rising identifiers: of five names the last gets 1 and the
    // first gets 5. Neither the stored order nor the identifier order then matches the expected
    // one. The index is signed so that the loop can end below zero.
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        add(int(names.size() - i), QStringLiteral("X"), names[i]);
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)), names);
    QStringList backward = names;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName, true)), backward);
    // Positioning on each name, typed in lower case, starts there.
    for (qsizetype i = 0; i < names.size(); ++i) {
        PeopleSelection s = select(PeopleOrder::KeyLastName);
        // Lower case must not move the start: "émile" has to begin at Émile and skip the plain
        // Emile before it.
        s.startKey = names[i].toLower();
        EXPECT_EQ(lastNames(s), names.mid(i)) << names[i].toStdString();
    }
}

// The close neighbours matter most. Straße sorts with "ss", so it belongs between Strasse and
// Strasser, and Øster stands between Oster and Ostrowski instead of after Z. A blank or an
// apostrophe sorts before any letter, which puts "de la Cruz" before "Dela".
INSTANTIATE_TEST_SUITE_P(
    Cases, NameOrderTest,
    ::testing::Values(
        NameOrderCase{"FrenchAccentsBesideTheirLetters", {"Emile", "Émile", "Emilia", "Éric", "Eymard"}},
        NameOrderCase{"NordicLettersAmongTheirBase", {"Aalto", "Ångström", "Olsen", "Oster", "Øster", "Ostrowski"}},
        NameOrderCase{"GermanUmlautAndSharpS",
                      {"Mueller", "Muller", "Müller", "Strasse", "Straße", "Strasser", "Strauss"}},
        NameOrderCase{"TurkishCzechPolishSpanish",
                      {"Celik", "Çelik", "Lukas", "Łukasz", "Nunez", "Ñúñez", "Sahin", "Şahin", "Schmidt", "Zak",
                       "Žák", "Zola", "Zwick"}},
        NameOrderCase{"BlanksAndApostrophesBeforeLetters", {"de la Cruz", "Dela", "O'Brien", "Obrien"}},
        NameOrderCase{"OtherScriptsAfterLatin", {"Zwick", "Παππάς", "Иванов"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Names that count as equal must give identical key bytes, otherwise ties and searches by name
// would break apart.
TEST_F(CursorTest, LastNameKeyIsTheSameForEveryCaseAndTrailingBlanks)
{
    const QByteArray key = lastNameKey(QStringLiteral("Émile"));
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(lastNameKey(QString::fromUtf8("ÉMILE   ")), key);
    EXPECT_EQ(lastNameKey(QString::fromUtf8("émile")), key);
    // A combining accent keys like the precomposed letter.
    EXPECT_EQ(lastNameKey(QString::fromUtf8("E\u0301mile")), key);
    EXPECT_NE(lastNameKey(QStringLiteral("Emile")), key);
    // Comparing the bytes of two keys gives the name order; the worker thread test below relies on
    // this to check its rows.
    EXPECT_LT(lastNameKey(QStringLiteral("Emile")), key);
    EXPECT_NE(lastNameKeyVersion(), 0);
}

// fetch() appends to the page and does not clear it: the size goes from 4 to 8 to 9. The third
// call returns EndOfFile although it still delivered one row, so a caller has to use the page
// before stopping.
TEST_F(CursorTest, FetchReadsPagesAndStopsQuietlyAtTheEnd)
{
    PeopleCursor cursor(select(PeopleOrder::KeyId));
    std::vector<StoredPerson> page;
    EXPECT_EQ(cursor.fetch(4, page), FileResult::Ok);
    EXPECT_EQ(page.size(), 4u);
    EXPECT_EQ(cursor.fetch(4, page), FileResult::Ok);
    EXPECT_EQ(cursor.fetch(4, page), FileResult::EndOfFile);
    EXPECT_EQ(page.size(), 9u);
    StoredPerson row;
    // Asking again past the end gives EndOfFile once more, not a failure.
    EXPECT_EQ(cursor.next(row), FileResult::EndOfFile);
    // The second row by identifier is 20, which was stored third, hence index 2.
    EXPECT_EQ(page[1].position, m_positions[2]);
    EXPECT_EQ(page[1].record, (PeopleRecord{20, QStringLiteral("Anna"), QString::fromUtf8("Émile"), QStringLiteral("F")}));
    EXPECT_EQ(messages().titles(), QStringList{});
    // Reading never touched the shared buffer.
    EXPECT_EQ(file().buffer().id, 90);
}

// One thread reads in name order while this one adds fifty rows. The reader must neither fail nor
// see the names out of order, whether or not it meets the new rows.
TEST_F(CursorTest, ReadsOnAWorkerThreadWhileTheFileIsWritten)
{
    std::atomic<int> rowsRead = 0;
    std::atomic<bool> ordered = true;
    // A plain string is enough here: only the worker writes it, and it is read after join().
    QString error;
    std::thread worker([&] {
        PeopleCursor cursor(select(PeopleOrder::KeyLastName));
        // A failure on the worker is then kept in errorText() and checked after the join, with no
        // message raised from that thread.
        cursor.setQuiet(true);
        StoredPerson row;
        QByteArray previous;
        FileResult r;
        while ((r = cursor.next(row)) == FileResult::Ok) {
            const QByteArray key = lastNameKey(row.record.lastName);
            // Only a smaller key is an error. Equal keys are expected, as the Smiths and the added
            // Writers tie.
            if (key < previous)
                ordered = false;
            previous = key;
            ++rowsRead;
        }
        if (r != FileResult::EndOfFile)
            error = cursor.errorText();
    });
    // "Writer" sorts between Smith and Zola, so the new rows land inside the range being read and
    // not behind its end.
    for (int id = 100; id < 150; ++id)
        add(id, QStringLiteral("W"), QStringLiteral("Writer"));
    worker.join();
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(ordered);
    // How many of the new rows the reader meets depends on timing, so only the nine stored
    // beforehand are required.
    EXPECT_GE(rowsRead.load(), 9);
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_F(CursorTest, ReadingAClosedMissingFileFailsWithTheRetrievalMessage)
{
    file().close();
    // The folder in this path does not exist, so the file cannot be created there on demand and
    // opening it has to fail.
    file().setPath(folder() + QStringLiteral("/missing/PEOPLE.sqlite"));
    PeopleCursor cursor(select(PeopleOrder::KeyId));
    StoredPerson row;
    EXPECT_EQ(cursor.next(row), FileResult::Failed);
    EXPECT_FALSE(cursor.errorText().isEmpty());
    // Stops the test on a mismatch, because the next line reads the last message and needs one to
    // be there.
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Retrieval Error")});
    EXPECT_TRUE(messages().last().text.contains(cursor.errorText()));

    // A quiet cursor (a worker thread's) leaves the telling to its owner.
    messages().clear();
    PeopleCursor quiet(select(PeopleOrder::KeyLastName));
    quiet.setQuiet(true);
    EXPECT_EQ(quiet.next(row), FileResult::Failed);
    // The failure lasts: a second call reports Failed again, not EndOfFile, so a reader cannot
    // mistake it for an empty file.
    EXPECT_EQ(quiet.next(row), FileResult::Failed);
    EXPECT_FALSE(quiet.errorText().isEmpty());
    EXPECT_EQ(messages().titles(), QStringList{});
}

// The position given belongs to a row that has been deleted. Two other Smiths remain, but the
// cursor does not carry on from a neighbour: the first next() fails and the user is told.
TEST_F(CursorTest, StartAfterARowThatIsGoneIsAnError)
{
    sql("DELETE FROM people WHERE id = 50");
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.startAfterPosition = m_positions[3];
    PeopleCursor cursor(s);
    StoredPerson row;
    EXPECT_EQ(cursor.next(row), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Record Retrieval Error")});
}

} // namespace
} // namespace qm::test
