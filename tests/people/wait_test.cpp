// Waiting for another station's lock on the application's thread: the wait
// passes in slices with the event loop running, so a timer goes on ticking
// and is the one that tells the other station to let go; a wait the user
// gives up ends the operation.

#include "people_fixture.h"

#include "framework/core/lock_wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <thread>

namespace qm::test {
namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "people_wait_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Another station in a process of its own: the sqlite3 shell, holding the
// file's lock from its start until it is told to let go, which it hears
// only through this program's event loop.
class Station {
public:
    Station(const QString &path, const QByteArray &take)
    {
        m_shell.start(QStringLiteral("sqlite3"), {path});
        m_ready = m_shell.waitForStarted(10000);
        m_shell.write(take + "\n.print held\n");
        while (m_ready && !m_output.contains("held") && m_shell.waitForReadyRead(10000))
            m_output += m_shell.readAllStandardOutput();
        m_ready = m_ready && m_output.contains("held") && m_shell.readAllStandardError().isEmpty();
    }
    ~Station()
    {
        letGo();
        m_shell.waitForFinished(10000);
    }
    bool holds() const { return m_ready; }
    // Queues the release; the shell ends and its locks go with it.
    void letGo()
    {
        if (m_shell.state() == QProcess::Running && !m_released) {
            m_released = true;
            m_shell.write("COMMIT;\n.quit\n");
        }
    }

private:
    QProcess m_shell;
    QByteArray m_output;
    bool m_ready = false;
    bool m_released = false;
};

const QByteArray WriteLock = "BEGIN IMMEDIATE;";
const QByteArray WholeFile = "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;";

class WaitTest : public PeopleTest {
protected:
    void SetUp() override
    {
        ensureApplication();
        PeopleTest::SetUp();
        m_previous = setLockWaiter(&m_waiter);
    }
    void TearDown() override
    {
        setLockWaiter(m_previous);
        PeopleTest::TearDown();
    }

    // Runs `call` while a timer ticks every 10 ms; at tick `atTick` the timer
    // runs `then`. Returns the number of ticks seen while `call` ran.
    int whileTicking(const std::function<void()> &call, int atTick, const std::function<void()> &then)
    {
        int ticks = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (++ticks == atTick)
                then();
        });
        timer.start();
        call();
        timer.stop();
        return ticks;
    }

    EventLoopWaiter m_waiter;
    LockWaiter *m_previous = nullptr;
};

// One file operation that finds the file held by the station.
struct WaitCase {
    const char *name;
    QByteArray lock;
    // Runs the operation on the open file (rows 1 and 2 stored, the first at
    // `position`); returns its result.
    std::function<FileResult(WaitTest &, std::int64_t position)> operation;
    FileResult whenReleased;             // the station lets go during the wait
    FileResult whenGivenUp;              // the user gives the wait up
    QStringList messagesWhenGivenUp;
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.name;
}

PeopleRecord changed(const PeopleRecord &record)
{
    PeopleRecord out = record;
    out.firstName = QStringLiteral("Changed");
    return out;
}

const WaitCase WaitCases[] = {
    {"Prime", WriteLock,
     [](WaitTest &, std::int64_t) { return PeopleFile::shared().reserveNextId(); },
     FileResult::Ok, FileResult::Cancelled, {}},
    {"Change", WriteLock,
     [](WaitTest &, std::int64_t position) {
         PeopleFile &file = PeopleFile::shared();
         const PeopleRecord asRead = *file.read(position);
         file.buffer() = changed(asRead);
         return file.change(position, asRead);
     },
     FileResult::Ok, FileResult::Failed, {QStringLiteral("Transaction cancelled")}},
    {"Delete", WriteLock,
     [](WaitTest &, std::int64_t position) { return PeopleFile::shared().remove(position); },
     FileResult::Ok, FileResult::Failed, {QStringLiteral("Confirm Delete"), QStringLiteral("Transaction cancelled")}},
    {"InsertOfAReservedRow", WriteLock,
     [](WaitTest &, std::int64_t) {
         PeopleFile::shared().buffer().lastName = QStringLiteral("Reserved");
         return PeopleFile::shared().insert();
     },
     FileResult::Ok, FileResult::Failed, {QStringLiteral("Record Insert Error")}},
};

