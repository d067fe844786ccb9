// Two stations on one file: a second process numbers and changes rows while
// this one works on the same file.

#include "people_fixture.h"

#include <QProcess>

#include <set>

namespace qm::test {
namespace {

using StationTest = PeopleTest;

QProcess *startStation(QObject *parent, const QStringList &args)
{
    auto *station = new QProcess(parent);
    station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station->start(QStringLiteral(PEOPLE_STATION), args);
    return station;
}

TEST_F(StationTest, StationsNumberingAtOnceNeverShareAnIdentifier)
{
    openFile();
    constexpr int PerStation = 150;
    QObject owner;
    QProcess *a = startStation(&owner, {QStringLiteral("number"), dataPath(), QString::number(PerStation)});
    QProcess *b = startStation(&owner, {QStringLiteral("number"), dataPath(), QString::number(PerStation)});
    ASSERT_TRUE(a->waitForStarted());
    ASSERT_TRUE(b->waitForStarted());
    // This process is the third station.
    for (int i = 0; i < PerStation; ++i) {
        ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
        file().buffer().lastName = QStringLiteral("Here");
        ASSERT_EQ(file().insert(), FileResult::Ok);
    }
    for (QProcess *p : {a, b}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    // Collisions are retried; only a run of three lost races asks.
    for (const QString &title : messages().titles())
        EXPECT_EQ(title, QStringLiteral("Auto Increment Error"));

    const std::vector<int> stored = ids(select(PeopleOrder::KeyId));
    ASSERT_EQ(stored.size(), std::size_t(3 * PerStation));
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(stored[i], int(i + 1));
    EXPECT_FALSE(file().hasReservedRow());
    // No reservation row was left blank by any station.
    PeopleSelection blank = select(PeopleOrder::KeyId);
    blank.conditions = {{PeopleField::LastName, PeopleCondition::Op::Equal, QString()}};
    EXPECT_TRUE(readAll(blank).empty());
}

TEST_F(StationTest, ChangeOfARowAnotherStationChangedIsRefused)
{
    openFile();
    const std::int64_t pos = add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F"));
    const PeopleRecord asRead = *file().read(pos);

    QObject owner;
    QProcess *other = startStation(&owner, {QStringLiteral("rename"), dataPath(), QStringLiteral("1"), QStringLiteral("Augusta")});
    ASSERT_TRUE(other->waitForFinished(30000));
    ASSERT_EQ(other->exitCode(), 0);

    file().buffer() = asRead;
    file().buffer().lastName = QStringLiteral("King");
    EXPECT_EQ(file().change(pos, asRead), FileResult::Failed);
    EXPECT_EQ(messages().titles(), QStringList{QStringLiteral("Record Was Not Updated")});
    EXPECT_EQ(file().buffer().firstName, QStringLiteral("Augusta"));
    EXPECT_EQ(file().buffer().lastName, QStringLiteral("Lovelace"));

    // Against the row as it is now, the change goes through.
    const PeopleRecord current = file().buffer();
    file().buffer().lastName = QStringLiteral("King");
    EXPECT_EQ(file().change(pos, current), FileResult::Ok);
    EXPECT_EQ(shell(QStringLiteral("SELECT first_name || ' ' || last_name FROM people;")), QStringLiteral("Augusta King\n"));
}

} // namespace
} // namespace qm::test
