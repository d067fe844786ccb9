// Changing, deleting and numbering rows, with the file manager's questions
// answered by the scripted presenter and failures made by the file itself
// (triggers and locks of another connection).

#include "people_fixture.h"

#include <sqlite3.h>

#include <QFile>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace qm::test {
namespace {

// Drives change, remove, reserveNextId, insert and fetch of the people file into refusals and
// failures, then checks the result code, the messages shown and the rows left behind. SetUp opens
// the file and adds two rows; m_pos keeps the position of the first, which is what change, remove
// and fetch take, not its identifier. Failures come from outside the file's own calls: rows
// altered through sql(), triggers that abort a statement, or a WriteLock held on a second
// connection. Answers are queued with answerNext before the call that asks, and titles are
// compared in the order shown, so an extra or missing message fails a test.
class EditTest : public PeopleTest {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the fixture's own preparation has to be
        // called here, before the file is opened.
        PeopleTest::SetUp();
        openFile();
        m_pos = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F"));
        add(2, QStringLiteral("Alan"), QStringLiteral("Turing"), QStringLiteral("M"));
    }
    std::int64_t m_pos = 0;
};

// Another connection holding the write lock, as another station would.
class WriteLock {
public:
    // The result of the open is not looked at; a connection that could not be made shows up as a
    // failed BEGIN in m_rc, which held() reports.
    explicit WriteLock(const QString &path)
    {
        sqlite3_open(QFile::encodeName(path).constData(), &m_db);
        // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until its first
        // statement, and the file under test could still write.
        m_rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~WriteLock()
    {
        // Nothing was written, so the rollback only ends the transaction and frees the lock before
        // the close. If BEGIN failed, this returns an error that is ignored.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    // Assert this before relying on the lock: without it the operations under test would simply
    // succeed.
    bool held() const { return m_rc == SQLITE_OK; }
private:
    sqlite3 *m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

TEST_F(EditTest, ChangeRewritesTheRow)
{
    // A copy taken before the buffer is edited. change() compares it with the stored row to find
    // out whether someone else wrote in between.
    const PeopleRecord asRead = *file().read(m_pos);
    file().buffer() = asRead;
    file().buffer().lastName = QStringLiteral("King");
    EXPECT_EQ(file().change(m_pos, asRead), FileResult::Ok);
    EXPECT_EQ(file().read(m_pos)->lastName, QStringLiteral("King"));
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)), (QStringList{QStringLiteral("King"), QStringLiteral("Turing")}));
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_F(EditTest, ChangeOfARowChangedSinceItWasReadIsRefusedAndRereads)
{
    const PeopleRecord asRead = *file().read(m_pos);
    // The stored first name is now Augusta while asRead still says Ada, so the comparison in
    // change() fails although the user edited only the last name.
    sql("UPDATE people SET first_name = 'Augusta' WHERE id = 1");
    file().buffer() = asRead;
    file().buffer().lastName = QStringLiteral("King");
    EXPECT_EQ(file().change(m_pos, asRead), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Was Not Updated")});
    EXPECT_EQ(messages().last().text, QStringLiteral("This record was changed by another station."));
    // The other station's values replace the entered ones.
    EXPECT_EQ(file().buffer(), (PeopleRecord{1, QStringLiteral("Augusta"), QStringLiteral("Lovelace"), QStringLiteral("F")}));
    EXPECT_EQ(file().read(m_pos)->lastName, QStringLiteral("Lovelace"));
}

TEST_F(EditTest, ChangeOfARowRemovedSinceItWasReadIsRefused)
{
    const PeopleRecord asRead = *file().read(m_pos);
    sql("DELETE FROM people WHERE id = 1");
    file().buffer() = asRead;
    // A vanished row is refused under the same title as a row changed elsewhere; the title alone
    // does not tell the two apart.
    EXPECT_EQ(file().change(m_pos, asRead), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Record Was Not Updated")});
    // Only Turing is left: the refused change did not store the removed row again.
    EXPECT_EQ(file().count(), 1);
}

TEST_F(EditTest, ChangeThatTheStoreRefusesReportsItsError)
{
    const PeopleRecord asRead = *file().read(m_pos);
    file().buffer() = asRead;
    file().buffer().id = 2;  // already taken
    EXPECT_EQ(file().change(m_pos, asRead), FileResult::Failed);
    // This title differs from the one for a row changed elsewhere only in its capitals: "Record
    // was not updated" means the store reported an error, "Record Was Not Updated" that the row no
    // longer matches asRead.
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record was not updated")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("An error (UNIQUE constraint failed: people.id) was experienced when making changes to the people file."));
    EXPECT_EQ(*file().read(m_pos), asRead);
}

TEST_F(EditTest, ChangeAndDeleteGiveUpWhenAnotherStationHoldsTheFile)
{
    const PeopleRecord asRead = *file().read(m_pos);
    // Held until the end of the test, so the change, the removal and the last read all run against
    // a locked file.
    WriteLock lock(dataPath());
    ASSERT_TRUE(lock.held());
    file().buffer() = asRead;
    file().buffer().firstName = QStringLiteral("Locked");
    EXPECT_EQ(file().change(m_pos, asRead), FileResult::Failed);
    EXPECT_EQ(file().remove(m_pos), FileResult::Failed);
    // The first title belongs to change(), which asks nothing. remove() puts its question before
    // it starts the transaction, so Confirm Delete comes up even though the delete cannot go
    // ahead.
    ASSERT_EQ(messages().titles(), (QStringList{QStringLiteral("Transaction cancelled"), QStringLiteral("Confirm Delete"),
                                               QStringLiteral("Transaction cancelled")}));
    EXPECT_EQ(messages().last().text,
              QStringLiteral("Error: (database is locked) attempting to frame the transaction on people."));
    // Reading works while the other connection holds the write lock, because in WAL mode a writer
    // does not shut out readers.
    EXPECT_EQ(file().read(m_pos)->firstName, QStringLiteral("Ada"));
}

TEST_F(EditTest, DeleteAsksFirstAndNoKeepsTheRow)
{
    messages().answerNext(Answer::No);
    // Declining is Cancelled, not Failed, so a caller can tell the user's No from an error.
    EXPECT_EQ(file().remove(m_pos), FileResult::Cancelled);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Confirm Delete")});
    EXPECT_EQ(messages().last().text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    EXPECT_EQ(messages().last().kind, MessageKind::Question);
    EXPECT_TRUE(file().read(m_pos).has_value());

    messages().answerNext(Answer::Yes);
    EXPECT_EQ(file().remove(m_pos), FileResult::Ok);
    EXPECT_FALSE(file().read(m_pos).has_value());
    EXPECT_EQ(file().buffer().lastName, QStringLiteral("Lovelace"));  // reread before the delete
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), std::vector<int>{2});
}

// Shows each message after running a step of the test inside it, as a
// message box runs the event loop while it is up.
class PresenterWithStep : public MessagePresenter {
public:
    PresenterWithStep(MessagePresenter &next, std::function<void()> step) : m_next(next), m_step(std::move(step)) {}
    // The step runs to its end before the message is passed on, and once per message. An operation
    // that shows two messages would run it twice.
    Answer present(const QString &title, const QString &text, MessageKind kind) override
    {
        m_step();
        return m_next.present(title, text, kind);
    }

private:
    // Held by reference: the wrapped presenter has to outlive this one.
    MessagePresenter &m_next;
    std::function<void()> m_step;
};

// The file's operations hold its lock while their messages are up. That
// lock is recursive and only the window's thread takes it: readers on other
// threads (the export's, the browse's rebuild) use their own connections
// and never wait for a box, and the window's thread may come back to the
// file from the box's event loop.
TEST_F(EditTest, AQuestionShownUnderTheFilesLockBlocksNoReader)
{
    bool readerFinished = false;
    std::vector<int> readByAnotherThread;
    // No count can be -1, so this value left at the end means the step never got as far as
    // counting.
    std::int64_t countedFromTheBox = -1;
    PresenterWithStep presenter(messages(), [&] {
        std::packaged_task<std::vector<int>()> read([] { return ids(select(PeopleOrder::KeyId)); });
        // Taken before the task is moved into the thread, since a moved-from task has no future to
        // give.
        std::future<std::vector<int>> result = read.get_future();
        std::thread(std::move(read)).detach();   // left behind, blocked, only if the lock stopped it
        readerFinished = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // get() would wait without limit for a blocked reader; it is called only once the result
        // is known to be there.
        if (readerFinished)
            readByAnotherThread = result.get();
        // Runs on the thread that is inside remove(), so it enters the file's lock a second time.
        // A lock that is not recursive would hang here.
        countedFromTheBox = file().count();
    });
    // The presenter is a local object whose step refers to other locals. It has to be swapped out
    // again before the test returns, so no ASSERT, which could return early, stands between the
    // two setPresenter calls.
    ErrorManager::instance().setPresenter(&presenter);
    messages().answerNext(Answer::No);
    const FileResult result = file().remove(m_pos);
    ErrorManager::instance().setPresenter(&messages());

    EXPECT_EQ(result, FileResult::Cancelled);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Confirm Delete")});
    EXPECT_TRUE(readerFinished);
    EXPECT_EQ(readByAnotherThread, (std::vector<int>{1, 2}));
    EXPECT_EQ(countedFromTheBox, 2);
}

TEST_F(EditTest, FailedDeleteReportsAndAsksToTryAgain)
{
    // RAISE(ABORT) undoes the statement but leaves the transaction open, so remove() itself has to
    // roll back before the file can be written again.
    sql("CREATE TRIGGER keep_people BEFORE DELETE ON people BEGIN SELECT RAISE(ABORT, 'deleting is switched off'); END");
    messages().answerNext(Answer::Yes);  // Confirm Delete
    messages().answerNext(Answer::Yes);  // try again
    messages().answerNext(Answer::No);   // give up
    // Five messages use up three answers: the two "Record was not deleted" notices take none. Yes
    // confirms, the first try fails, Yes tries again, the second try fails, No ends it.
    EXPECT_EQ(file().remove(m_pos), FileResult::Failed);
    const QStringList expected{QStringLiteral("Confirm Delete"), QStringLiteral("Record was not deleted"),
                               QStringLiteral("Record Delete Error"), QStringLiteral("Record was not deleted"),
                               QStringLiteral("Record Delete Error")};
    ASSERT_EQ(messages().titles(), expected);
    EXPECT_EQ(messages().messages()[1].text,
              QStringLiteral("An error (deleting is switched off) was experienced when deleting a record from the people file."));
    EXPECT_EQ(messages().last().text,
              QStringLiteral("An error was experienced deleting this record. Do you want to try to delete it again?"));
    EXPECT_TRUE(file().read(m_pos).has_value());
    // The transaction was rolled back: the file takes writes again.
    add(3, QStringLiteral("Still"), QStringLiteral("Writable"));
}

TEST_F(EditTest, NumberingThatCannotStoreAsksAfterThreeAttempts)
{
    sql("CREATE TRIGGER no_new_people BEFORE INSERT ON people BEGIN SELECT RAISE(ABORT, 'storing is switched off'); END");
    messages().answerNext(Answer::Yes);  // three more attempts
    messages().answerNext(Answer::No);   // abandon
    // Three attempts fail, the question comes up, Yes allows three more, and the second question
    // gets No. That makes two titles, and a result of Cancelled rather than Failed.
    EXPECT_EQ(file().reserveNextId(), FileResult::Cancelled);
    ASSERT_EQ(messages().titles(), (QStringList{QStringLiteral("Auto Increment Error"), QStringLiteral("Auto Increment Error")}));
    EXPECT_EQ(messages().last().kind, MessageKind::Question);
    EXPECT_EQ(messages().last().text,
              QStringLiteral("Attempts to automatically number this record have failed.\nFile: people\n"
                             "Error: storing is switched off.\nTry Again?"));
    EXPECT_FALSE(file().hasReservedRow());
    EXPECT_EQ(file().count(), 2);
}

TEST_F(EditTest, NumberingStopsAtTheLargestIdentifier)
{
    // The largest value of a 32-bit int; one more would overflow, so no number follows it.
    add(2147483647, QStringLiteral("Last"), QStringLiteral("Possible"));
    messages().answerNext(Answer::No);
    EXPECT_EQ(file().reserveNextId(), FileResult::Cancelled);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Auto Increment Error")});
    EXPECT_TRUE(messages().last().text.contains(QLatin1String("2147483647")));
    // The two rows from SetUp and the one above: no row was stored under a wrapped number.
    EXPECT_EQ(file().count(), 3);
}

// Another program may have stored identifiers below 1; numbering then
// starts at 1 and never stores a row numbered 0.
class NumberingBelowOneTest : public EditTest, public ::testing::WithParamInterface<int> {};

TEST_P(NumberingBelowOneTest, StartsAtOne)
{
    sql("DELETE FROM people");
    // Goes round the file's own storing, so the uppercase key column has to be filled by hand.
    sql(QByteArray("INSERT INTO people (id, last_name, last_name_key) VALUES (" + QByteArray::number(GetParam())
                   + ", 'Program', 'PROGRAM')")
            .constData());
    std::int64_t position = 0;
    ASSERT_EQ(file().reserveNextId(&position), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 1);
    EXPECT_EQ(file().read(position)->id, 1);
    // The row reserved as 1 is already stored, so the next number follows it without an insert in
    // between.
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 2);
    // With the parameter 0 the row inserted above is itself numbered 0 and counts as the one; with
    // the others no such row may appear.
    EXPECT_EQ(shell(QStringLiteral("SELECT count(*) FROM people WHERE id = 0;")),
              GetParam() == 0 ? QStringLiteral("1\n") : QStringLiteral("0\n"));
    EXPECT_EQ(messages().titles(), QStringList{});
}

// One above the highest identifier would be 0 for -1, which must be skipped, 1 for 0, and still
// negative for the smallest int. That one is written as a subtraction because 2147483648 does not
// fit an int.
INSTANTIATE_TEST_SUITE_P(LastIds, NumberingBelowOneTest, ::testing::Values(-1, 0, -2147483647 - 1));

TEST_F(EditTest, InsertThatTheStoreRefusesShowsTheInsertError)
{
    sql("CREATE TRIGGER no_new_people BEFORE INSERT ON people BEGIN SELECT RAISE(ABORT, 'storing is switched off'); END");
    // With an identifier already given, insert() has no numbering to do, so the refusal appears as
    // an insert error and not as an Auto Increment question.
    file().buffer() = PeopleRecord{9, QStringLiteral("New"), QStringLiteral("One"), QStringLiteral("M")};
    EXPECT_EQ(file().insert(), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Insert Error")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("An error was experienced during the creation of a record.\nFile: people\nError: storing is switched off."));
}

TEST_F(EditTest, FetchByPositionFillsTheBufferAndReportsAMissingRow)
{
    ASSERT_EQ(file().fetch(m_pos), FileResult::Ok);
    EXPECT_EQ(file().buffer().firstName, QStringLiteral("Ada"));
    // Unlike read(), which returns an empty value for a missing row, fetch() also shows a message.
    EXPECT_EQ(file().fetch(9999), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Retrieval Error")});
    EXPECT_TRUE(messages().last().text.startsWith(QLatin1String("Error: (no record at this position) attempting")));
}

} // namespace
} // namespace qm::test
