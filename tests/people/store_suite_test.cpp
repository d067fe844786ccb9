// The people table's behaviour, run against both stores: the SQLite file and
// a table on a PostgreSQL server (a database of its own per test on the
// throwaway cluster of the test fixture). Every case expects the same
// results and the same messages from either store; the few cases that need
// a store-specific set-up (a role or a file that may only read, a row held
// by another station) make it through StoreUnderTest.

#include "people_fixture.h"
#include "pg_cluster.h"

#include "people/people_store.h"

#include <QFile>
#include <QProcess>

#include <chrono>
#include <set>

namespace qm::test {
namespace {

enum class Store { File, Server };

std::string storeName(const ::testing::TestParamInfo<Store> &info)
{
    return info.param == Store::File ? "File" : "Server";
}

class StoreTest : public PeopleTest, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        if (GetParam() == Store::Server) {
            ASSERT_EQ(clusterProblem(), QString());
            if (clusterConninfo().isEmpty())
                GTEST_SKIP() << "no PostgreSQL test cluster (run the tests through CTest)";
            m_database = std::make_unique<ScratchDatabase>();
            ASSERT_TRUE(m_database->isValid());
            file().useDatabase(m_database->conninfo());
        }
    }

    void TearDown() override
    {
        PeopleTest::TearDown();
        file().setPath(dataPath());
        m_database.reset();
    }

    bool onServer() const { return GetParam() == Store::Server; }

    // What another station names to reach the same table.
    QString database() const { return onServer() ? m_database->conninfo() : dataPath(); }

    // Another program's statement on the same table, as its owner.
    void other(const char *sqliteStatement, const char *serverStatement)
    {
        if (onServer()) {
            pg::Result r = m_database->exec(serverStatement);
            ASSERT_TRUE(r.ok()) << r.errorText().toStdString();
        } else {
            sql(sqliteStatement);
        }
    }

    // Lets the program in only to read: a file without write permission, a
    // role with SELECT alone.
    void readOnly()
    {
        if (onServer()) {
            // Made as the owner: the table exists before the reader comes.
            ASSERT_TRUE(file().open());
            file().close();
            for (const char *s : {"DROP ROLE IF EXISTS qm_reader", "CREATE ROLE qm_reader LOGIN",
                                  "GRANT SELECT ON people TO qm_reader"}) {
                pg::Result r = m_database->exec(s);
                ASSERT_TRUE(r.ok()) << r.errorText().toStdString();
            }
            file().useDatabase(m_database->conninfoAs(QStringLiteral("qm_reader")));
        } else {
            ASSERT_TRUE(file().open());
            file().close();
            ASSERT_TRUE(QFile::setPermissions(dataPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
    }

    std::unique_ptr<ScratchDatabase> m_database;
};

QProcess *startStation(QObject *parent, const QStringList &args)
{
    auto *station = new QProcess(parent);
    station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station->start(QStringLiteral(PEOPLE_STATION), args);
    return station;
}

TEST_P(StoreTest, EmptyStoreReadsNothingAndNumbersFromOne)
{
    openFile();
    EXPECT_EQ(file().count(), 0);
    EXPECT_TRUE(readAll(select(PeopleOrder::KeyLastName)).empty());
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 1);
    file().cancelPrimed();
    EXPECT_EQ(file().count(), 0);
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_P(StoreTest, NumberingFollowsTheLastIdentifierAndGivesAnAbandonedOneAgain)
{
    openFile();
    for (int id : {1, 2, 3, 4, 5, 6, 7})
        add(id, QStringLiteral("F"), QStringLiteral("L%1").arg(id));
    other("DELETE FROM people WHERE id BETWEEN 3 AND 6", "DELETE FROM people WHERE id BETWEEN 3 AND 6");
    std::int64_t reserved = 0;
    ASSERT_EQ(file().reserveNextId(&reserved), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 8);
    // The reservation is a stored row: another station numbers past it.
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{1, 2, 7, 8}));
    file().cancelPrimed();
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{1, 2, 7}));
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 8);
    file().buffer().lastName = QStringLiteral("Eighth");
    std::int64_t stored = 0;
    ASSERT_EQ(file().insert(&stored), FileResult::Ok);
    EXPECT_FALSE(file().hasReservedRow());
    EXPECT_EQ(file().read(stored)->lastName, QStringLiteral("Eighth"));
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_P(StoreTest, NumberingAfterALastIdentifierBelowOneStartsAtOne)
{
    openFile();
    add(-1, QStringLiteral("Other"), QStringLiteral("Program"));
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 1);
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{-1, 1}));
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_P(StoreTest, DuplicateIdentifierIsRefusedNamingTheKeyAndSameLastNamesAreStored)
{
    openFile();
    add(1, QStringLiteral("Ada"), QStringLiteral("Smith"));
    add(2, QStringLiteral("Bob"), QStringLiteral("Smith"));
    file().buffer() = PeopleRecord{1, QStringLiteral("Cy"), QStringLiteral("Jones"), QStringLiteral("M")};
    EXPECT_EQ(file().insert(), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Duplicate Key Error")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("Adding this record creates a duplicate entry for the key: PEO:KeyId"));
    EXPECT_EQ(lastNames(select(PeopleOrder::KeyLastName)), (QStringList{QStringLiteral("Smith"), QStringLiteral("Smith")}));
}

TEST_P(StoreTest, TooWideAFieldIsRefusedBeforeTheStore)
{
    openFile();
    file().buffer() = PeopleRecord{1, QString(31, QLatin1Char('x')), QStringLiteral("Long"), QStringLiteral("F")};
    EXPECT_EQ(file().insert(), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Record Insert Error")});
    EXPECT_EQ(file().count(), 0);
}

TEST_P(StoreTest, KeyOrdersInBothDirections)
{
    openFile();
    const QStringList names{QStringLiteral("smith"), QStringLiteral("Müller"), QStringLiteral("ADAMS"),
                            QStringLiteral("Smith"), QStringLiteral("adams"), QStringLiteral("Baker  ")};
    int id = 10;
    for (const QString &n : names)
        add(id--, QStringLiteral("F"), n);
    const QStringList byName = lastNames(select(PeopleOrder::KeyLastName));
    // Letter case never separates names; ties keep the order stored.
    EXPECT_EQ(byName, (QStringList{QStringLiteral("ADAMS"), QStringLiteral("adams"), QStringLiteral("Baker"),
                                   QStringLiteral("Müller"), QStringLiteral("smith"), QStringLiteral("Smith")}));
    QStringList backward = lastNames(select(PeopleOrder::KeyLastName, true));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, byName);
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ids(select(PeopleOrder::KeyId, true)), (std::vector<int>{10, 9, 8, 7, 6, 5}));
    EXPECT_EQ(ids(select(PeopleOrder::Record)), (std::vector<int>{10, 9, 8, 7, 6, 5}));
    EXPECT_EQ(ids(select(PeopleOrder::Record, true)), (std::vector<int>{5, 6, 7, 8, 9, 10}));
}

