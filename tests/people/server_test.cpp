// What only a server has: another station holding a row under its lock, a
// server that stops under a running program, a role that may not create the
// table, connection strings with passwords, and the libpq layer's mapping
// of the server's error states.

#include "people_fixture.h"
#include "pg_cluster.h"

#include "people/pg_connection.h"
#include "people/pg_people_store.h"

#include <chrono>
#include <functional>

namespace qm::test {
namespace {

class ServerTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        ASSERT_EQ(clusterProblem(), QString());
        if (clusterConninfo().isEmpty())
            GTEST_SKIP() << "no PostgreSQL test cluster (run the tests through CTest)";
        m_database = std::make_unique<ScratchDatabase>();
        ASSERT_TRUE(m_database->isValid());
        file().useDatabase(m_database->conninfo());
    }
    void TearDown() override
    {
        PeopleTest::TearDown();
        file().setPath(dataPath());
        m_database.reset();
    }
    std::unique_ptr<ScratchDatabase> m_database;
};

TEST_F(ServerTest, RowHeldByAnotherStationIsNotReadAndNotChanged)
{
    openFile();
    const std::int64_t at = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    // The other station is in the middle of changing the row.
    pg::Connection station;
    ASSERT_TRUE(station.open(m_database->conninfo()));
    ASSERT_TRUE(station.exec("BEGIN").ok());
    ASSERT_TRUE(station.exec("SELECT * FROM people WHERE id = 1 FOR UPDATE").ok());

    EXPECT_EQ(file().fetch(at), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record not read")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("A record held by another station was encountered reading from the people file."));
    // Reading the list is never held up.
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), std::vector<int>{1});

    messages().clear();
    const PeopleRecord asRead = *file().read(at);
    file().buffer() = asRead;
    file().buffer().firstName = QStringLiteral("Augusta");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(file().change(at, asRead), FileResult::Failed);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Transaction cancelled")});
    EXPECT_TRUE(messages().last().text.startsWith(QStringLiteral("Error: (canceling statement due to lock timeout)")))
        << messages().last().text.toStdString();

    ASSERT_TRUE(station.exec("COMMIT").ok());
    messages().clear();
    EXPECT_EQ(file().change(at, asRead), FileResult::Ok);
    EXPECT_EQ(file().fetch(at), FileResult::Ok);
    EXPECT_EQ(file().buffer().firstName, QStringLiteral("Augusta"));
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_F(ServerTest, RoleThatMayNotCreateTheTableGetsAClearFatalMessage)
{
    for (const char *s : {"DROP ROLE IF EXISTS qm_guest", "CREATE ROLE qm_guest LOGIN",
                          "REVOKE CREATE ON SCHEMA public FROM PUBLIC"})
        ASSERT_TRUE(m_database->exec(s).ok());
    file().useDatabase(m_database->conninfoAs(QStringLiteral("qm_guest")));
    EXPECT_THROW(file().open(), FatalEnd);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("File Creation Error")});
    EXPECT_TRUE(messages().last().text.contains(
        QStringLiteral("the server has no people table and this role may not create it")))
        << messages().last().text.toStdString();
    EXPECT_EQ(file().useCount(), 0);
}

TEST_F(ServerTest, UnreachableServerIsAFatalAccessErrorWithoutThePassword)
{
    file().useDatabase(QStringLiteral("postgresql://someone:s3cret-word@/nodb?host=/nonexistent/socket/dir"));
    EXPECT_THROW(file().open(), FatalEnd);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("File Access Error")});
    EXPECT_FALSE(messages().last().text.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(file().describe().contains(QStringLiteral("s3cret")));
}

TEST_F(ServerTest, MissingKeyIsRebuiltAfterInvalidKey)
{
    openFile();
    add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    file().close();
    ASSERT_TRUE(m_database->exec("DROP INDEX people_key_last_name").ok());
    ASSERT_TRUE(file().open());
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Invalid Key")});
    EXPECT_TRUE(m_database->exec("SELECT 'people_key_last_name'::regclass").ok());
}

