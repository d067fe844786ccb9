#include "people_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

namespace qm::test {

void PeopleTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ErrorManager::instance().reset();
    m_messages = std::make_unique<ScriptedPresenter>();
    ASSERT_EQ(file().useCount(), 0) << "a previous test left the file open";
    file().setPath(dataPath());
    file().buffer().clear();
}

void PeopleTest::TearDown()
{
    while (file().useCount() > 0)
        file().close();
    // Give the folder back its rights so that it can be removed.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QFile::exists(dataPath()))
        QFile::setPermissions(dataPath(), QFile::ReadOwner | QFile::WriteOwner);
    m_messages.reset();
    ErrorManager::instance().reset();
}

void PeopleTest::openFile()
{
    ASSERT_TRUE(file().open());
    ASSERT_EQ(messages().titles(), QStringList{});
}

std::int64_t PeopleTest::add(int id, const QString &first, const QString &last, const QString &gender)
{
    file().buffer() = PeopleRecord{id, first, last, gender};
    std::int64_t position = 0;
    EXPECT_EQ(file().insert(&position), FileResult::Ok) << last.toStdString();
    return position;
}

std::vector<StoredPerson> PeopleTest::readAll(const PeopleSelection &selection)
{
    PeopleCursor cursor(selection);
    std::vector<StoredPerson> rows;
    EXPECT_EQ(cursor.fetch(1'000'000, rows), FileResult::EndOfFile) << cursor.errorText().toStdString();
    return rows;
}

std::vector<int> PeopleTest::ids(const PeopleSelection &selection)
{
    std::vector<int> out;
    for (const StoredPerson &row : readAll(selection))
        out.push_back(row.record.id);
    return out;
}

QStringList PeopleTest::lastNames(const PeopleSelection &selection)
{
    QStringList out;
    for (const StoredPerson &row : readAll(selection))
        out << row.record.lastName;
    return out;
}

void PeopleTest::sql(const char *statement) const
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dataPath()).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, statement, nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

QString PeopleTest::shell(const QString &statement) const
{
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {dataPath(), statement});
    EXPECT_TRUE(sqlite.waitForFinished(30000));
    EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    return QString::fromUtf8(sqlite.readAllStandardOutput());
}

PeopleSelection select(PeopleOrder order, bool backward)
{
    PeopleSelection s;
    s.order = order;
    s.backward = backward;
    return s;
}

} // namespace qm::test
