// Damaged keys on really damaged files: bytes of an index page overwritten
// behind SQLite's back. A run that reads a whole key checks that key as it
// walks it and ends with a failure instead of rows read through damage; the
// key is then reported and rebuilt. The full check of the open finds every
// one of these damages too.

#include "people_fixture.h"

#include "framework/core/file_manager.h"
#include "framework/core/key_check.h"
#include "people/people_key.h"

#include <QByteArray>

namespace qm::test {
namespace {

struct Damage {
    const char *name;
    const char *index;        // null: a sound file
    QByteArray from, to;
    PeopleOrder damaged;      // the order that reads the damaged key
};

const Damage Damages[] = {
    {"Sound", nullptr, {}, {}, PeopleOrder::Record},
    // A key that now sorts after the keys behind it.
    {"LastNameOutOfOrder", "people_key_last_name", lastNameKey(QStringLiteral("Miller")),
     lastNameKey(QStringLiteral("Ziller")), PeopleOrder::KeyLastName},
    // A key still in order, but no longer its row's.
    {"LastNameKeyInOrder", "people_key_last_name", lastNameKey(QStringLiteral("Miller")),
     lastNameKey(QStringLiteral("Milles")), PeopleOrder::KeyLastName},
    // The key as it was, but the name the entry carries is not its row's.
    {"LastNameText", "people_key_last_name", "Miller", "Ziller", PeopleOrder::KeyLastName},
    // An entry (header 3 bytes, two one-byte integers: id, position) whose id
    // is now out of order, or in order but not its row's.
    {"IdOutOfOrder", "people_key_id", QByteArray("\x03\x01\x01\x03\x03", 5), QByteArray("\x03\x01\x01\x09\x03", 5),
     PeopleOrder::KeyId},
    {"IdInOrder", "people_key_id", QByteArray("\x03\x01\x01\x05\x05", 5), QByteArray("\x03\x01\x01\x06\x05", 5),
     PeopleOrder::KeyId},
};

const char *orderName(PeopleOrder order)
{
    switch (order) {
    case PeopleOrder::Record: return "Record";
    case PeopleOrder::KeyId: return "KeyId";
    case PeopleOrder::KeyLastName: return "KeyLastName";
    }
    return "";
}

const std::vector<int> SortedIds{1, 2, 3, 4, 5};
const QStringList SortedNames{QStringLiteral("Adams"), QStringLiteral("Baker"), QStringLiteral("Miller"),
                              QStringLiteral("Smith"), QStringLiteral("Young")};

class DamagedKeyTest : public PeopleTest {
protected:
    void TearDown() override
    {
        PeopleTest::TearDown();
        manager().setKeyCheck(KeyCheck::InTheOpen);
    }
    static FileManager &manager() { return file().fileManager(); }