// The table records the collation version its last-name keys were made
// with. A station whose version differs says so once and only reads: every
// change is refused, as for a role that may only read; back at the same
// version it writes again.
TEST_F(ServerTest, KeysOfAnotherCollationVersionOpenReadOnlyWithOneMessage)
{
    openFile();
    const std::int64_t at = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    file().close();
    const QString ours = pg_people::keyVersion();
    EXPECT_EQ(m_database->exec("SELECT value FROM people_settings WHERE name = 'last_name_key_version'").text(0, 0), ours);
    ASSERT_TRUE(m_database->exec("UPDATE people_settings SET value = '1.2.3.4'").ok());

    ASSERT_TRUE(file().open());
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Access Denied")});
    EXPECT_TRUE(messages().last().text.contains(QStringLiteral("collation version 1.2.3.4")))
        << messages().last().text.toStdString();
    EXPECT_TRUE(messages().last().text.contains(QStringLiteral("version %1,").arg(ours)))
        << messages().last().text.toStdString();
    EXPECT_TRUE(file().isReadOnly());
    EXPECT_EQ(ids(select(PeopleOrder::KeyLastName)), std::vector<int>{1});

    struct Case {
        const char *what;
        std::function<FileResult()> run;
        std::vector<Answer> answers;
        QStringList titles;
        FileResult result;
    };
    const PeopleRecord asRead = *file().read(at);
    const Case cases[] = {
        {"numbering", [] { return file().reserveNextId(); }, {Answer::No}, {QStringLiteral("Auto Increment Error")},
         FileResult::Cancelled},
        {"insert",
         [] {
             file().buffer() = PeopleRecord{7, QStringLiteral("Bob"), QStringLiteral("Babbage"), QStringLiteral("M")};
             return file().insert();
         },
         {}, {QStringLiteral("Record Insert Error")}, FileResult::Failed},
        {"change",
         [&] {
             file().buffer() = asRead;
             file().buffer().firstName = QStringLiteral("Augusta");
             return file().change(at, asRead);
         },
         {}, {QStringLiteral("Record was not updated")}, FileResult::Failed},
        {"delete", [&] { return file().remove(at); }, {Answer::Yes, Answer::No},
         {QStringLiteral("Confirm Delete"), QStringLiteral("Record was not deleted"), QStringLiteral("Record Delete Error")},
         FileResult::Failed},
    };
    for (const Case &c : cases) {
        messages().clear();
        for (Answer a : c.answers)
            messages().answerNext(a);
        EXPECT_EQ(c.run(), c.result) << c.what;
        EXPECT_EQ(messages().titles(), c.titles) << c.what;
    }
    EXPECT_EQ(m_database->exec("SELECT count(*) || ' ' || max(first_name) FROM people").text(0, 0), QStringLiteral("1 Ada"));
    file().close();

    pg::Result back = m_database->owner().exec("UPDATE people_settings SET value = $1", {ours});
    ASSERT_TRUE(back.ok()) << back.errorText().toStdString();
    messages().clear();
    openFile();
    EXPECT_FALSE(file().isReadOnly());
    add(2, QStringLiteral("Bob"), QStringLiteral("Babbage"));
    EXPECT_EQ(messages().titles(), QStringList{});
    file().close();

    // A station that may not read the record cannot tell: it only reads too.
    for (const char *s : {"DROP ROLE IF EXISTS qm_desk", "CREATE ROLE qm_desk LOGIN",
                          "GRANT SELECT, INSERT, UPDATE, DELETE ON people TO qm_desk",
                          "GRANT USAGE ON SEQUENCE people_pos_seq TO qm_desk"})
        ASSERT_TRUE(m_database->exec(s).ok()) << s;
    file().useDatabase(m_database->conninfoAs(QStringLiteral("qm_desk")));
    ASSERT_TRUE(file().open());
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Access Denied")});
    EXPECT_TRUE(messages().last().text.contains(QStringLiteral("may not read people_settings")));
    EXPECT_TRUE(file().isReadOnly());
    file().close();
    ASSERT_TRUE(m_database->exec("GRANT SELECT ON people_settings TO qm_desk").ok());
    messages().clear();
    openFile();
    EXPECT_FALSE(file().isReadOnly());
}

// The server stops under the running program and comes back: the action
// under way fails with one message, the next one connects again, and an
// entry that could not be stored is still in the buffer.
class StoppedServerTest : public PeopleTest {};

