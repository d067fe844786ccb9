// Reading while another station holds the file locked: after the ten
// seconds of lock recovery the read gives up with "Record not read".

#include "people_fixture.h"

#include "people/people_loader.h"

#include <QFile>

#include <sqlite3.h>

namespace qm::test {
namespace {

using LockTest = PeopleTest;

TEST_F(LockTest, RowHeldByAnotherStationIsNotRead)
{
    {
        PeopleLoader loader(dataPath());
        ASSERT_TRUE(loader.add(PeopleRecord{1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F")}));
    }
    // The station takes the file for itself before this program reads it
    // (a write-ahead log cannot be locked for one while others have it open).
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dataPath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    PeopleCursor cursor(select(PeopleOrder::KeyId));
    StoredPerson row;
    EXPECT_EQ(cursor.next(row), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record not read")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("A record held by another station was encountered reading from the people file."));

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    PeopleCursor again(select(PeopleOrder::KeyId));
    EXPECT_EQ(again.next(row), FileResult::Ok);
}

} // namespace
} // namespace qm::test
