// The recovery steps of the first open: read-only files, damaged and missing
// keys, files that are no database, and a file that cannot be created.

#include "people_fixture.h"

#include "people/people_key.h"
#include "people/people_loader.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace qm::test {
namespace {

using OpenTest = PeopleTest;

// Only the write bits are missing here. The tests set these permissions after the file has its
// content, because building or damaging it needs to write.
const QFile::Permissions ReadOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
// The execute bits stay on, since a folder without them cannot be entered and the file in it could
// not be reached even for reading.
const QFile::Permissions ReadOnlyFolder = ReadOnlyFile | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

// One way of being write-protected. The name becomes part of the test's name, so it must be made
// of letters and digits without spaces.
struct ReadOnlyCase {
    const char *name;
    bool protectFile;
    bool protectFolder;
    // The log's side files, left write-protected by an earlier run, while
    // the file itself and its folder may be written.
    bool protectLogFiles = false;
};

class ReadOnlyTest : public PeopleTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// The permission bits decide, also for the superuser (the tests run as root
// in CI): the file layer reads the bits itself instead of trusting that a
// write would fail.
TEST_P(ReadOnlyTest, OpensReadOnlyAfterTheNoticeAndNumberingFails)
{
    makeFile(dataPath(), {QStringLiteral("Lovelace")});
    if (GetParam().protectFile) {
        ASSERT_TRUE(QFile::setPermissions(dataPath(), ReadOnlyFile));
    }
    if (GetParam().protectLogFiles) {
        // The side files are created empty and then protected. This comes before the folder loses
        // its write permission, because new files could not be made in it afterwards.
        for (const char *suffix : {"-wal", "-shm"}) {
            QFile side(dataPath() + QLatin1String(suffix));
            ASSERT_TRUE(side.open(QIODevice::WriteOnly));
            side.close();
            ASSERT_TRUE(QFile::setPermissions(side.fileName(), ReadOnlyFile));
        }
    }
    if (GetParam().protectFolder) {
        ASSERT_TRUE(QFile::setPermissions(folder(), ReadOnlyFolder));
    }

    ASSERT_TRUE(file().open());
    EXPECT_TRUE(file().isReadOnly());
    // Comparing the whole list also proves that no other message was shown, such as one about
    // keys.
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Access Denied")});
    EXPECT_EQ(messages().last().text, QStringLiteral("Could not get write access to people so trying read-only."));
    EXPECT_EQ(messages().last().kind, MessageKind::Notice);
    // The loader numbers from 1, so the single row has Id 1. Reading it in last-name order shows
    // that the key is usable without write access.
    EXPECT_EQ(ids(select(PeopleOrder::KeyLastName)), std::vector<int>{1});
    // Nothing is written into a protected folder, not even the log's side files.
    if (GetParam().protectFolder) {
        EXPECT_FALSE(QFile::exists(dataPath() + QStringLiteral("-shm")));
        EXPECT_FALSE(QFile::exists(dataPath() + QStringLiteral("-wal")));
    }

    messages().clear();
    // The answer is scripted before the call because the question is asked inside reserveNextId().
    // Answering No turns the failed write into Cancelled, and the checks below make sure that no
    // half-made row is left behind.
    messages().answerNext(Answer::No);
    EXPECT_EQ(file().reserveNextId(), FileResult::Cancelled);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Auto Increment Error")});
    EXPECT_TRUE(messages().last().text.contains(QLatin1String("readonly database"))) << messages().last().text.toStdString();
    EXPECT_EQ(file().count(), 1);
    EXPECT_FALSE(file().hasReservedRow());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"File", true, false}, ReadOnlyCase{"Folder", false, true},
                                           ReadOnlyCase{"Both", true, true},
                                           ReadOnlyCase{"LogFiles", false, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OpenTest, DamagedIndexIsReportedAndRebuilt)
{
    makeFile(dataPath(), SomePeople);
    damageLastNameIndex(dataPath());
    // Makes sure the damage really took before the open is judged. The shell prints "ok" and a
    // line end for a sound file, so any other output means that SQLite sees the fault.
    ASSERT_NE(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));

    ASSERT_TRUE(file().open());
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    EXPECT_EQ(messages().last().text, QStringLiteral("people key file is invalid. Key must be rebuilt."));
    EXPECT_FALSE(file().isReadOnly());
    // Reads through the rebuilt index. Miller must be back between Baker and Smith, which shows
    // that the key was made again from the table's rows and not from the damaged entry.
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)),
              (QStringList{QStringLiteral("Adams"), QStringLiteral("Baker"), QStringLiteral("Miller"),
                           QStringLiteral("Smith"), QStringLiteral("Young")}));
    EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));
}

