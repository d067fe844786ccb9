/*
 * Gives each test a data file in its own temporary folder, while the file object that reads and
 * writes it is shared by the whole program. SetUp therefore points that object at the new path and
 * clears its buffer, and TearDown closes it again. Tests reach the data either through the shared
 * object, by insert and cursor, or around it, by separate SQLite connections, the sqlite3 shell
 * and the raw bytes. The helpers that build or damage a file are meant to run before the shared
 * object opens it.
 */
#include "people_fixture.h"

#include "people/people_loader.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

namespace qm::test {

void PeopleTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ErrorManager::instance().reset();
    m_messages = std::make_unique<ScriptedPresenter>(fatalMode());
    // The shared object outlives the tests, so an open left over from one would still be on the
    // old path.
    ASSERT_EQ(file().useCount(), 0) << "a previous test left the file open";
    file().setPath(dataPath());
    file().buffer().clear();
}

void PeopleTest::TearDown()
{
    // Opens are counted, so a test that opened the file twice needs two closes.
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
    // insert() takes its row from the shared buffer, so whatever a test had put there is
    // overwritten.
    file().buffer() = PeopleRecord{id, first, last, gender};
    std::int64_t position = 0;
    EXPECT_EQ(file().insert(&position), FileResult::Ok) << last.toStdString();
    return position;
}

std::vector<StoredPerson> PeopleTest::readAll(const PeopleSelection &selection)
{
    // Row by row: a fetch of "everything" would reserve room for its count.
    PeopleCursor cursor(selection);
    std::vector<StoredPerson> rows;
    StoredPerson row;
    FileResult result;
    // The loop stops at anything but Ok. The check after it tells the real end from an error,
    // which would otherwise look like a shorter table.
    while ((result = cursor.next(row)) == FileResult::Ok)
        rows.push_back(row);
    EXPECT_EQ(result, FileResult::EndOfFile) << cursor.errorText().toStdString();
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
    // Waits up to five seconds for a lock, since a test may run this while other connections are
    // using the file.
    sqlite3_busy_timeout(db, 5000);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, statement, nullptr, nullptr, &error);
    // The text is copied before it is freed, and it is null when the statement succeeded.
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

QString PeopleTest::shell(const QString &statement) const
{
    QProcess sqlite;
    // Needs the sqlite3 program on the search path. Its output keeps the line end, so callers
    // compare with "ok\n".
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

const QStringList SomePeople{QStringLiteral("Smith"), QStringLiteral("Miller"), QStringLiteral("Adams"),
                             QStringLiteral("Young"), QStringLiteral("Baker")};

void makeFile(const QString &path, const QStringList &lastNames)
{
    PeopleLoader loader(path);
    ASSERT_TRUE(loader.isOpen()) << loader.errorText().toStdString();
    // Ids follow the order of the list: for SomePeople, Smith gets 1 and Baker 5.
    int id = 1;
    for (const QString &name : lastNames)
        ASSERT_TRUE(loader.add(PeopleRecord{id++, QStringLiteral("X"), name, QStringLiteral("M")}));
    ASSERT_TRUE(loader.finish());
}

namespace {
// The root page and page size of an index, read with a connection of our own.
std::pair<int, int> indexPage(const QString &path, const char *index)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name = ?",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, index, -1, SQLITE_STATIC);
    // Stays 0, 0 when there is no such index. The caller checks for a root above 0, as pages count
    // from 1.
    std::pair<int, int> result{0, 0};
    if (sqlite3_step(s) == SQLITE_ROW)
        result = {sqlite3_column_int(s, 0), sqlite3_column_int(s, 1)};
    sqlite3_finalize(s);
    sqlite3_close(db);
    return result;
}
} // namespace

void damageIndex(const QString &path, const char *index, const QByteArray &from, const QByteArray &to)
{
    // With equal lengths no byte after the name moves, so the rest of the page stays as it was.
    ASSERT_EQ(from.size(), to.size());
    const auto [root, pageSize] = indexPage(path, index);
    ASSERT_GT(root, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Page 1 starts at byte 0, so root page 5 with pages of 4096 bytes starts at 16384.
    const qsizetype start = qsizetype(root - 1) * pageSize;
    const qsizetype at = bytes.indexOf(from, start);
    // The search runs on to the end of the file, so a hit beyond the root page is refused. The
    // index must be small enough to keep its entries in that one page.
    ASSERT_TRUE(at >= start && at < start + pageSize) << index;
    bytes.replace(at, from.size(), to);
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void damageLastNameIndex(const QString &path)
{
    damageIndex(path, "people_key_last_name", "Miller", "Ziller");
}

} // namespace qm::test