TEST_P(StoreTest, ChangeIsStoredAndAChangeByAnotherStationIsRefused)
{
    openFile();
    const std::int64_t at = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F"));
    const PeopleRecord asRead = *file().read(at);
    file().buffer() = asRead;
    file().buffer().firstName = QStringLiteral("Augusta");
    ASSERT_EQ(file().change(at, asRead), FileResult::Ok);
    EXPECT_EQ(file().read(at)->firstName, QStringLiteral("Augusta"));

    // Another station renames her while this one still shows the old row.
    const PeopleRecord shown = *file().read(at);
    QObject owner;
    QProcess *station = startStation(&owner, {QStringLiteral("rename"), database(), QStringLiteral("1"),
                                              QStringLiteral("Countess")});
    ASSERT_TRUE(station->waitForFinished(60000));
    ASSERT_EQ(station->exitCode(), 0);
    file().buffer() = shown;
    file().buffer().firstName = QStringLiteral("Mine");
    EXPECT_EQ(file().change(at, shown), FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Was Not Updated")});
    EXPECT_EQ(messages().last().text, QStringLiteral("This record was changed by another station."));
    EXPECT_EQ(file().buffer().firstName, QStringLiteral("Countess"));
    EXPECT_EQ(file().read(at)->firstName, QStringLiteral("Countess"));
}

TEST_P(StoreTest, DeleteAsksAndARowAlreadyGoneAsksAgain)
{
    openFile();
    const std::int64_t a = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    const std::int64_t b = add(2, QStringLiteral("Bob"), QStringLiteral("Babbage"));
    messages().answerNext(Answer::No);
    EXPECT_EQ(file().remove(a), FileResult::Cancelled);
    EXPECT_EQ(file().count(), 2);
    EXPECT_EQ(file().remove(a), FileResult::Ok);
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), std::vector<int>{2});

    other("DELETE FROM people WHERE id = 2", "DELETE FROM people WHERE id = 2");
    messages().clear();
    messages().answerNext(Answer::Yes);  // Confirm Delete
    messages().answerNext(Answer::No);   // Record Delete Error: give up
    EXPECT_EQ(file().remove(b), FileResult::Failed);
    EXPECT_EQ(messages().titles(), (QStringList{QStringLiteral("Confirm Delete"), QStringLiteral("Record was not deleted"),
                                                QStringLiteral("Record Delete Error")}));
}

