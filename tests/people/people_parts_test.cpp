// The whole table read in parts at once, from either store: the runs taken
// from the parts in turn give exactly what one cursor in the same order
// gives, and every part reads one snapshot even when another station
// writes while the parts take theirs. A key is read in parts only when it
// is trusted without its walk.

#include "people_fixture.h"
#include "pg_cluster.h"

#include "framework/core/file_manager.h"
#include "people/people_parts.h"

#include <set>
#include <string>
#include <tuple>
#include <chrono>
#include <thread>

namespace qm::test {
namespace {

using Row = std::tuple<std::int64_t, int, std::string, std::string, std::string>;

Row rowOf(const PeopleRowView &v)
{
    return {v.position, v.id, std::string(v.firstName), std::string(v.lastName), std::string(v.gender)};
}

// The rows of the parts, the runs taken in turn (one thread, as the export
// takes them from its readers' lanes).
std::vector<Row> inTurns(PeopleParts &parts)
{
    std::vector<Row> rows;
    PeopleRowView view;
    for (int part = 0;;) {
        switch (parts.next(part, view)) {
        case PeopleParts::Step::Row:
            rows.push_back(rowOf(view));
            break;
        case PeopleParts::Step::RunEnd:
            part = (part + 1) % parts.parts();
            break;
        case PeopleParts::Step::End:
            return rows;
        case PeopleParts::Step::Failed:
            ADD_FAILURE() << parts.errorText(part).toStdString();
            return rows;
        }
    }
}

std::vector<Row> byOneCursor(PeopleOrder order = PeopleOrder::Record)
{
    PeopleSelection selection;
    selection.order = order;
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
    PeopleOrder order;
    int parts;
    std::int64_t runRows;
    int rows;
    int names;            // distinct last names (0: every one another)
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
        PeopleParts::setSnapshotHook({});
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
    // Identifiers falling as they are stored; last names repeating every
    // `names` rows, in mixed letter case.
    void addPeople(int count, int names = 0)
    {
        for (int i = 1; i <= count; ++i) {
            const int name = names > 0 ? i % names : i;
            add(1000 - 3 * i, QStringLiteral("First%1").arg(i),
                (i % 2 ? QStringLiteral("last\"%1") : QStringLiteral("LAST\"%1")).arg(name), i % 2 ? "M" : "F");
        }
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
    addPeople(c.rows, c.names);
    if (*c.change)
        other(c.change);
    const std::vector<Row> expected = byOneCursor(c.order);
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<PeopleParts> parts = PeopleParts::start(c.order, c.parts, c.runRows);
    if (m_store == Store::Server && c.order != PeopleOrder::Record) {
        EXPECT_FALSE(parts) << "the server reads a key in one COPY";
        return;
    }
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->parts(), c.parts);
    EXPECT_EQ(inTurns(*parts), expected);
}

std::string storeName(Store store) { return store == Store::File ? "File" : "Server"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordParts,
    ::testing::Combine(::testing::Values(Store::File, Store::Server), ::testing::Values(
        PartsCase{"TwoPartsShortRuns", PeopleOrder::Record, 2, 3, 20, 0, ""},
        PartsCase{"ThreePartsRunsOfOne", PeopleOrder::Record, 3, 1, 10, 0, ""},
        PartsCase{"OneRunForAll", PeopleOrder::Record, 2, 16384, 7, 0, ""},
        PartsCase{"MoreRunsThanRows", PeopleOrder::Record, 4, 2, 3, 0, ""},
        PartsCase{"GapsAndEmptyRuns", PeopleOrder::Record, 2, 4, 40, 0,
                  "DELETE FROM people WHERE pos % 3 = 0 OR pos BETWEEN 9 AND 20"},
        PartsCase{"PositionsFarApart", PeopleOrder::Record, 2, 5, 6, 0,
                  "INSERT INTO people (pos, id, first_name, last_name, gender, last_name_key)"
                  " VALUES (4611686018427387904, 99, 'Far', 'Away', 'X', 'AWAY'),"
                  " (-9223372036854775807, 98, 'Low', 'Down', 'Y', 'DOWN')"},
        PartsCase{"TheHighestPosition", PeopleOrder::Record, 2, 3, 4, 0,
                  "INSERT INTO people (pos, id, first_name, last_name, gender, last_name_key)"
                  " VALUES (9223372036854775807, 97, 'Top', 'End', 'Z', 'END')"},
        PartsCase{"KeyIdShortRuns", PeopleOrder::KeyId, 2, 2, 40, 0, ""},
        PartsCase{"KeyIdThreeParts", PeopleOrder::KeyId, 3, 1, 25, 0, "DELETE FROM people WHERE pos % 4 = 1"},
        PartsCase{"LastNamesAllDifferent", PeopleOrder::KeyLastName, 2, 2, 40, 0, ""},
        PartsCase{"LastNamesManyEqual", PeopleOrder::KeyLastName, 2, 1, 60, 3, ""},
        PartsCase{"LastNamesOneForAll", PeopleOrder::KeyLastName, 3, 1, 30, 1, ""},
        PartsCase{"LastNamesWithGaps", PeopleOrder::KeyLastName, 2, 2, 80, 7,
                  "DELETE FROM people WHERE pos % 5 = 0 OR pos BETWEEN 30 AND 50"})),
    [](const ::testing::TestParamInfo<std::tuple<Store, PartsCase>> &info) {
        return storeName(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

TEST_P(PartsOfStore, AnEmptyTableIsReadByOneCursor)
{
    EXPECT_FALSE(PeopleParts::start(PeopleOrder::Record, 2));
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
    PeopleParts::setSnapshotHook([&](int part) {
        if (part == 0 && writes++ == 0)
            other("UPDATE people SET first_name = 'Changed'");
    });
    std::unique_ptr<PeopleParts> parts = PeopleParts::start(PeopleOrder::Record, 2, 2);
    ASSERT_TRUE(parts);
    const bool file = GetParam() == Store::File;
    EXPECT_EQ(writes, file ? 2 : 1) << "the file's snapshots are taken again once";
    const std::vector<Row> rows = inTurns(*parts);
    ASSERT_EQ(rows.size(), 12u);
    for (const Row &row : rows)
        EXPECT_EQ(std::get<2>(row) == "Changed", file) << "position " << std::get<0>(row);
    parts.reset();
    PeopleParts::setSnapshotHook({});
    if (file) {
        EXPECT_EQ(byOneCursor(), rows);
    }
}

// A key the run must walk to trust it is read by one cursor, which walks
// it; once a walk has found it sound, and the file has not been written
// since, the parts read it.
TEST_P(PartsOfStore, AKeyIsReadInPartsOnlyOnceItIsTrusted)
{
    if (GetParam() == Store::Server)
        GTEST_SKIP() << "the server keeps its keys sound itself";
    addPeople(30, 4);
    file().close();
    // As a new run of the program: the full check has not run on the file.
    file().setPath(dataPath() + QStringLiteral(".other"));
    file().setPath(dataPath());
    FileManager &manager = file().fileManager();
    manager.setKeyCheck(KeyCheck::ByTheRun);
    const bool opened = file().open();
    manager.setKeyCheck(KeyCheck::InTheOpen);
    ASSERT_TRUE(opened);
    ASSERT_FALSE(manager.keysChecked());
    EXPECT_FALSE(PeopleParts::start(PeopleOrder::KeyLastName, 2, 2)) << "not walked yet";
    EXPECT_TRUE(PeopleParts::start(PeopleOrder::Record, 2, 2)) << "record order reads no key";
    {
        PeopleSelection selection;
        selection.order = PeopleOrder::KeyLastName;
        PeopleCursor walk(selection);
        walk.setKeyCheck(true);
        StoredPerson row;
        while (walk.next(row) == FileResult::Ok) {
        }
        ASSERT_FALSE(walk.foundDamagedKey());
    }
    EXPECT_FALSE(PeopleParts::start(PeopleOrder::KeyId, 2, 2)) << "only the key walked is trusted";
    std::unique_ptr<PeopleParts> parts = PeopleParts::start(PeopleOrder::KeyLastName, 2, 2);
    ASSERT_TRUE(parts);
    EXPECT_EQ(inTurns(*parts), byOneCursor(PeopleOrder::KeyLastName));
}

// A file without the write-ahead log: a station that waits to commit after
// the first part has taken its snapshot holds off the next part's; the
// parts do not wait for it (it waits for them), but let go, let it commit
// and take their snapshots again.
TEST_P(PartsOfStore, AFileWithoutTheLogLetsAWaitingWriterCommitFirst)
{
    if (GetParam() == Store::Server)
        GTEST_SKIP() << "the server hands the first part's snapshot to the others";
    addPeople(8);
    file().close();
    sql("PRAGMA journal_mode=DELETE");
    FileManager &manager = file().fileManager();
    manager.setReadingOnly(true);   // keeps the file's journal mode
    const bool opened = file().open();
    manager.setReadingOnly(false);
    ASSERT_TRUE(opened);
    ASSERT_EQ(shell(QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("delete\n"));
    std::thread writer;
    int calls = 0;
    PeopleParts::setSnapshotHook([&](int part) {
        if (part != 0 || calls++ > 0)
            return;
        writer = std::thread([this] {
            sql("INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (77, 'New', 'Row', 'M', 'ROW')");
        });
        // Until the writer waits to commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    std::unique_ptr<PeopleParts> parts = PeopleParts::start(PeopleOrder::Record, 2, 2);
    if (writer.joinable())
        writer.join();
    ASSERT_TRUE(parts);
    EXPECT_GE(calls, 2) << "the parts took their snapshots again";
    EXPECT_EQ(inTurns(*parts).size(), 9u) << "the writer's row is read";
}

// A station that writes every time: no common snapshot, so one cursor reads.
TEST_P(PartsOfStore, NoCommonSnapshotLeavesItToOneCursor)
{
    if (GetParam() == Store::Server)
        GTEST_SKIP() << "the server hands the first part's snapshot to the others";
    addPeople(6);
    int writes = 0;
    PeopleParts::setSnapshotHook([&](int) {
        other(QStringLiteral("UPDATE people SET id = id + 100 WHERE pos = %1").arg(++writes).toUtf8().constData());
    });
    EXPECT_FALSE(PeopleParts::start(PeopleOrder::Record, 2, 2));
    EXPECT_EQ(writes, 3);
}

// Each part's snapshot lasts as long as the reading: a change stored while
// the parts read is not seen by either.
TEST_P(PartsOfStore, AChangeWhileReadingIsNotSeen)
{
    addPeople(9);
    const std::vector<Row> before = byOneCursor();
    std::unique_ptr<PeopleParts> parts = PeopleParts::start(PeopleOrder::Record, 2, 2);
    ASSERT_TRUE(parts);
    PeopleRowView view;
    ASSERT_EQ(parts->next(0, view), PeopleParts::Step::Row);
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
    std::unique_ptr<PeopleParts> parts = PeopleParts::start(PeopleOrder::Record, 2, 2);
    ASSERT_TRUE(parts);
    PeopleRowView view;
    ASSERT_EQ(parts->next(0, view), PeopleParts::Step::Row);
    other("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
          " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    PeopleParts::Step step = PeopleParts::Step::Row;
    int part = 0;
    for (int calls = 0; calls < 100 && step != PeopleParts::Step::Failed; ++calls) {
        step = parts->next(part, view);
        ASSERT_NE(step, PeopleParts::Step::End) << "part " << part;
        if (step == PeopleParts::Step::RunEnd)
            part = (part + 1) % parts->parts();
    }
    ASSERT_EQ(step, PeopleParts::Step::Failed);
    EXPECT_TRUE(parts->errorText(part).contains(QStringLiteral("connection to the server was lost")))
        << parts->errorText(part).toStdString();
    EXPECT_EQ(parts->next(part, view), PeopleParts::Step::Failed) << "the part is over";
}

INSTANTIATE_TEST_SUITE_P(Stores, PartsOfStore, ::testing::Values(Store::File, Store::Server),
                         [](const ::testing::TestParamInfo<Store> &info) { return storeName(info.param); });

} // namespace
} // namespace qm::test