// A file of an older version: its last-name key holds the names upper-cased,
// and the file records no key form.
void makeOldFile(const QString &path, const QStringList &lastNames)
{
    // A file in today's form is built first and then turned back. The UPDATE goes through SQLite,
    // which keeps the index in step, so the keys are old in form but not damaged and
    // integrity_check has nothing to report.
    makeFile(path, lastNames);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db, "UPDATE people SET last_name_key = upper(last_name); PRAGMA user_version = 0",
                                nullptr, nullptr, nullptr);
    // Closed before the result is checked, because a failing ASSERT returns at once and would
    // leave the connection open.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
}

// The accented names tell the two key forms apart. By code point É (U+00C9) and Ø (U+00D8) come
// after Z (U+005A), so the old form puts Émile behind Zwick, while the new one puts it next to
// Emile.
const QStringList SomeNames{QStringLiteral("Zwick"), QString::fromUtf8("Émile"), QStringLiteral("Emile"),
                            QString::fromUtf8("Øster"), QStringLiteral("Adams")};

TEST_F(OpenTest, OldFileIsReKeyedOnceAtItsFirstOpenLosingNothing)
{
    makeOldFile(dataPath(), SomeNames);
    // The last_name_key column is left out on purpose: it is the one column that re-keying
    // changes, and the others must come back the same.
    const QString rowsBefore = shell(QStringLiteral("SELECT pos, id, first_name, last_name, gender FROM people;"));

    ASSERT_TRUE(file().open());
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Keys Rebuilt")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("The keys of people were rebuilt for this version of the program. No record was changed."));
    EXPECT_EQ(messages().last().kind, MessageKind::Notice);
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)),
              (QStringList{QStringLiteral("Adams"), QStringLiteral("Emile"), QString::fromUtf8("Émile"),
                           QString::fromUtf8("Øster"), QStringLiteral("Zwick")}));
    EXPECT_EQ(shell(QStringLiteral("SELECT pos, id, first_name, last_name, gender FROM people;")), rowsBefore);
    EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));
    EXPECT_EQ(shell(QStringLiteral("PRAGMA user_version;")), QString::number(lastNameKeyVersion()) + u'\n');

    // Once: the next first open finds the keys in their form.
    file().close();
    // openFile() expects an empty message list, so the notice of the first open has to go before
    // it can show that the second open is silent.
    messages().clear();
    openFile();
}

TEST_F(OpenTest, OldReadOnlyFileKeepsItsKeysAndPositionsOnThem)
{
    makeOldFile(dataPath(), SomeNames);
    ASSERT_TRUE(QFile::setPermissions(dataPath(), ReadOnlyFile));
    ASSERT_TRUE(file().open());
    // There is no "Keys Rebuilt" here, since new keys could not be stored. The file has to be read
    // by the keys it holds.
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Access Denied")});
    // Upper-cased names compare by code point: the accented ones come last.
    const QStringList order{QStringLiteral("Adams"), QStringLiteral("Emile"), QStringLiteral("Zwick"),
                            QString::fromUtf8("Émile"), QString::fromUtf8("Øster")};
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)), order);
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    // The start text must be brought into the file's old form, "ZW". Compared as typed, "zw" would
    // sort behind "ZWICK", because z is U+007A and Z is U+005A, and Zwick would be missed. The
    // selection then starts at the third name of the order.
    s.startKey = QStringLiteral("zw");
    EXPECT_EQ(lastNames(s), order.mid(2));
    EXPECT_EQ(shell(QStringLiteral("PRAGMA user_version;")), QStringLiteral("0\n"));
}

