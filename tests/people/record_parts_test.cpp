// The whole table in record order read in parts at once: the runs taken
// from the parts in turn give exactly what one cursor in record order
// gives, and every part reads one snapshot even when another station
// writes while the parts take theirs.

#include "people_fixture.h"

#include "people/people_record_parts.h"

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

struct PartsCase {
    const char *name;
    int parts;
    std::int64_t runWidth;
    int rows;
    const char *change;   // SQL run on the file after the rows were stored
};

class RecordParts : public PeopleTest, public ::testing::WithParamInterface<PartsCase> {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        openFile();
    }
    void TearDown() override
    {
        PeopleRecordParts::setSnapshotHook({});
        PeopleTest::TearDown();
    }
    void addPeople(int count)
    {
        for (int i = 1; i <= count; ++i)
            add(i, QStringLiteral("First%1").arg(i), QStringLiteral("Last\"%1").arg(i), i % 2 ? "M" : "F");
    }
};

TEST_P(RecordParts, InTurnsTheyReadWhatOneCursorReads)
{
    const PartsCase &c = GetParam();
    addPeople(c.rows);
    if (*c.change)
        sql(c.change);
    const std::vector<Row> expected = byOneCursor();
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(c.parts, c.runWidth);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->parts(), c.parts);
    EXPECT_EQ(inTurns(*parts), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordParts,
    ::testing::Values(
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
                  " VALUES (9223372036854775807, 97, 'Top', 'End', 'Z', 'END')"}),
    [](const ::testing::TestParamInfo<PartsCase> &info) { return std::string(info.param.name); });

TEST_F(RecordParts, AnEmptyTableIsReadByOneCursor)
{
    EXPECT_FALSE(PeopleRecordParts::start(2));
}

// Another station changes every row after the first part has taken its
// snapshot: the parts take theirs again, all of them after the change,
// and never read part of the table before it and part after.
TEST_F(RecordParts, AWriteBetweenTheSnapshotsIsNeverReadHalf)
{
    addPeople(12);
    int writes = 0;
    PeopleRecordParts::setSnapshotHook([&](int part) {
        if (part == 0 && writes++ == 0)
            sql("UPDATE people SET first_name = 'Changed'");
    });
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(2, 2);
    ASSERT_TRUE(parts);
    EXPECT_EQ(writes, 2) << "the snapshots are taken again once";
    const std::vector<Row> rows = inTurns(*parts);
    ASSERT_EQ(rows.size(), 12u);
    for (const Row &row : rows)
        EXPECT_EQ(std::get<2>(row), "Changed") << "position " << std::get<0>(row);
    parts.reset();
    PeopleRecordParts::setSnapshotHook({});
    EXPECT_EQ(byOneCursor(), rows);
}

// A station that writes every time: no common snapshot, so one cursor reads.
TEST_F(RecordParts, NoCommonSnapshotLeavesItToOneCursor)
{
    addPeople(6);
    int writes = 0;
    PeopleRecordParts::setSnapshotHook([&](int) {
        sql(QStringLiteral("UPDATE people SET id = id + 100 WHERE pos = %1").arg(++writes).toUtf8().constData());
    });
    EXPECT_FALSE(PeopleRecordParts::start(2, 2));
    EXPECT_EQ(writes, 3);
}

// Each part's snapshot lasts as long as the reading: a change stored while
// the parts read is not seen by either.
TEST_F(RecordParts, AChangeWhileReadingIsNotSeen)
{
    addPeople(9);
    const std::vector<Row> before = byOneCursor();
    std::unique_ptr<PeopleRecordParts> parts = PeopleRecordParts::start(2, 2);
    ASSERT_TRUE(parts);
    PeopleRowView view;
    ASSERT_EQ(parts->next(0, view), PeopleRecordParts::Step::Row);
    std::vector<Row> rows{rowOf(view)};
    sql("UPDATE people SET last_name = 'Later'");
    sql("INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (77, 'New', 'Row', 'M', 'ROW')");
    for (const Row &row : inTurns(*parts))
        rows.push_back(row);
    EXPECT_EQ(rows, before);
}

} // namespace
} // namespace qm::test