TEST_F(StoppedServerTest, LostConnectionIsReportedOnceAndTheNextActionConnectsAgain)
{
    if (clusterConninfo().isEmpty())
        GTEST_SKIP() << "no PostgreSQL test cluster (run the tests through CTest)";
    PrivateCluster cluster;
    ASSERT_TRUE(cluster.isValid());
    file().useDatabase(cluster.conninfo());
    openFile();
    add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    file().buffer().lastName = QStringLiteral("Babbage");

    ASSERT_TRUE(cluster.halt());
    EXPECT_EQ(file().insert(), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Insert Error")});
    EXPECT_TRUE(messages().last().text.contains(QStringLiteral("server")))
        << messages().last().text.toStdString();
    EXPECT_EQ(file().buffer().lastName, QStringLiteral("Babbage"));

    messages().clear();
    PeopleCursor whileDown(select(PeopleOrder::KeyId));
    StoredPerson row;
    EXPECT_EQ(whileDown.next(row), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Record Retrieval Error")});

    ASSERT_TRUE(cluster.resume());
    messages().clear();
    EXPECT_EQ(file().insert(), FileResult::Ok);
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyId)), (QStringList{QStringLiteral("Lovelace"), QStringLiteral("Babbage")}));
    EXPECT_EQ(messages().titles(), QStringList{});
    file().close();
}

TEST(PgConnection, ServerErrorStatesMapToTheFileLayersKinds)
{
    const std::pair<const char *, DriverError> cases[] = {
        {"23505", DriverError::DuplicateKey}, {"55P03", DriverError::HeldByOther},
        {"40P01", DriverError::HeldByOther},  {"40001", DriverError::ChangedByOther},
        {"42501", DriverError::AccessDenied}, {"25006", DriverError::AccessDenied},
        {"28P01", DriverError::AccessDenied}, {"42P01", DriverError::NotFound},
        {"3D000", DriverError::NotFound},     {"22001", DriverError::Other},
        {"", DriverError::Other},
    };
    for (const auto &[state, kind] : cases)
        EXPECT_EQ(pg::driverErrorFromSqlState(state), kind) << state;
    EXPECT_TRUE(pg::isConnectionState("08006"));
    EXPECT_TRUE(pg::isConnectionState("57P01"));
    EXPECT_FALSE(pg::isConnectionState("23505"));
}

TEST(PgConnection, PasswordsNeverReachATextForPeople)
{
    struct Case {
        const char *conninfo;
        const char *text;
    };
    const Case cases[] = {
        {"postgresql://ann:pa%20ss@db.example/people", "failed for postgresql://ann:pa%20ss@db.example/people"},
        {"postgresql://ann:hunter2@db.example/people?sslmode=require", "password hunter2 was wrong"},
        {"host=db.example password='it''s me' dbname=people", "bad: password='it''s me' dbname=people"},
        {"host=db.example password=plain dbname=people", "host=db.example password=plain"},
        {"", "user postgresql://bob:secret@host/x"},
    };
    for (const Case &c : cases) {
        const QString out = pg::withoutPassword(QString::fromUtf8(c.text), QString::fromUtf8(c.conninfo));
        for (const char *secret : {"pa ss", "pa%20ss", "hunter2", "it''s me", "it's me", "plain", "secret"})
            EXPECT_FALSE(out.contains(QString::fromUtf8(secret))) << c.text << " -> " << out.toStdString();
        EXPECT_FALSE(pg::describeConninfo(QString::fromUtf8(c.conninfo)).contains(QStringLiteral("hunter2")));
    }
    EXPECT_EQ(pg::describeConninfo(QStringLiteral("postgresql://ann:hunter2@db.example/people")),
              QStringLiteral("PostgreSQL people on db.example"));
}

TEST(PgConnection, DatabaseNamesTellAServerFromAFile)
{
    const std::pair<const char *, bool> cases[] = {
        {"postgresql://host/db", true}, {"postgres://host/db", true}, {"postgresql:", true},
        {"host=/run/x dbname=p", true}, {"PEOPLE.sqlite", false},      {"/data/people.sqlite", false},
        {"my folder/PEOPLE.sqlite", false},
    };
    for (const auto &[name, server] : cases)
        EXPECT_EQ(pg::isServerName(QString::fromUtf8(name)), server) << name;
    EXPECT_EQ(pg::conninfoOf(QStringLiteral("postgresql:")), QString());
    EXPECT_EQ(pg::conninfoOf(QStringLiteral("postgresql://h/d?sslmode=verify-full")),
              QStringLiteral("postgresql://h/d?sslmode=verify-full"));
}

} // namespace
} // namespace qm::test
