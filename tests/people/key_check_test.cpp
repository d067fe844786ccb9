// The key check left to the background, as the program does it: the first
// open returns without the full check, a worker runs it, and a damaged key is
// reported and rebuilt once the event loop runs. Closing the file or
// destroying its manager while the check runs must be clean.

#include "people_fixture.h"

#include "people/people_loader.h"
#include "people/people_store.h"
#include "framework/core/file_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

namespace qm::test {
namespace {

const QFile::Permissions ReadOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

// The event loop's thread, as in the program. Made once for the whole run
// and never destroyed before the people file, as in main().
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "people_key_check_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the event loop until `done` holds or ten seconds have passed.
bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Delivers what was queued for the event loop up to now.
void deliverQueued()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class KeyCheckTest : public PeopleTest {
protected:
    // Messages of the background check come from the event loop; a fatal one
    // is recorded, never thrown through it.
    ScriptedPresenter::FatalMode fatalMode() const override { return ScriptedPresenter::FatalMode::Record; }

    void SetUp() override
    {
        ensureApplication();
        PeopleTest::SetUp();
        manager().setKeyCheck(KeyCheck::InTheBackground);
    }
    void TearDown() override
    {
        PeopleTest::TearDown();
        manager().setKeyCheck(KeyCheck::InTheOpen);
    }

    static FileManager &manager() { return file().fileManager(); }
    static bool checkDone() { return !manager().isCheckingKeys(); }

    const QStringList SortedPeople{QStringLiteral("Adams"), QStringLiteral("Baker"), QStringLiteral("Miller"),
                                   QStringLiteral("Smith"), QStringLiteral("Young")};
};

TEST_F(KeyCheckTest, OpenReturnsBeforeTheCheckThenTheDamagedKeyIsReportedAndRebuilt)
{
    makeFile(dataPath(), SomePeople);
    damageLastNameIndex(dataPath());
    ASSERT_NE(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));

    // In the open the same file shows "Invalid Key" before open() returns
    // (OpenTest.DamagedIndexIsReportedAndRebuilt); here the open returns
    // first and the verdict waits for the event loop.
    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(), QStringList{});
    EXPECT_TRUE(manager().isCheckingKeys());
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{1, 2, 3, 4, 5}));

    ASSERT_TRUE(spinUntil(checkDone));
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    EXPECT_EQ(messages().last().text, QStringLiteral("people key file is invalid. Key must be rebuilt."));
    EXPECT_EQ(messages().last().kind, MessageKind::Notice);
    EXPECT_EQ(file().useCount(), 1);
    EXPECT_FALSE(file().isReadOnly());
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)), SortedPeople);
    EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));

    // Rebuilt keys are not checked again in this run.
    file().close();
    messages().clear();
    ASSERT_TRUE(file().open());
    EXPECT_FALSE(manager().isCheckingKeys());
    deliverQueued();
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_F(KeyCheckTest, SoundFileIsCheckedOnceAndLaterOpensDoNotReadItAgain)
{
    makeFile(dataPath(), SomePeople);
    openFile();
    ASSERT_TRUE(spinUntil(checkDone));
    EXPECT_EQ(messages().titles(), QStringList{});
    file().close();

    // Damage made by another program during the run waits for the next run:
    // a later open checks the schema only, nothing that reads every row.
    damageLastNameIndex(dataPath());
    openFile();
    EXPECT_FALSE(manager().isCheckingKeys());
    deliverQueued();
    EXPECT_EQ(messages().titles(), QStringList{});
}

// A missing key index is found by the schema check of every open, in the
// open, whatever the mode: it is cheap.
class MissingIndexTest : public KeyCheckTest, public ::testing::WithParamInterface<KeyCheck> {};

TEST_P(MissingIndexTest, IsRebuiltInTheOpenOnTheFirstAndOnLaterOpens)
{
    manager().setKeyCheck(GetParam());
    makeFile(dataPath(), SomePeople);
    sql("DROP INDEX people_key_id");
    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    ASSERT_TRUE(spinUntil(checkDone));
    file().close();

    messages().clear();
    sql("DROP INDEX people_key_last_name");
    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name LIKE 'people_key_%';")),
              QStringLiteral("2\n"));
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)), SortedPeople);
}

INSTANTIATE_TEST_SUITE_P(Modes, MissingIndexTest, ::testing::Values(KeyCheck::InTheOpen, KeyCheck::InTheBackground),
                         [](const auto &info) {
                             return std::string(info.param == KeyCheck::InTheOpen ? "InTheOpen" : "InTheBackground");
                         });