    void makeDamagedFile(const Damage &damage)
    {
        makeFile(dataPath(), SomePeople);
        if (!damage.index)
            return;
        damageIndex(dataPath(), damage.index, damage.from, damage.to);
        ASSERT_NE(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n")) << "really damaged";
    }

    // Reads the whole key as a run does, checking it.
    static FileResult readWhole(PeopleOrder order, std::vector<StoredPerson> &rows, bool *damaged)
    {
        PeopleCursor cursor(select(order));
        cursor.setQuiet(true);
        cursor.setKeyCheck(true);
        StoredPerson row;
        FileResult r;
        while ((r = cursor.next(row)) == FileResult::Ok)
            rows.push_back(row);
        *damaged = cursor.foundDamagedKey();
        return r;
    }

    static void expectSoundRows(PeopleOrder order, const std::vector<StoredPerson> &rows)
    {
        std::vector<int> idsRead;
        QStringList namesRead;
        for (const StoredPerson &row : rows) {
            idsRead.push_back(row.record.id);
            namesRead << row.record.lastName;
        }
        if (order == PeopleOrder::KeyLastName) {
            EXPECT_EQ(namesRead, SortedNames);
        } else {
            EXPECT_EQ(idsRead, SortedIds);
            EXPECT_EQ(namesRead, SomePeople);
        }
    }
};

class WalkTest : public DamagedKeyTest, public ::testing::WithParamInterface<std::tuple<Damage, PeopleOrder>> {};

TEST_P(WalkTest, ARunReadingTheDamagedKeyFailsAndTheKeyIsRebuiltOthersReadSoundRows)
{
    const auto &[damage, order] = GetParam();
    makeDamagedFile(damage);
    manager().setKeyCheck(KeyCheck::ByTheRun);
    openFile();   // the schema only: no message yet

    std::vector<StoredPerson> rows;
    bool damaged = false;
    const FileResult result = readWhole(order, rows, &damaged);
    if (damage.index && order == damage.damaged) {
        EXPECT_EQ(result, FileResult::Failed);
        EXPECT_TRUE(damaged);
        EXPECT_EQ(messages().titles(), QStringList{});
        ASSERT_TRUE(manager().repairKeys());
        EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
        EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));
        // The run again, on the rebuilt keys.
        rows.clear();
        EXPECT_EQ(readWhole(order, rows, &damaged), FileResult::EndOfFile);
        EXPECT_FALSE(damaged);
    } else {
        // Record order reads no key; a sound key reads sound rows.
        EXPECT_EQ(result, FileResult::EndOfFile);
        EXPECT_FALSE(damaged);
        EXPECT_FALSE(manager().repairKeys()) << "nothing to repair";
        EXPECT_EQ(messages().titles(), QStringList{});
    }
    expectSoundRows(order, rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTest,
                         ::testing::Combine(::testing::ValuesIn(Damages),
                                            ::testing::Values(PeopleOrder::Record, PeopleOrder::KeyId,
                                                              PeopleOrder::KeyLastName)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + orderName(std::get<1>(info.param));
                         });

// The full check of the open, which the program runs once per run, finds
// each damage on its own: "Invalid Key" in the open, then sound keys.
class FullCheckTest : public DamagedKeyTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(FullCheckTest, TheOpenReportsAndRebuildsTheDamagedKey)
{
    makeDamagedFile(GetParam());
    manager().setKeyCheck(KeyCheck::InTheOpen);
    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(),
              GetParam().index ? QStringList{QStringLiteral("Invalid Key")} : QStringList{});
    EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));
    for (PeopleOrder order : {PeopleOrder::Record, PeopleOrder::KeyId, PeopleOrder::KeyLastName}) {
        std::vector<StoredPerson> rows;
        bool damaged = false;
        EXPECT_EQ(readWhole(order, rows, &damaged), FileResult::EndOfFile);
        expectSoundRows(order, rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullCheckTest, ::testing::ValuesIn(Damages),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// A sound walk marks the key verified for the file as it is; any write to
// the file, here damage behind SQLite's back, makes the next run walk again.
TEST_F(DamagedKeyTest, AMarkOfASoundWalkHoldsOnlyForTheFileAsItWas)
{
    makeFile(dataPath(), SomePeople);
    const QString before = verified_keys::identity(dataPath());
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(verified_keys::isVerified(dataPath(), QStringLiteral("people_key_last_name"), before));

    // As the command line opens it: for reading only, so the open itself
    // changes nothing (no log is made or removed).
    manager().setKeyCheck(KeyCheck::ByTheRun);
    manager().setReadingOnly(true);
    openFile();
    manager().setReadingOnly(false);
    std::vector<StoredPerson> rows;
    bool damaged = false;
    ASSERT_EQ(readWhole(PeopleOrder::KeyLastName, rows, &damaged), FileResult::EndOfFile);
    file().close();
    const QString after = verified_keys::identity(dataPath());
    EXPECT_TRUE(verified_keys::isVerified(dataPath(), QStringLiteral("people_key_last_name"), after));
    EXPECT_FALSE(verified_keys::isVerified(dataPath(), QStringLiteral("people_key_id"), after)) << "not walked";

    damageLastNameIndex(dataPath());
    EXPECT_NE(verified_keys::identity(dataPath()), after);
    openFile();
    rows.clear();
    EXPECT_EQ(readWhole(PeopleOrder::KeyLastName, rows, &damaged), FileResult::Failed);
    EXPECT_TRUE(damaged);
}

} // namespace
} // namespace qm::test