TEST_P(StoreTest, StationsNumberingAtOnceNeverShareAnIdentifier)
{
    openFile();
    constexpr int PerStation = 60;
    QObject owner;
    QProcess *a = startStation(&owner, {QStringLiteral("number"), database(), QString::number(PerStation)});
    QProcess *b = startStation(&owner, {QStringLiteral("number"), database(), QString::number(PerStation)});
    for (int i = 0; i < PerStation; ++i) {
        ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
        file().buffer().lastName = QStringLiteral("Here");
        ASSERT_EQ(file().insert(), FileResult::Ok);
    }
    for (QProcess *p : {a, b}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const QString &title : messages().titles())
        EXPECT_EQ(title, QStringLiteral("Auto Increment Error"));
    const std::vector<int> stored = ids(select(PeopleOrder::KeyId));
    ASSERT_EQ(stored.size(), std::size_t(3 * PerStation));
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(stored[i], int(i + 1));
}

TEST_P(StoreTest, ReadOnlyStoreReadsButRefusesEveryChange)
{
    openFile();
    const std::int64_t at = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"));
    file().close();
    readOnly();
    messages().clear();
    ASSERT_TRUE(file().open());
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Access Denied")});
    EXPECT_EQ(messages().last().text, QStringLiteral("Could not get write access to people so trying read-only."));
    EXPECT_TRUE(file().isReadOnly());
    EXPECT_EQ(ids(select(PeopleOrder::KeyLastName)), std::vector<int>{1});
    EXPECT_EQ(file().fetch(at), FileResult::Ok);

    // Numbering fails three times, then asks.
    messages().clear();
    messages().answerNext(Answer::No);
    EXPECT_EQ(file().reserveNextId(), FileResult::Cancelled);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Auto Increment Error")});

    messages().clear();
    const PeopleRecord asRead = *file().read(at);
    file().buffer() = asRead;
    file().buffer().firstName = QStringLiteral("Augusta");
    EXPECT_EQ(file().change(at, asRead), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Record was not updated")});

    messages().clear();
    messages().answerNext(Answer::Yes);  // Confirm Delete
    messages().answerNext(Answer::No);   // Record Delete Error: give up
    EXPECT_EQ(file().remove(at), FileResult::Failed);
    EXPECT_EQ(messages().titles(), (QStringList{QStringLiteral("Confirm Delete"), QStringLiteral("Record was not deleted"),
                                                QStringLiteral("Record Delete Error")}));
    EXPECT_EQ(file().read(at)->firstName, QStringLiteral("Ada"));
}

TEST_P(StoreTest, ConditionsSelectAlike)
{
    openFile();
    add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F"));
    add(2, QStringLiteral("bob"), QStringLiteral("Babbage"), QStringLiteral("m"));
    add(3, QStringLiteral("Grace"), QStringLiteral("hopper"), QStringLiteral("F"));
    add(12, QStringLiteral("Alan"), QStringLiteral("Turing"), QStringLiteral("M"));
    using Op = PeopleCondition::Op;
    struct Case {
        PeopleCondition condition;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {{PeopleField::Gender, Op::Equal, QStringLiteral("m")}, {2, 12}},
        {{PeopleField::FirstName, Op::BeginsWith, QStringLiteral("a")}, {1, 12}},
        {{PeopleField::FirstName, Op::Contains, QStringLiteral("RAC")}, {3}},
        {{PeopleField::FirstName, Op::Greater, QStringLiteral("b")}, {2, 3}},
        {{PeopleField::Gender, Op::NotEqual, QStringLiteral("f ")}, {2, 12}},
        {{PeopleField::LastName, Op::BeginsWith, QStringLiteral("bab")}, {2}},
        {{PeopleField::LastName, Op::Contains, QStringLiteral("%")}, {}},
        {{PeopleField::LastName, Op::Contains, QStringLiteral("o_e")}, {}},
        {{PeopleField::LastName, Op::BeginsWith, QStringLiteral("")}, {1, 2, 3, 12}},
        {{PeopleField::LastName, Op::Equal, QStringLiteral("HOPPER ")}, {3}},
        {{PeopleField::LastName, Op::Less, QStringLiteral("l")}, {2, 3}},
        {{PeopleField::LastName, Op::GreaterEqual, QStringLiteral("lovelace")}, {1, 12}},
        {{PeopleField::LastName, Op::Contains, QStringLiteral("ppe")}, {3}},
        {{PeopleField::Id, Op::Greater, 2}, {3, 12}},
        {{PeopleField::Id, Op::NotEqual, QStringLiteral("3")}, {1, 2, 12}},
        {{PeopleField::Id, Op::BeginsWith, QStringLiteral("1")}, {1, 12}},
        {{PeopleField::Id, Op::Less, QStringLiteral("x")}, {1, 2, 3, 12}},
        {{PeopleField::Id, Op::Equal, QStringLiteral("x")}, {}},
    };
    for (const Case &c : cases) {
        PeopleSelection s = select(PeopleOrder::KeyId);
        s.conditions = {c.condition};
        EXPECT_EQ(ids(s), c.ids) << int(c.condition.field) << " " << int(c.condition.op) << " "
                                 << c.condition.value.toString().toStdString();
        EXPECT_EQ(file().count(s.conditions), std::int64_t(c.ids.size()));
    }
}

TEST_P(StoreTest, ReadingStartsAtAKeyOrAfterARow)
{
    openFile();
    std::vector<std::int64_t> at;
    for (const QString &n : {QStringLiteral("Cole"), QStringLiteral("Able"), QStringLiteral("Cole"), QStringLiteral("Dunn"),
                             QStringLiteral("Bell"), QStringLiteral("Cole")})
        at.push_back(add(int(at.size()) + 1, QStringLiteral("F"), n));
    struct Case {
        PeopleOrder order;
        bool backward;
        std::optional<QVariant> key;
        std::optional<int> afterRow;   // index into `at`
        std::vector<int> ids;
    };
    const Case cases[] = {
        {PeopleOrder::KeyLastName, false, QStringLiteral("c"), {}, {1, 3, 6, 4}},
        {PeopleOrder::KeyLastName, false, QStringLiteral("Cole"), 2, {6, 4}},
        {PeopleOrder::KeyLastName, false, {}, 0, {3, 6, 4}},
        {PeopleOrder::KeyLastName, true, QStringLiteral("Cole"), 2, {1, 5, 2}},
        {PeopleOrder::KeyLastName, true, QStringLiteral("C"), {}, {5, 2}},
        {PeopleOrder::KeyId, false, 3, {}, {3, 4, 5, 6}},
        {PeopleOrder::KeyId, false, {}, 3, {5, 6}},
        {PeopleOrder::KeyId, true, 3, {}, {3, 2, 1}},
        {PeopleOrder::Record, false, {}, 1, {3, 4, 5, 6}},
        {PeopleOrder::Record, true, {}, 3, {3, 2, 1}},
    };
    for (const Case &c : cases) {
        PeopleSelection s = select(c.order, c.backward);
        s.startKey = c.key;
        if (c.afterRow)
            s.startAfterPosition = at[std::size_t(*c.afterRow)];
        EXPECT_EQ(ids(s), c.ids) << int(c.order) << " " << c.backward << " "
                                 << (c.key ? c.key->toString().toStdString() : "-");
    }
}

TEST_P(StoreTest, LongReadsSpanManyPagesWithoutLosingARow)
{
    openFile();
    if (onServer()) {
        pg::Result r = m_database->exec(
            "INSERT INTO people (id, first_name, last_name, gender, last_name_key)"
            " SELECT n, 'F', 'N' || (n % 97), 'M', convert_to('N' || (n % 97), 'UTF8') FROM generate_series(1, 20000) n");
        ASSERT_TRUE(r.ok()) << r.errorText().toStdString();
    } else {
        sql("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 20000)"
            " INSERT INTO people (id, first_name, last_name, gender, last_name_key)"
            " SELECT n, 'F', 'N' || (n % 97), 'M', 'N' || (n % 97) FROM s");
    }
    for (PeopleOrder order : {PeopleOrder::Record, PeopleOrder::KeyId, PeopleOrder::KeyLastName}) {
        const std::vector<StoredPerson> rows = readAll(select(order));
        ASSERT_EQ(rows.size(), 20000u);
        std::set<int> seen;
        for (const StoredPerson &r : rows)
            seen.insert(r.record.id);
        EXPECT_EQ(seen.size(), 20000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Store::File, Store::Server), storeName);

} // namespace
} // namespace qm::test
