// The whole table in record order read in parts at once, from either
// store: the runs taken from the parts in turn give exactly what one cursor
// in record order gives, and every part reads one snapshot even when
// another station writes while the parts take theirs.

#include "people_fixture.h"
#include "pg_cluster.h"

#include "people/people_record_parts.h"

#include <set>
#include <string>
#include <tuple>

namespace qm::test {
namespace {

using Row = std::tuple<std::int64_t, int, std::string, std::string, std::string>;

Row rowOf(const PeopleRowView &v)
{
    return {v.position, v.id, std::string(v.firstName), std::string(v.lastName), std::string(v.gender)};
}

// The rows of the parts, the runs taken in turn (one thread, as the export
// takes them from its readers' lanes).
std::vector<Row> inTurns(PeopleRecordParts &parts)
{
    std::vector<Row> rows;
    PeopleRowView view;
    for (int part = 0;;) {
        switch (parts.next(part, view)) {
        case PeopleRecordParts::Step::Row:
            rows.push_back(rowOf(view));
            break;
        case PeopleRecordParts::Step::RunEnd:
            part = (part + 1) % parts.parts();
            break;
        case PeopleRecordParts::Step::End:
            return rows;
        case PeopleRecordParts::Step::Failed:
            ADD_FAILURE() << parts.errorText(part).toStdString();
            return rows;
        }
    }
}

std::vector<Row> byOneCursor()
{
    PeopleSelection selection;
    selection.order = PeopleOrder::Record;
    PeopleCursor cursor(selection);
    std::vector<Row> rows;
    PeopleRowView view;
    while (cursor.nextView(view) == FileResult::Ok)
        rows.push_back(rowOf(view));
    return rows;
}

enum class Store { File, Server };

struct PartsCase {
    const char *name;
    int parts;
    std::int64_t runWidth;
    int rows;
    const char *change;   // SQL run on the table after the rows were stored (either store)
};

// A people table of its own in the store under test: a file, or a
// database of its own on the test cluster.
class PartsTest : public PeopleTest {
protected:
    void start(Store store)
    {
        PeopleTest::SetUp();
        m_store = store;
        if (store == Store::Server) {
            ASSERT_EQ(clusterProblem(), QString());
            if (clusterConninfo().isEmpty())
                GTEST_SKIP() << "no PostgreSQL test cluster (run the tests through CTest)";
            m_database = std::make_unique<ScratchDatabase>();
            ASSERT_TRUE(m_database->isValid());
            file().useDatabase(m_database->conninfo());
        }
        openFile();
    }
    void SetUp() override {}
    void TearDown() override
    {
        PeopleRecordParts::setSnapshotHook({});
        PeopleTest::TearDown();
        file().setPath(dataPath());
        m_database.reset();
    }
    // Another station's statement on the same table.
    void other(const char *statement)
    {
        if (m_store == Store::Server) {
            pg::Result r = m_database->exec(statement);
            ASSERT_TRUE(r.ok()) << r.errorText().toStdString();
        } else {
            sql(statement);
        }
    }
    void addPeople(int count)
    {
        for (int i = 1; i <= count; ++i)
            add(i, QStringLiteral("First%1").arg(i), QStringLiteral("Last\"%1").arg(i), i % 2 ? "M" : "F");
    }
    Store m_store = Store::File;
    std::unique_ptr<ScratchDatabase> m_database;
};

class RecordParts : public PartsTest, public ::testing::WithParamInterface<std::tuple<Store, PartsCase>> {
protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

class PartsOfStore : public PartsTest, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override { start(GetParam()); }
};

TEST_P(RecordParts, InTurnsTheyReadWhatOneCursorReads)
{
    const PartsCase &c = std::get<1>(GetParam());
    addPeople(c.rows);
    if (*c.change)
        other(c.change);
    const std::vector<Row> expected = byOneCursor();
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(c.parts, c.runWidth);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->parts(), c.parts);
    EXPECT_EQ(inTurns(*parts), expected);
}

std::string storeName(Store store) { return store == Store::File ? "File" : "Server"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordParts,
    ::testing::Combine(::testing::Values(Store::File, Store::Server), ::testing::Values(
        PartsCase{"TwoPartsShortRuns", 2, 3, 20, ""},
        PartsCase{"ThreePartsRunsOfOne", 3, 1, 10, ""},
        PartsCase{"OneRunForAll", 2, 16384, 7, ""},
        PartsCase{"MoreRunsThanRows", 4, 2, 3, ""},
        PartsCase{"GapsAndEmptyRuns", 2, 4, 40, "DELETE FROM people WHERE pos % 3 = 0 OR pos BETWEEN 9 AND 20"},
        PartsCase{"PositionsFarApart", 2, 5, 6,
                  "INSERT INTO people (pos, id, first_name, last_name, gender, last_name_key)"
                  " VALUES (4611686018427387904, 99, 'Far', 'Away', 'X', 'AWAY'),"
                  " (-9223372036854775807, 98, 'Low', 'Down', 'Y', 'DOWN')"},
        PartsCase{"TheHighestPosition", 2, 3, 4,
                  "INSERT INTO people (pos, id, first_name, last_name, gender, last_name_key)"
                  " VALUES (9223372036854775807, 97, 'Top', 'End', 'Z', 'END')"})),
    [](const ::testing::TestParamInfo<std::tuple<Store, PartsCase>> &info) {
        return storeName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

TEST_P(PartsOfStore, AnEmptyTableIsReadByOneCursor)
{
    EXPECT_FALSE(PeopleRecordParts::start(2));
}

// Another station changes every row after the first part has taken its
// snapshot: the parts read the table all before the change or all after
// it, never part of it before and part after. The file's parts take their
// snapshots again (so they read it after); the server's take the first
// part's snapshot (so they read it before).
TEST_P(PartsOfStore, AWriteBetweenTheSnapshotsIsNeverReadHalf)
{
    addPeople(12);
    int writes = 0;
    PeopleRecordParts::setSnapshotHook([&](int part) {
        if (part == 0 && writes++ == 0)
            other("UPDATE people SET first_name = 'Changed'");
    });
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(2, 2);
    ASSERT_TRUE(parts);
    const bool file = GetParam() == Store::File;
    EXPECT_EQ(writes, file ? 2 : 1) << "the file's snapshots are taken again once";
    const std::vector<Row> rows = inTurns(*parts);
    ASSERT_EQ(rows.size(), 12u);
    for (const Row &row : rows)
        EXPECT_EQ(std::get<2>(row) == "Changed", file) << "position " << std::get<0>(row);
    parts.reset();
    PeopleRecordParts::setSnapshotHook({});
    if (file)
        EXPECT_EQ(byOneCursor(), rows);
}

// A station that writes every time: no common snapshot, so one cursor reads.
TEST_P(PartsOfStore, NoCommonSnapshotLeavesItToOneCursor)
{
    if (GetParam() == Store::Server)
        GTEST_SKIP() << "the server hands the first part's snapshot to the others";
    addPeople(6);
    int writes = 0;
    PeopleRecordParts::setSnapshotHook([&](int) {
        other(QStringLiteral("UPDATE people SET id = id + 100 WHERE pos = %1").arg(++writes).toUtf8().constData());
    });
    EXPECT_FALSE(PeopleRecordParts::start(2, 2));
    EXPECT_EQ(writes, 3);
}

// Each part's snapshot lasts as long as the reading: a change stored while
// the parts read is not seen by either.
TEST_P(PartsOfStore, AChangeWhileReadingIsNotSeen)
{
    addPeople(9);
    const std::vector<Row> before = byOneCursor();
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(2, 2);
    ASSERT_TRUE(parts);
    PeopleRowView view;
    ASSERT_EQ(parts->next(0, view), PeopleRecordParts::Step::Row);
    std::vector<Row> rows{rowOf(view)};
    other("UPDATE people SET last_name = 'Later'");
    other("INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (77, 'New', 'Row', 'M', 'ROW')");
    for (const Row &row : inTurns(*parts))
        rows.push_back(row);
    EXPECT_EQ(rows, before);
}

// The server ends the parts' connections in the middle of the reading: the
// part says so once and is over, and the reading never goes on as if the
// rows had ended.
TEST_P(PartsOfStore, ALostConnectionFailsTheReading)
{
    if (GetParam() == Store::File)
        GTEST_SKIP() << "a file's reading has no connection to lose";
    addPeople(12);
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(2, 2);
    ASSERT_TRUE(parts);
    PeopleRowView view;
    ASSERT_EQ(parts->next(0, view), PeopleRecordParts::Step::Row);
    other("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
          " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    PeopleRecordParts::Step step = PeopleRecordParts::Step::Row;
    int part = 0;
    for (int calls = 0; calls < 100 && step != PeopleRecordParts::Step::Failed; ++calls) {
        step = parts->next(part, view);
        ASSERT_NE(step, PeopleRecordParts::Step::End) << "part " << part;
        if (step == PeopleRecordParts::Step::RunEnd)
            part = (part + 1) % parts->parts();
    }
    ASSERT_EQ(step, PeopleRecordParts::Step::Failed);
    EXPECT_TRUE(parts->errorText(part).contains(QStringLiteral("connection to the server was lost")))
        << parts->errorText(part).toStdString();
    EXPECT_EQ(parts->next(part, view), PeopleRecordParts::Step::Failed) << "the part is over";
}

INSTANTIATE_TEST_SUITE_P(Stores, PartsOfStore, ::testing::Values(Store::File, Store::Server),
                         [](const ::testing::TestParamInfo<Store> &info) { return storeName(info.param); });

} // namespace
} // namespace qm::test
