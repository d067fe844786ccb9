/*
 * Copies the people rows from one place to another, each either a SQLite file or a PostgreSQL
 * table, in record order. A source pushes its rows into a sink; a target takes them through
 * begin(), add() and commit(). copy() joins the two and runs the writes in one transaction of the
 * target, so a copy that fails before the commit is rolled back. Stored positions are not carried
 * over: the target gives new ones in the order of arrival. Errors come back as text in the
 * outcome, with passwords removed as the last step.
 */
#include "people/people_copy.h"

#include "people/people.h"
#include "people/people_store.h"
#include "people/pg_connection.h"
#include "people/pg_last_name_index.h"
#include "people/pg_people_store.h"
#include "framework/core/file_manager.h"

#include <QFileInfo>

#include <functional>
#include <sqlite3.h>

namespace qm {

namespace {

using RowSink = std::function<bool(const PeopleRecord &)>;

// Every row of a SQLite file in record order. The source is opened before
// the target is touched, so that a copy from nowhere changes nothing.
class FileSource {
public:
    explicit FileSource(QString path) : m_path(std::move(path)) {}
    bool open(QString *error)
    {
        // Tested apart from the open, so that a mistyped path gets a message of its own.
        if (!QFileInfo::exists(m_path)) {
            *error = QStringLiteral("there is no people file %1").arg(m_path);
            return false;
        }
        if (m_db.open(m_path, SqliteConnection::Mode::ReadOnly) != SQLITE_OK) {
            *error = QStringLiteral("%1 could not be opened: %2").arg(m_path, m_db.errorText());
            return false;
        }
        return true;
    }
    bool read(const RowSink &sink, QString *error) { return readFile(m_db, m_path, sink, error); }

private:
    static bool readFile(SqliteConnection &db, const QString &path, const RowSink &sink, QString *error);
    QString m_path;
    SqliteConnection m_db;
};

bool FileSource::readFile(SqliteConnection &db, const QString &path, const RowSink &sink, QString *error)
{
    // The columns stand in the order in which readRow() takes them.
    SqlStatement s = db.prepare("SELECT pos, id, first_name, last_name, gender FROM people ORDER BY pos");
    int rc = s.isValid() ? s.step() : s.prepareCode();
    for (; rc == SQLITE_ROW; rc = s.step()) {
        StoredPerson row;
        people_store::readRow(s, row);
        // The sink's refusal is a write error, and copy() holds its text; *error stays untouched
        // so that the two can be told apart.
        if (!sink(row.record))
            return false;
    }
    // The loop ends on any code other than SQLITE_ROW. Only SQLITE_DONE means that the rows ran
    // out; an error halfway must not pass for a shorter file.
    if (rc != SQLITE_DONE) {
        *error = QStringLiteral("%1 could not be read: %2").arg(path, db.errorText());
        return false;
    }
    return true;
}

// Every row of the server's table in record order, in one snapshot, a page
// at a time along the stored position.
class ServerSource {
public:
    explicit ServerSource(QString conninfo) : m_conninfo(std::move(conninfo)) {}
    bool open(QString *error)
    {
        if (m_db.open(m_conninfo))
            return true;
        *error = m_db.errorText();
        return false;
    }
    bool read(const RowSink &sink, QString *error) { return readServer(m_db, sink, error); }

private:
    static bool readServer(pg::Connection &db, const RowSink &sink, QString *error);
    QString m_conninfo;
    pg::Connection m_db;
};

bool ServerSource::readServer(pg::Connection &db, const RowSink &sink, QString *error)
{
    // Repeatable read gives all pages the same snapshot. Without it, changes made by others
    // between two pages would mix into the copy.
    pg::Result r = db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // The first page starts above 0, so the paging relies on stored positions of 1 and up.
    std::int64_t after = 0;
    while (r.ok()) {
        r = db.exec("SELECT pos, id, first_name, last_name, gender FROM people WHERE pos > $1 ORDER BY pos LIMIT 10000",
                    {after});
        if (!r.ok())
            break;
        for (int i = 0; i < r.rows(); ++i) {
            const PeopleRecord record{static_cast<std::int32_t>(r.integer(i, 1)), r.text(i, 2), r.text(i, 3), r.text(i, 4)};
            if (!sink(record))
                return false;
            after = r.integer(i, 0);
        }
        // A short page is the last one: 25000 rows come as 10000, 10000 and 5000. Exactly 10000
        // rows need a second, empty page to end the loop.
        if (r.rows() < 10000)
            return true;
    }
    *error = r.errorText();
    return false;
}

// Writes into a SQLite file, created with the program's schema when missing.
class FileTarget {
public:
    explicit FileTarget(const QString &path) : m_file(people_store::settings(path)) {}
    // Undoes what begin() started when commit() did not succeed. The rollback has to run before
    // the file is closed.
    ~FileTarget()
    {
        if (m_inTransaction)
            m_file.connection().exec("ROLLBACK");
        if (m_opened)
            m_file.close();
    }