TEST_F(KeyCheckTest, DamagedKeyOfAReadOnlyFileIsTheFatalEndAfterTheOpen)
{
    makeFile(dataPath(), SomePeople);
    damageLastNameIndex(dataPath());
    ASSERT_TRUE(QFile::setPermissions(dataPath(), ReadOnlyFile));

    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Access Denied")});
    ASSERT_TRUE(spinUntil(checkDone));
    ASSERT_EQ(messages().titles(), (QStringList{QStringLiteral("Access Denied"), QStringLiteral("Invalid Key"),
                                               QStringLiteral("Key was not built")}));
    EXPECT_TRUE(messages().last().text.startsWith(
        QLatin1String("Error: (attempt to write a readonly database) repairing key for people.")))
        << messages().last().text.toStdString();
    EXPECT_EQ(messages().last().kind, MessageKind::Fatal);
    EXPECT_EQ(messages().fatalEnds(), 1);
}

TEST_F(KeyCheckTest, ClosingBeforeTheVerdictDropsItAndTheNextOpenChecksAgain)
{
    makeFile(dataPath(), SomePeople);
    damageLastNameIndex(dataPath());
    ASSERT_TRUE(file().open());
    // Closed before the event loop ran: the check was interrupted, or its
    // report (already queued, perhaps) is dropped.
    file().close();
    EXPECT_FALSE(manager().isCheckingKeys());
    deliverQueued();
    EXPECT_EQ(messages().titles(), QStringList{});

    ASSERT_TRUE(file().open());
    EXPECT_TRUE(manager().isCheckingKeys());
    ASSERT_TRUE(spinUntil(checkDone));
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    EXPECT_EQ(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok\n"));
}

// A file whose full check takes a while (some tenths of a second).
void makeBigFile(const QString &path, int rows)
{
    PeopleLoader loader(path);
    ASSERT_TRUE(loader.isOpen()) << loader.errorText().toStdString();
    for (int id = 1; id <= rows; ++id) {
        const QString last = QStringLiteral("Name%1").arg(id * 7919 % rows, 6, 10, QLatin1Char('0'));
        ASSERT_TRUE(loader.add(PeopleRecord{id, QStringLiteral("First"), last, id % 2 ? QStringLiteral("F")
                                                                                     : QStringLiteral("M")}));
    }
    ASSERT_TRUE(loader.finish());
}

// Waits about `ms` milliseconds without running the event loop, so that a
// close lands at a given point of the check (not an assertion).
void busyWait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
    }
}

TEST_F(KeyCheckTest, CloseWhileTheCheckRunsIsClean)
{
    makeBigFile(dataPath(), 150000);
    for (int delayMs : {0, 1, 5, 20, 60, 150}) {
        SCOPED_TRACE(delayMs);
        ASSERT_TRUE(file().open());
        busyWait(delayMs);
        QElapsedTimer closing;
        closing.start();
        file().close();
        const qint64 closeMs = closing.elapsed();
        EXPECT_FALSE(manager().isCheckingKeys());
        deliverQueued();
        EXPECT_EQ(messages().titles(), QStringList{});
        RecordProperty("close_ms_after_" + std::to_string(delayMs), int(closeMs));
    }
    // The check still runs in full at the next open and finds the file sound.
    openFile();
    ASSERT_TRUE(spinUntil(checkDone));
    EXPECT_EQ(messages().titles(), QStringList{});
    file().close();
    openFile();
    EXPECT_FALSE(manager().isCheckingKeys());
}

TEST_F(KeyCheckTest, DestroyingTheFileManagerWhileTheCheckRunsIsClean)
{
    makeBigFile(dataPath(), 150000);
    for (int delayMs : {0, 5, 60}) {
        SCOPED_TRACE(delayMs);
        KeyedFileSettings settings = people_store::settings(dataPath());
        settings.keyCheck = KeyCheck::InTheBackground;
        auto manager = std::make_unique<FileManager>(settings);
        ASSERT_TRUE(manager->open());
        EXPECT_TRUE(manager->isCheckingKeys());
        busyWait(delayMs);
        manager.reset();   // never closed: the destructor stops the worker
    }
    deliverQueued();
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_F(KeyCheckTest, DestroyingTheFileManagerWithADamageReportQueuedIsClean)
{
    makeFile(dataPath(), SomePeople);
    damageLastNameIndex(dataPath());
    KeyedFileSettings settings = people_store::settings(dataPath());
    settings.keyCheck = KeyCheck::InTheBackground;
    auto manager = std::make_unique<FileManager>(settings);
    ASSERT_TRUE(manager->open());
    // Long enough for the worker to queue its report on this small file.
    busyWait(300);
    manager.reset();
    deliverQueued();
    EXPECT_EQ(messages().titles(), QStringList{});
}

} // namespace
} // namespace qm::test