class WaitCaseTest : public WaitTest, public ::testing::WithParamInterface<WaitCase> {
protected:
    void SetUp() override
    {
        WaitTest::SetUp();
        openFile();
        m_position = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F"));
        add(2, QStringLiteral("Alan"), QStringLiteral("Turing"), QStringLiteral("M"));
        if (std::string(GetParam().name) == "InsertOfAReservedRow") {
            ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
        }
    }
    std::int64_t m_position = 0;
};

TEST_P(WaitCaseTest, EventLoopRunsWhileTheStationHoldsTheFileAndItsReleaseEndsTheWait)
{
    Station station(dataPath(), GetParam().lock);
    ASSERT_TRUE(station.holds());
    messages().answerNext(Answer::Yes);   // "Confirm Delete"
    FileResult result = FileResult::Failed;
    const int releasedAt = 30;
    const int ticks = whileTicking([&] { result = GetParam().operation(*this, m_position); }, releasedAt,
                                   [&] { station.letGo(); });
    EXPECT_EQ(result, GetParam().whenReleased);
    // Only a running event loop delivers the timer's release to the station.
    EXPECT_GE(ticks, releasedAt);
    EXPECT_GT(m_waiter.slicesPassed(), 0);
    const QStringList expected = GetParam().messagesWhenGivenUp.contains(QStringLiteral("Confirm Delete"))
                                     ? QStringList{QStringLiteral("Confirm Delete")}
                                     : QStringList{};
    EXPECT_EQ(messages().titles(), expected);
}

TEST_P(WaitCaseTest, WaitTheUserGivesUpEndsTheOperationWhileTheStationStillHoldsTheFile)
{
    Station station(dataPath(), GetParam().lock);
    ASSERT_TRUE(station.holds());
    messages().answerNext(Answer::Yes);   // "Confirm Delete"
    FileResult result = FileResult::Ok;
    const std::int64_t before = file().count();
    whileTicking([&] { result = GetParam().operation(*this, m_position); }, 5, [&] { m_waiter.cancel(); });
    EXPECT_EQ(result, GetParam().whenGivenUp);
    EXPECT_EQ(messages().titles(), GetParam().messagesWhenGivenUp);
    // Nothing of the operation reached the file.
    station.letGo();
    EXPECT_EQ(file().count(), before);
    EXPECT_EQ(*file().read(m_position), (PeopleRecord{1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F")}));
}

INSTANTIATE_TEST_SUITE_P(Operations, WaitCaseTest, ::testing::ValuesIn(WaitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WaitTest, FirstOpenWaitsWithTheEventLoopRunning)
{
    makeFile(dataPath(), SomePeople);
    Station station(dataPath(), WholeFile);
    ASSERT_TRUE(station.holds());
    bool opened = false;
    const int releasedAt = 30;
    const int ticks = whileTicking([&] { opened = file().open(); }, releasedAt, [&] { station.letGo(); });
    ASSERT_TRUE(opened);
    EXPECT_GE(ticks, releasedAt);
    EXPECT_EQ(messages().titles(), QStringList{});
    EXPECT_FALSE(file().isReadOnly());
    EXPECT_EQ(file().count(), 5);
}

TEST_F(WaitTest, WorkerThreadsWaitWithoutTheWaiter)
{
    ensureApplication();
    EXPECT_EQ(lockWaiterHere(), &m_waiter);
    LockWaiter *onWorker = &m_waiter;
    std::thread worker([&] { onWorker = lockWaiterHere(); });
    worker.join();
    EXPECT_EQ(onWorker, nullptr);
}

} // namespace
} // namespace qm::test