    bool begin(bool replace, QString *error)
    {
        if (!(m_opened = m_file.open())) {
            *error = QStringLiteral("%1 could not be opened").arg(m_file.path());
            return false;
        }
        SqliteConnection &db = m_file.connection();
        db.setBusyTimeout(10000);
        // BEGIN IMMEDIATE takes the write lock now, not at the first insert, so the test for
        // existing rows below still holds at the commit. A file locked by others is waited for up
        // to the 10 seconds set above.
        if (db.isReadOnly() || db.exec("BEGIN IMMEDIATE") != SQLITE_OK) {
            *error = QStringLiteral("%1 cannot be written: %2").arg(m_file.path(), db.errorText());
            return false;
        }
        m_inTransaction = true;
        SqlStatement any = db.prepare("SELECT 1 FROM people LIMIT 1");
        // Only SQLITE_DONE proves the table empty. A statement that fails counts as people being
        // there, so without `replace` the copy is refused.
        const bool empty = any.isValid() && any.step() == SQLITE_DONE;
        // Releases the probe, which may have stopped on a row and would otherwise stay active
        // through the delete and the commit.
        any = SqlStatement();
        if (!empty && !replace) {
            *error = QStringLiteral("%1 already holds people (--replace replaces them)").arg(m_file.path());
            return false;
        }
        if (!empty && db.exec("DELETE FROM people") != SQLITE_OK) {
            *error = db.errorText();
            return false;
        }
        m_insert = db.prepare(people_store::InsertSql);
        return true;
    }

    bool add(const PeopleRecord &record, QString *error)
    {
        // SQLite takes no new values for a statement that has been stepped until it is reset;
        // before the first row this does nothing.
        m_insert.reset();
        people_store::bindRecord(m_insert, 1, record);
        if (m_insert.step() == SQLITE_DONE)
            return true;
        *error = m_file.connection().errorText();
        return false;
    }

    bool commit(QString *error)
    {
        m_insert = SqlStatement();
        if (m_file.connection().exec("COMMIT") != SQLITE_OK) {
            *error = m_file.connection().errorText();
            return false;
        }
        // Cleared only after success: a COMMIT that failed because the file was busy leaves the
        // transaction open, and the destructor then rolls it back.
        m_inTransaction = false;
        return true;
    }

private:
    FileManager m_file;
    SqlStatement m_insert;
    bool m_opened = false;
    bool m_inTransaction = false;
};

// Writes into the server's table, created when missing, many rows to a
// statement; the table is locked against other writers for the copy.
class ServerTarget {
public:
    explicit ServerTarget(QString conninfo) : m_conninfo(std::move(conninfo)) {}
    ~ServerTarget()
    {
        if (m_inTransaction)
            m_db.exec("ROLLBACK");
    }

    bool begin(bool replace, QString *error)
    {
        if (!m_db.open(m_conninfo)) {
            *error = m_db.errorText();
            return false;
        }
        // A table made for the copy goes with it, should the copy fail.
        pg::Result r = m_db.exec("BEGIN");
        m_inTransaction = r.ok();
        // From here `r` carries the first failure along: once it is not ok, the remaining steps
        // are skipped and its text is reported below.
        for (const char *statement : pg_people::schema()) {
            if (r.ok())
                r = m_db.exec(statement);
        }
        if (r.ok())
            pg_people::createTextIndex(m_db);
        // The index of last-name pieces is rebuilt at once at the end.
        if (r.ok())
            pg_names::holdBack(m_db);
        // This mode lets others read but not write, and a second copy has to wait. It comes before
        // the test for existing rows, so the answer cannot change afterwards.
        if (r.ok())
            r = m_db.exec("LOCK TABLE people IN SHARE ROW EXCLUSIVE MODE");
        if (r.ok())
            r = m_db.exec("SELECT EXISTS (SELECT 1 FROM people)");
        if (!r.ok()) {
            *error = r.errorText();
            return false;
        }
        // PostgreSQL sends a boolean as the text t or f.
        const bool empty = r.bytes(0, 0) != "t";
        if (!empty && !replace) {
            *error = QStringLiteral("the server's people table already holds people (--replace replaces them)");
            return false;
        }
        if (!empty && !(r = m_db.exec("DELETE FROM people")).ok()) {
            *error = r.errorText();
            return false;
        }
        return true;
    }