TEST_F(OpenTest, MissingIndexIsRebuilt)
{
    makeFile(dataPath(), SomePeople);
    // The file stays sound for SQLite without this index, so the open has to notice by itself that
    // a key is missing.
    sql("DROP INDEX people_key_id");
    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'people_key_id';")), QStringLiteral("1\n"));
    // The unique key holds again.
    messages().clear();
    // Id 1 already belongs to Smith. An index rebuilt without its uniqueness would accept this
    // row.
    file().buffer() = PeopleRecord{1, QStringLiteral("Dup"), QStringLiteral("Licate"), QStringLiteral("M")};
    EXPECT_EQ(file().insert(), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Duplicate Key Error")});
}

TEST_F(OpenTest, DamagedIndexOfAReadOnlyFileCannotBeRebuilt)
{
    makeFile(dataPath(), SomePeople);
    damageLastNameIndex(dataPath());
    ASSERT_TRUE(QFile::setPermissions(dataPath(), ReadOnlyFile));
    // The fixture's presenter throws on a fatal message, so the exception leaves open() itself.
    // The three titles below give the order: read-only first, then the invalid key, then the
    // failed rebuild.
    EXPECT_THROW(file().open(), FatalEnd);
    ASSERT_EQ(messages().titles(), (QStringList{QStringLiteral("Access Denied"), QStringLiteral("Invalid Key"),
                                               QStringLiteral("Key was not built")}));
    EXPECT_TRUE(messages().last().text.startsWith(QLatin1String("Error: (attempt to write a readonly database) repairing key for people.")))
        << messages().last().text.toStdString();
    EXPECT_EQ(messages().last().kind, MessageKind::Fatal);
    // An open that ended fatally must not count as a use of the file.
    EXPECT_EQ(file().useCount(), 0);
}

TEST_F(OpenTest, FileThatIsNoDatabaseIsAFatalAccessError)
{
    QFile f(dataPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content has to be there: SQLite takes a file of length zero for an empty database, but
    // refuses one whose first bytes are not its header.
    f.write(QByteArray(8192, 'x'));
    f.close();
    EXPECT_THROW(file().open(), FatalEnd);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("File Access Error")});
    EXPECT_TRUE(messages().last().text.startsWith(
        QLatin1String("File people could not be opened.  Error: file is not a database.")))
        << messages().last().text.toStdString();
    EXPECT_EQ(file().useCount(), 0);
    // The file is left as it was.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x'));
}

TEST_F(OpenTest, EmptyFileBecomesAnEmptyPeopleFile)
{
    QFile f(dataPath());
    // Opening for writing creates the file with no bytes in it, which SQLite accepts as a new
    // database.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    openFile();
    EXPECT_EQ(file().count(), 0);
    // Storing a row proves that the table was really created, beyond the count of 0.
    add(1, QStringLiteral("A"), QStringLiteral("B"));
}

TEST_F(OpenTest, MissingFileInAWriteProtectedFolderIsAFatalCreationError)
{
    ASSERT_TRUE(QFile::setPermissions(folder(), ReadOnlyFolder));
    EXPECT_THROW(file().open(), FatalEnd);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("File Creation Error")});
    // The reason between the parentheses comes from the layer below, so only the fixed text around
    // it is compared.
    EXPECT_TRUE(messages().last().text.startsWith(QLatin1String("Error: (")));
    EXPECT_TRUE(messages().last().text.contains(QLatin1String(") creating people.")));
    EXPECT_FALSE(QFile::exists(dataPath()));
}

TEST_F(OpenTest, OtherDatabaseWithoutThePeopleTableOpensReadOnlyAsAnError)
{
    // sqlite3_open creates the file when it is missing, so this statement also makes the database.
    sql("CREATE TABLE other (x)");
    ASSERT_TRUE(QFile::setPermissions(dataPath(), ReadOnlyFile));
    EXPECT_THROW(file().open(), FatalEnd);
    EXPECT_EQ(messages().titles(), (QStringList{QStringLiteral("Access Denied"), QStringLiteral("File Access Error")}));
    EXPECT_TRUE(messages().last().text.contains(QLatin1String("no such table: people")));
}

TEST_F(OpenTest, OpenWaitsForAnotherStationsLock)
{
    makeFile(dataPath(), SomePeople);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dataPath()).constData(), &other), SQLITE_OK);
    // Both settings are needed. With a write-ahead log BEGIN EXCLUSIVE alone still lets others
    // read, and the exclusive locking mode keeps them out too.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The other station lets go well within the ten seconds the open waits.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        // The COMMIT is not enough, because a connection in exclusive locking mode keeps its lock
        // until it is closed.
        sqlite3_close(other);
    });
    const bool opened = file().open();
    // The thread is joined before the result is checked: a failing ASSERT would return and destroy
    // a thread that is still joinable, which ends the whole program.
    release.join();
    ASSERT_TRUE(opened);
    // The wait must be silent, and it must not end in the read-only fallback.
    EXPECT_EQ(messages().titles(), QStringList{});
    EXPECT_FALSE(file().isReadOnly());
    EXPECT_EQ(file().count(), 5);
}

} // namespace
} // namespace qm::test