    bool add(const PeopleRecord &record, QString *error)
    {
        pg_people::appendRecord(m_params, record);
        // Until 500 rows are gathered this returns true without asking the server. A refused row
        // therefore shows up only when its batch is sent, by a later add() or by commit().
        return m_params.size() < BatchRows * pg_people::RecordParams || flush(error);
    }

    bool commit(QString *error)
    {
        // Sends the rows that fill no whole batch: of 1200, add() has sent two batches of 500, and
        // 200 are left. The pieces are rebuilt after that, so that they cover these rows too.
        if (!flush(error) || !pg_names::rebuild(m_db, error))
            return false;
        // Every key is this station's now.
        pg::Result r = pg_people::recordKeyVersion(m_db);
        if (!r.ok()) {
            *error = r.errorText();
            return false;
        }
        r = m_db.exec("COMMIT");
        // Cleared before the result is looked at: PostgreSQL ends the transaction at COMMIT even
        // when it fails, so there is nothing left to roll back.
        m_inTransaction = false;
        if (!r.ok()) {
            *error = r.errorText();
            return false;
        }
        // Fresh statistics for the planner after a bulk load (the owner's
        // right; without it the server's own autovacuum comes later).
        m_db.exec("ANALYZE people");
        // The results of ANALYZE are not looked at, since the rows are already committed and stay
        // so without statistics.
        if (pg_names::isUsable(m_db))
            m_db.exec("ANALYZE people_last_names, people_last_name_pieces, people_last_name_piece_counts");
        return true;
    }

private:
    // PostgreSQL takes at most 65535 parameters in one statement, so this number times
    // RecordParams has to stay within that.
    static constexpr std::size_t BatchRows = 500;

    // One INSERT of the rows gathered, in the order read (record order).
    bool flush(QString *error)
    {
        if (m_params.empty())
            return true;
        QByteArray sql = QByteArray("INSERT INTO people (") + pg_people::RecordColumns + ") VALUES ";
        const std::size_t width = pg_people::RecordParams;
        // Parameters are numbered from 1 across the whole statement. With a width of 5, row 0
        // would use $1 to $5 and row 1 would start at 1 * 5 + 0 + 1 = $6.
        for (std::size_t row = 0; row < m_params.size() / width; ++row) {
            sql += row ? ", (" : "(";
            for (std::size_t column = 0; column < width; ++column)
                sql += (column ? ", $" : "$") + QByteArray::number(qulonglong(row * width + column + 1));
            sql += ")";
        }
        pg::Result r = m_db.exec(sql.constData(), m_params);
        // Emptied after a failure as well, so the gathered values match the numbering from $1
        // whenever a new batch begins.
        m_params.clear();
        if (!r.ok())
            *error = r.errorText();
        return r.ok();
    }

    QString m_conninfo;
    pg::Connection m_db;
    std::vector<pg::Param> m_params;
    bool m_inTransaction = false;
};

template <typename Source, typename Target>
PeopleCopyOutcome copy(Source &source, Target &target, bool replace)
{
    PeopleCopyOutcome out;
    if (!source.open(&out.error) || !target.begin(replace, &out.error))
        return out;
    QString writeError;
    // The sink returns only true or false, so the target's error text is kept in writeError until
    // the source has stopped.
    const RowSink sink = [&](const PeopleRecord &record) {
        if (!target.add(record, &writeError))
            return false;
        ++out.rows;
        return true;
    };
    if (!source.read(sink, &out.error)) {
        if (!writeError.isEmpty())
            out.error = writeError;
        // The rows counted so far are rolled back with the target, so none of them is reported as
        // copied.
        out.rows = 0;
        return out;
    }
    if (!target.commit(&out.error)) {
        out.rows = 0;
        return out;
    }
    out.ok = true;
    return out;
}

template <typename Source>
PeopleCopyOutcome copyFrom(Source &source, const QString &to, bool replace)
{
    // The target is local to its branch, so its destructor has rolled back a failed copy before
    // the outcome reaches the caller.
    if (pg::isServerName(to)) {
        ServerTarget target(pg::conninfoOf(to));
        return copy(source, target, replace);
    }
    FileTarget target(to);
    return copy(source, target, replace);
}

} // namespace

PeopleCopyOutcome copyPeople(const QString &from, const QString &to, bool replace)
{
    PeopleCopyOutcome out;
    if (pg::isServerName(from)) {
        ServerSource source(pg::conninfoOf(from));
        out = copyFrom(source, to, replace);
    } else {
        FileSource source(from);
        out = copyFrom(source, to, replace);
    }
    // The text may quote the connection string of either side, so the passwords of both are taken
    // out, whichever side failed.
    out.error = pg::withoutPassword(pg::withoutPassword(out.error, pg::conninfoOf(from)), pg::conninfoOf(to));
    return out;
}

} // namespace qm
