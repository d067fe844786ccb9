#include "people/pg_people_store.h"

#include "people/people_key.h"
#include "people/people_reservations.h"
#include "people/people_store.h"
#include "people/pg_connection.h"
#include "people/pg_copy_binary.h"
#include "people/pg_last_name_index.h"
#include "framework/core/error_manager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace qm {

namespace {

// Changes and deletes wait this long for another station's row lock.
constexpr const char *LockTimeoutSql = "SET LOCAL lock_timeout = '2s'";
// Numbering stores the new row this many times before it asks.
constexpr int NumberingAttempts = 3;
// Rows a read asks for at a time: few for the first page of a list, more
// and more for a reading that goes on (a report, an export).
constexpr int FirstChunk = 64;
constexpr int LargestChunk = 32768;
// Reading connections kept open between reads, per program.
constexpr std::size_t MaxIdleConnections = 2;
// People of a "contains" counted at most, and how many of them a caller
// should read at once: every row read travels over the network, while a
// page of them is one round trip from wherever the list stands.
constexpr std::int64_t MostReadAtOnce = 2000;

const QString NotFoundText = QStringLiteral("no record at this position");

const char *const Columns = "pos, id, first_name, last_name, gender";

Answer report(Msg msg, const QString &errorText = {}, const QString &message = {})
{
    MessageArgs args;
    args.errorText = errorText;
    args.message = message;
    args.file = QStringLiteral("people");
    return ErrorManager::instance().throwMessage(msg, args);
}

void readRow(const pg::Result &r, int row, StoredPerson &out)
{
    out.position = r.integer(row, 0);
    out.record.id = static_cast<std::int32_t>(r.integer(row, 1));
    out.record.firstName = r.text(row, 2);
    out.record.lastName = r.text(row, 3);
    out.record.gender = r.text(row, 4);
}

std::vector<pg::Param> recordParams(const PeopleRecord &record)
{
    std::vector<pg::Param> params;
    pg_people::appendRecord(params, record);
    return params;
}

const char *const InsertSql =
    "INSERT INTO people (id, first_name, last_name, gender, last_name_key, first_name_fold, last_name_fold,"
    " gender_fold) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING pos";
const char *const NumberSql =
    "INSERT INTO people (id, first_name, last_name, gender, last_name_key, first_name_fold, last_name_fold,"
    " gender_fold) SELECT GREATEST(COALESCE(max(id), 0), 0) + 1, $1, $2, $3, $4, $5, $6, $7 FROM people"
    " RETURNING pos, id";
const char *const RewriteSql =
    "UPDATE people SET id = $1, first_name = $2, last_name = $3, gender = $4, last_name_key = $5,"
    " first_name_fold = $6, last_name_fold = $7, gender_fold = $8 WHERE pos = $9";

} // namespace

namespace pg_people {

const std::vector<const char *> &schema()
{
    // The folded texts are the program's (upper case, no trailing blanks),
    // compared byte by byte as the file compares them: conditions on the
    // names run on the server without a fold of its own. The last-name key
    // carries every column a read in its order returns or filters on, so
    // that such a read walks the index alone.
    static const std::vector<const char *> statements = {
        // What the program needs to know about the table: the collation
        // version its last-name keys were made with.
        "CREATE TABLE IF NOT EXISTS people_settings (name text PRIMARY KEY, value text NOT NULL)",
        "CREATE TABLE IF NOT EXISTS people ("
        " pos bigserial PRIMARY KEY,"
        " id integer NOT NULL,"
        " first_name text NOT NULL DEFAULT '',"
        " last_name text NOT NULL DEFAULT '',"
        " gender text NOT NULL DEFAULT '',"
        " last_name_key bytea NOT NULL DEFAULT ''::bytea,"
        " first_name_fold text COLLATE \"C\" NOT NULL DEFAULT '',"
        " last_name_fold text COLLATE \"C\" NOT NULL DEFAULT '',"
        " gender_fold text COLLATE \"C\" NOT NULL DEFAULT '')",
        "CREATE UNIQUE INDEX IF NOT EXISTS people_key_id ON people (id)",
        "CREATE INDEX IF NOT EXISTS people_key_last_name ON people (last_name_key, pos)"
        " INCLUDE (id, first_name, last_name, gender, last_name_fold)",
    };
    return statements;
}

void createTextIndex(pg::Connection &db)
{
    // Optional: a role that may not add the extension gets the table
    // without it, and "contains" reads the key instead.
    if (!db.exec("SAVEPOINT text_index").ok())
        return;
    pg::Result r = db.exec("CREATE EXTENSION IF NOT EXISTS pg_trgm");
    if (r.ok())
        r = db.exec("CREATE INDEX IF NOT EXISTS people_last_name_text ON people USING gin (last_name_fold gin_trgm_ops)");
    db.exec(r.ok() ? "RELEASE SAVEPOINT text_index" : "ROLLBACK TO SAVEPOINT text_index");
    pg_names::create(db);
}

namespace {
bool createOnce(pg::Connection &db, pg::Result &r)
{
    r = db.exec("BEGIN");
    for (const char *statement : schema()) {
        if (!r.ok())
            break;
        r = db.exec(statement);
    }
    if (r.ok())
        createTextIndex(db);
    if (r.ok())
        r = recordKeyVersion(db);
    if (r.ok())
        r = db.exec("COMMIT");
    if (!r.ok())
        db.exec("ROLLBACK");
    return r.ok();
}
} // namespace

bool createSchema(pg::Connection &db, QString *error)
{
    pg::Result r;
    // Stations started together may create the table at the same moment:
    // the one that comes second finds it made and goes on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (createOnce(db, r))
            return true;
        const std::string state = r.sqlState();
        if (state != "23505" && state != "42P07" && state != "42710")
            break;
    }
    *error = r.errorText();
    if (r.error() == DriverError::AccessDenied)
        *error = QStringLiteral("the server has no people table and this role may not create it (%1)").arg(*error);
    return false;
}

QByteArray lastNameKey(const QString &lastName)
{
    return qm::lastNameKey(lastName);
}

QString keyVersion()
{
    const auto v = static_cast<std::uint32_t>(lastNameKeyVersion());
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xff).arg((v >> 8) & 0xff).arg(v & 0xff);
}

pg::Result recordKeyVersion(pg::Connection &db)
{
    pg::Result r = db.exec(schema().front());
    if (r.ok())
        r = db.exec("INSERT INTO people_settings (name, value) VALUES ('last_name_key_version', $1)"
                    " ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value",
                    {keyVersion()});
    return r;
}

bool storedKeyVersion(pg::Connection &db, QString *version, bool *readable, QString *error)
{
    version->clear();
    *readable = true;
    // has_table_privilege() fails on a table that is not there: asked first.
    pg::Result r = db.exec("SELECT to_regclass('people_settings') IS NOT NULL, CASE WHEN to_regclass('people_settings')"
                           " IS NULL THEN false ELSE has_table_privilege('people_settings', 'SELECT') END");
    if (!r.ok()) {
        *error = r.errorText();
        return false;
    }
    if (r.bytes(0, 0) != "t")
        return true;
    if (r.bytes(0, 1) != "t") {
        *readable = false;
        return true;
    }
    r = db.exec("SELECT value FROM people_settings WHERE name = 'last_name_key_version'");
    if (!r.ok()) {
        *error = r.errorText();
        return false;
    }
    if (r.rows() == 1)
        *version = r.text(0, 0);
    return true;
}

QByteArray startKeyBytes(const QVariant &key)
{
    // Key bytes (the position bar's) as they are, a name through the key.
    if (key.typeId() == QMetaType::QByteArray)
        return key.toByteArray();
    return lastNameKey(key.toString());
}

void appendRecord(std::vector<pg::Param> &params, const PeopleRecord &record)
{
    params.emplace_back(std::int64_t(record.id));
    params.emplace_back(withoutTrailingBlanks(record.firstName));
    params.emplace_back(withoutTrailingBlanks(record.lastName));
    params.emplace_back(withoutTrailingBlanks(record.gender));
    params.push_back(pg::Param::bytes(lastNameKey(record.lastName)));
    params.emplace_back(foldText(record.firstName));
    params.emplace_back(foldText(record.lastName));
    params.emplace_back(foldText(record.gender));
}

} // namespace pg_people

// ---------------------------------------------------------------------------

struct PgPeopleStore::Impl {
    QString conninfo;
    mutable std::recursive_mutex mutex;
    pg::Connection db;
    int useCount = 0;
    bool readOnly = false;
    bool readingOnly = false;   // the next first open only reads
    // The keys on the server were made with another collation version: the
    // store refuses to write (the server would not).
    QString foreignKeys;
    // Whether the index of last-name pieces is there for this role (read by
    // the readers on their own threads).
    std::atomic<bool> nameIndex = false;
    PeopleRecord buffer;
    PeopleReservations reservations;

    // Idle connections for readers.
    std::mutex poolMutex;
    std::vector<pg::Connection> idle;

    // The text of a failed statement: the server's, or that the connection
    // was lost.
    QString failure(const pg::Result &r) const
    {
        if (db.isBroken())
            return lostText(db);
        return r.errorText();
    }

    static QString lostText(const pg::Connection &c)
    {
        // libpq's first line says it; the rest is its advice to developers.
        QString why = c.errorText().section(u'\n', 0, 0).trimmed();
        if (why.isEmpty())
            why = QStringLiteral("server closed the connection");
        return QStringLiteral("the connection to the server was lost (%1); the next action connects again").arg(why);
    }

    // The file's connection, connected again when it was lost. False with
    // *error when the server cannot be reached.
    bool ready(QString *error)
    {
        if (useCount == 0) {
            *error = QStringLiteral("the people file is not open");
            return false;
        }
        if (db.isOpen() && !db.isBroken() && db.isAlive())
            return true;
        dropIdle();
        if (db.open(conninfo))
            return true;
        *error = QStringLiteral("the server cannot be reached (%1)").arg(db.errorText());
        return false;
    }

    void dropIdle()
    {
        std::lock_guard lock(poolMutex);
        idle.clear();
    }

    pg::Connection take(bool *fresh, QString *error)
    {
        {
            std::lock_guard lock(poolMutex);
            if (!idle.empty()) {
                pg::Connection c = std::move(idle.back());
                idle.pop_back();
                *fresh = false;
                return c;
            }
        }
        *fresh = true;
        pg::Connection c;
        if (!c.open(conninfo))
            *error = QStringLiteral("the server cannot be reached (%1)").arg(c.errorText());
        return c;
    }

    void giveBack(pg::Connection c)
    {
        if (!c.isOpen() || c.isBroken())
            return;
        std::lock_guard lock(poolMutex);
        // A few stay open for the next reads; more would only hold server
        // connections that other stations may need.
        if (idle.size() < MaxIdleConnections)
            idle.push_back(std::move(c));
    }

    // Reads the row at a position (`lock`: FOR SHARE NOWAIT, or a fixed
    // suffix). Returns the result; *found tells whether the row is there.
    pg::Result readAt(std::int64_t position, const char *suffix, PeopleRecord *out)
    {
        const QByteArray sql = QByteArray("SELECT ") + Columns + " FROM people WHERE pos = $1" + suffix;
        pg::Result r = db.exec(sql.constData(), {position});
        if (r.ok() && r.rows() == 1 && out) {
            StoredPerson row;
            readRow(r, 0, row);
            *out = row.record;
        }
        return r;
    }

    pg::Result store(const PeopleRecord &record, std::int64_t *position)
    {
        pg::Result r = db.exec(InsertSql, recordParams(record));
        if (r.ok() && r.rows() == 1)
            *position = r.integer(0, 0);
        return r;
    }

    pg::Result rewrite(std::int64_t position, const PeopleRecord &record)
    {
        std::vector<pg::Param> params = recordParams(record);
        params.emplace_back(position);
        return db.exec(RewriteSql, params);
    }

    // Automatic numbering: stores `record` under the last identifier plus
    // one (1 in an empty table or after a last identifier below 1, so that
    // no row is numbered 0), read and stored in one statement so that
    // two stations racing for a number collide as seldom as can be; the
    // loser waits a moment of its own choosing and takes the next number.
    // NumberingAttempts times, then it asks whether to try again.
    FileResult number(PeopleRecord &record, std::int64_t *position)
    {
        thread_local std::minstd_rand jitter(std::random_device{}());
        for (;;) {
            QString error = foreignKeys;
            for (int attempt = 0; attempt < NumberingAttempts && foreignKeys.isEmpty(); ++attempt) {
                std::vector<pg::Param> params = recordParams(record);
                params.erase(params.begin());   // the identifier is the statement's
                pg::Result r = db.exec(NumberSql, params);
                if (r.ok() && r.rows() == 1) {
                    *position = r.integer(0, 0);
                    record.id = static_cast<std::int32_t>(r.integer(0, 1));
                    return FileResult::Ok;
                }
                error = failure(r);
                if (db.isBroken()) {
                    // No use trying again on a connection that is gone.
                    report(Msg::RecordRetrievalError, error);
                    return FileResult::Failed;
                }
                if (r.error() == DriverError::DuplicateKey)
                    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (2000 * (attempt + 1))));
            }
            if (report(Msg::AutoIncrementError, error) != Answer::Yes)
                return FileResult::Cancelled;
        }
    }

    void reportInsertError(const pg::Result &r)
    {
        if (!db.isBroken() && r.error() == DriverError::DuplicateKey)
            report(Msg::DuplicateKeyError, r.errorText(), PeopleFile::keyDescription(PeopleOrder::KeyId));
        else
            report(Msg::RecordInsertError, failure(r));
    }

    // Starts the short transaction of a change or delete and locks the row
    // at `position`, waiting two seconds at most for another station.
    // Returns the locking read (no row: the row is gone); on failure the
    // transaction is already rolled back and *error holds the reason.
    std::optional<pg::Result> frame(std::int64_t position, PeopleRecord *stored, QString *error)
    {
        pg::Result r = db.exec("BEGIN");
        if (r.ok())
            r = db.exec(LockTimeoutSql);
        // A role that may only read cannot lock: its change or delete itself
        // is refused, as a write to a read-only file is.
        if (r.ok())
            r = readAt(position, readOnly ? "" : " FOR UPDATE", stored);
        if (r.ok())
            return r;
        *error = failure(r);
        db.exec("ROLLBACK");
        return std::nullopt;
    }

    bool commit(QString *error)
    {
        pg::Result r = db.exec("COMMIT");
        if (r.ok())
            return true;
        *error = failure(r);
        db.exec("ROLLBACK");
        return false;
    }

    // Whether the role may store, change and delete people.
    bool mayWrite(QString *error)
    {
        pg::Result r = db.exec(
            "SELECT has_table_privilege('people', 'INSERT') AND has_table_privilege('people', 'UPDATE')"
            " AND has_table_privilege('people', 'DELETE')"
            " AND has_sequence_privilege(pg_get_serial_sequence('people', 'pos'), 'USAGE')"
            " AND current_setting('transaction_read_only') = 'off'");
        if (!r.ok()) {
            *error = failure(r);
            return false;
        }
        if (r.bytes(0, 0) == "t")
            return true;
        *error = QStringLiteral("this role may only read the people table");
        return false;
    }

    // The first open: connect, create the table when missing, check the
    // keys, find out whether the role may write.
    bool openFirst()
    {
        if (!db.open(conninfo)) {
            report(Msg::FileAccessError, db.errorText());
            return false;
        }
        pg::Result r = db.exec("SELECT to_regclass('people') IS NOT NULL, to_regclass('people_key_id') IS NOT NULL,"
                               " to_regclass('people_key_last_name') IS NOT NULL");
        if (!r.ok()) {
            report(Msg::FileAccessError, failure(r));
            return false;
        }
        QString error;
        if (readingOnly && (r.bytes(0, 0) != "t" || r.bytes(0, 1) != "t" || r.bytes(0, 2) != "t")) {
            // Only reading: nothing is made or rebuilt on the server.
            report(Msg::FileAccessError, r.bytes(0, 0) != "t"
                                             ? QStringLiteral("the server has no people table, and a reading only"
                                                              " never creates it")
                                             : QStringLiteral("a key of the server's people table is missing, and a"
                                                              " reading only never builds it"));
            return false;
        }
        if (r.bytes(0, 0) != "t") {
            if (!pg_people::createSchema(db, &error)) {
                report(Msg::FileCreationError, error);
                return false;
            }
        } else if (r.bytes(0, 1) != "t" || r.bytes(0, 2) != "t") {
            report(Msg::InvalidKey);
            if (!pg_people::createSchema(db, &error)) {
                report(Msg::KeyNotBuilt, error);
                return false;
            }
        }
        nameIndex = pg_names::isUsable(db);
        readOnly = false;
        foreignKeys.clear();
        if (!mayWrite(&error)) {
            if (db.isBroken()) {
                report(Msg::FileAccessError, error);
                return false;
            }
            report(Msg::AccessDenied, error);
            readOnly = true;
            return true;
        }
        // Keys made with another collation version sort some names
        // elsewhere: a station that stored its own among them would leave
        // the key out of order for every station. It only reads.
        // A record this role may not read is no better than another version.
        QString stored;
        bool readable = true;
        if (!pg_people::storedKeyVersion(db, &stored, &readable, &error)) {
            report(Msg::FileAccessError, db.isBroken() ? lostText(db) : error);
            return false;
        }
        const QString ours = pg_people::keyVersion();
        if (!readable || (!stored.isEmpty() && stored != ours)) {
            const QString why = readable
                ? QStringLiteral("The last-name keys of the people table on the server were made with collation "
                                 "version %1; this station makes them with version %2, which may order some names "
                                 "differently.").arg(stored, ours)
                : QStringLiteral("This role may not read people_settings, where the server records the collation "
                                 "version of the last-name keys, so this station cannot tell whether it makes them "
                                 "alike.");
            ErrorManager::instance().notify(
                QStringLiteral("Access Denied"),
                why + QStringLiteral(" This station opens the people table read-only: it browses, prints and exports, "
                                     "and stores no changes. Run the same version on every station (or make the keys "
                                     "again with quillmere --copy-people), and let every role read people_settings."));
            readOnly = true;
            foreignKeys = readable ? QStringLiteral("the last-name keys on the server were made with collation version"
                                                    " %1, this station's is %2").arg(stored, ours)
                                   : QStringLiteral("this role may not read the collation version of the keys");
        }
        return true;
    }
};

namespace {

// One reading of a selection: pages of rows along the order's index, each
// page after the last row of the one before, in one read-only snapshot on
// a connection of the store's pool. Conditions the index cannot take are
// checked here, row by row, as the file compares.
class PgPeopleReader final : public PeopleReader {
public:
    PgPeopleReader(PgPeopleStore::Impl &store, PeopleSelection selection)
        : m_store(store), m_selection(std::move(selection))
    {
        // A last name that contains a text is looked up by its pieces when
        // the list runs in last-name order: the names come in key order.
        if (m_selection.order == PeopleOrder::KeyLastName && m_store.nameIndex)
            m_names = pg_names::searchFor(m_selection.conditions);
    }

    ~PgPeopleReader() override { finish(); }

    FileResult next(StoredPerson &out) override
    {
        PeopleRowView row;
        const FileResult r = current(Reading::Records, row);
        if (r == FileResult::Ok) {
            out.position = row.position;
            out.record.id = row.id;
            out.record.firstName = QString::fromUtf8(row.firstName.data(), qsizetype(row.firstName.size()));
            out.record.lastName = QString::fromUtf8(row.lastName.data(), qsizetype(row.lastName.size()));
            out.record.gender = QString::fromUtf8(row.gender.data(), qsizetype(row.gender.size()));
        }
        return r;
    }

    FileResult nextView(PeopleRowView &out) override { return current(Reading::Views, out); }

    void setQuiet(bool quiet) override { m_quiet = quiet; }
    QString errorText() const override { return m_errorText; }

    std::int64_t mostWorthReadingAtOnce() const override { return MostReadAtOnce; }

    bool readsThroughTextIndex(std::int64_t *candidates) override
    {
        if (!m_names || m_started)
            return m_names.has_value();
        if (!candidates)
            return true;
        if (!m_db.isOpen()) {
            bool fresh = false;
            QString error;
            m_db = m_store.take(&fresh, &error);
            if (!m_db.isOpen())
                return false;
        }
        *candidates = pg_names::countPeople(m_db, *m_names, MostReadAtOnce);
        if (*candidates < 0) {
            // The plain path reads what the index could not count.
            m_names.reset();
            *candidates = 0;
        }
        return m_names.has_value();
    }

private:
    enum class Reading { NotYet, Records, Views };

    // The next row, from the stream or the page.
    FileResult current(Reading how, PeopleRowView &out)
    {
        const FileResult r = advance(how);
        if (r != FileResult::Ok)
            return r;
        if (m_streaming) {
            out = m_streamed;
            return r;
        }
        out.position = m_page.integer(m_row, 0);
        out.id = static_cast<std::int32_t>(m_page.integer(m_row, 1));
        out.firstName = m_page.bytes(m_row, 2);
        out.lastName = m_page.bytes(m_row, 3);
        out.gender = m_page.bytes(m_row, 4);
        return r;
    }

    void finish()
    {
        if (m_db.isOpen()) {
            if (m_inSnapshot)
                m_db.exec("COMMIT");
            // A stream stopped before its end leaves the connection busy.
            if (m_streamOpen)
                m_db.close();
            else
                m_store.giveBack(std::move(m_db));
        }
        m_streamOpen = false;
        m_inSnapshot = false;
        m_finished = true;
    }

    // A reading of the whole table in one order (an export, a report) is
    // one COPY of a fixed SELECT, streamed in the binary format: the server
    // sends while the program writes, in one snapshot.
    bool wholeTable() const
    {
        return m_selection.conditions.empty() && !m_selection.startKey && !m_selection.startAfterPosition
            && !m_selection.limit;
    }

    const char *copySql() const
    {
        const bool back = m_selection.backward;
        switch (m_selection.order) {
        case PeopleOrder::Record:
            return back ? "COPY (SELECT pos, id, first_name, last_name, gender FROM people ORDER BY pos DESC)"
                          " TO STDOUT WITH (FORMAT binary)"
                        : "COPY (SELECT pos, id, first_name, last_name, gender FROM people ORDER BY pos)"
                          " TO STDOUT WITH (FORMAT binary)";
        case PeopleOrder::KeyId:
            return back ? "COPY (SELECT pos, id, first_name, last_name, gender FROM people ORDER BY id DESC)"
                          " TO STDOUT WITH (FORMAT binary)"
                        : "COPY (SELECT pos, id, first_name, last_name, gender FROM people ORDER BY id)"
                          " TO STDOUT WITH (FORMAT binary)";
        case PeopleOrder::KeyLastName:
            return back ? "COPY (SELECT pos, id, first_name, last_name, gender FROM people"
                          " ORDER BY last_name_key DESC, pos DESC) TO STDOUT WITH (FORMAT binary)"
                        : "COPY (SELECT pos, id, first_name, last_name, gender FROM people"
                          " ORDER BY last_name_key, pos) TO STDOUT WITH (FORMAT binary)";
        }
        return "";
    }

    // One tuple of the binary COPY: five fields (pos, id, three texts).
    // Returns 1 for a row, 0 for the trailer, -1 for bytes it cannot read.
    int parseTuple(std::string_view data)
    {
        if (!m_headerRead) {
            if (!pg_copy::takeHeader(data))
                return -1;
            m_headerRead = true;
        }
        return pg_copy::takeTuple(data, m_streamed);
    }

    FileResult startStream()
    {
        m_streaming = true;
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool fresh = false;
            QString error;
            m_db = m_store.take(&fresh, &error);
            if (!m_db.isOpen())
                return fail(error);
            if (m_db.startCopyOut(copySql())) {
                m_streamOpen = true;
                return FileResult::Ok;
            }
            if (fresh || !m_db.isBroken())
                break;
            m_store.dropIdle();
            m_db.close();
        }
        return fail(m_db.isBroken() ? PgPeopleStore::Impl::lostText(m_db) : m_db.errorText());
    }

    FileResult advanceStream()
    {
        for (;;) {
            std::string_view data;
            pg::Result end;
            const int got = m_db.copyRow(data, &end);
            if (got == 1) {
                const int parsed = parseTuple(data);
                if (parsed == 1)
                    return FileResult::Ok;
                if (parsed == 0)
                    continue;   // the trailer; the end follows
                return fail(QStringLiteral("the server sent a row the program cannot read"));
            }
            m_streamOpen = false;
            if (got == 0 && end.ok()) {
                finish();
                return FileResult::EndOfFile;
            }
            return fail(end);
        }
    }

    FileResult fail(const QString &text, DriverError kind = DriverError::Other)
    {
        m_errorText = text;
        if (m_db.isOpen() && m_db.isBroken())
            m_store.dropIdle();
        finish();
        if (!m_quiet)
            report(kind == DriverError::HeldByOther ? Msg::RecordNotRead : Msg::RecordRetrievalError, m_errorText);
        return FileResult::Failed;
    }

    FileResult fail(const pg::Result &r)
    {
        const bool lost = m_db.isBroken();
        return fail(lost ? PgPeopleStore::Impl::lostText(m_db) : r.errorText(), lost ? DriverError::Other : r.error());
    }

    // Takes a connection for the reading and runs its first page; a pooled
    // connection that turns out to be gone is replaced by a new one once.
    FileResult start()
    {
        m_started = true;
        m_asked = pageSize();
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool fresh = false;
            QString error;
            if (!m_db.isOpen())
                m_db = m_store.take(&fresh, &error);
            if (!m_db.isOpen())
                return fail(error);
            m_page = m_db.exec(queryText(m_params).constData(), m_params);
            if (m_page.ok() || fresh || !m_db.isBroken())
                break;
            m_store.dropIdle();
            m_db.close();
        }
        if (!m_page.ok())
            return fail(m_page);
        m_row = -1;
        // A start row that is gone gives no rows: tell it from an empty end.
        if (m_page.rows() == 0 && m_selection.startAfterPosition && !m_selection.startKey
            && m_selection.order != PeopleOrder::Record) {
            pg::Result r = m_db.exec("SELECT 1 FROM people WHERE pos = $1", {*m_selection.startAfterPosition});
            if (!r.ok())
                return fail(r);
            if (r.rows() == 0)
                return fail(QStringLiteral("no record at the start position"));
        }
        return FileResult::Ok;
    }

    static const char *compare(PeopleCondition::Op op)
    {
        using Op = PeopleCondition::Op;
        switch (op) {
        case Op::Equal: return " = ";
        case Op::NotEqual: return " <> ";
        case Op::Less: return " < ";
        case Op::LessEqual: return " <= ";
        case Op::Greater: return " > ";
        case Op::GreaterEqual: return " >= ";
        case Op::BeginsWith:
        case Op::Contains: break;
        }
        return " = ";
    }

    // One condition as the file evaluates it: identifiers as numbers (a
    // text that is no number sorts after every number), texts folded and
    // compared byte by byte, last names by their key; "begins with" and
    // "contains" look for the folded text.
    static QByteArray conditionSql(const PeopleCondition &c, std::vector<pg::Param> &params)
    {
        using Op = PeopleCondition::Op;
        const bool textOp = c.op == Op::BeginsWith || c.op == Op::Contains;
        auto bound = [&](pg::Param p) {
            params.push_back(std::move(p));
            return "$" + QByteArray::number(qulonglong(params.size()));
        };
        // The last name's search is a LIKE, which the text index serves: the
        // text is bound with its wildcards escaped.
        auto likeSearch = [&](const QByteArray &column) {
            QString text = foldText(c.value.toString());
            text.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
            const QString pattern = (c.op == Op::Contains ? QStringLiteral("%") : QString()) + text + QStringLiteral("%");
            return column + " LIKE " + bound(pattern) + " ESCAPE '\\'";
        };
        auto search = [&](const QByteArray &column) {
            return "strpos(" + column + ", " + bound(foldText(c.value.toString())) + ")"
                 + (c.op == Op::BeginsWith ? " = 1" : " > 0");
        };
        switch (c.field) {
        case PeopleField::Id: {
            if (textOp)
                return search("id::text");
            bool ok = false;
            const qlonglong n = c.value.toLongLong(&ok);
            if (ok)
                return "id" + QByteArray(compare(c.op)) + bound(std::int64_t(n)) + "::bigint";
            const double d = c.value.toDouble(&ok);
            if (ok)
                return "id" + QByteArray(compare(c.op)) + bound(QString::number(d, 'g', 17)) + "::float8";
            const bool below = c.op == Op::NotEqual || c.op == Op::Less || c.op == Op::LessEqual;
            return below ? "true" : "false";
        }
        case PeopleField::FirstName:
            return textOp ? search("first_name_fold")
                          : "first_name_fold" + QByteArray(compare(c.op)) + bound(foldText(c.value.toString()));
        case PeopleField::LastName:
            return textOp ? likeSearch("last_name_fold")
                          : "last_name_key" + QByteArray(compare(c.op))
                                + bound(pg::Param::bytes(pg_people::lastNameKey(c.value.toString())));
        case PeopleField::Gender:
            return textOp ? search("gender_fold")
                          : "gender_fold" + QByteArray(compare(c.op)) + bound(foldText(c.value.toString()));
        }
        return "true";
    }

    // Where the page starts: the selection's start for the first page, then
    // just beyond the last row read (its own key values, bound).
    void rangeCondition(QByteArrayList &clauses, std::vector<pg::Param> &params) const
    {
        const bool back = m_selection.backward;
        const QByteArray beyond = back ? " < " : " > ";
        const QByteArray atOrBeyond = back ? " <= " : " >= ";
        auto next = [&](pg::Param p) {
            params.push_back(std::move(p));
            return "$" + QByteArray::number(qulonglong(params.size()));
        };
        const PeopleOrder order = m_selection.order;
        if (m_lastPosition) {
            switch (order) {
            case PeopleOrder::Record: clauses << "pos" + beyond + next(*m_lastPosition) + "::bigint"; break;
            case PeopleOrder::KeyId: clauses << "id" + beyond + next(std::int64_t(m_lastId)) + "::bigint"; break;
            case PeopleOrder::KeyLastName: {
                const QByteArray k = next(pg::Param::bytes(m_lastKey));
                clauses << "(last_name_key, pos)" + beyond + "(" + k + ", " + next(*m_lastPosition) + "::bigint)";
                break;
            }
            }
            return;
        }
        const std::optional<std::int64_t> after = m_selection.startAfterPosition;
        if (after && (!m_selection.startKey || order == PeopleOrder::Record)) {
            // Beyond a stored row, looked up in the same statement.
            const QByteArray p = next(*after);
            switch (order) {
            case PeopleOrder::Record: clauses << "pos" + beyond + p + "::bigint"; break;
            case PeopleOrder::KeyId: clauses << "id" + beyond + "(SELECT id FROM people WHERE pos = " + p + ")"; break;
            case PeopleOrder::KeyLastName:
                clauses << "(last_name_key, pos)" + beyond + "((SELECT last_name_key FROM people WHERE pos = " + p
                               + "), " + p + "::bigint)";
                break;
            }
            return;
        }
        if (!m_selection.startKey)
            return;
        const QVariant &key = *m_selection.startKey;
        switch (order) {
        case PeopleOrder::Record:
            clauses << "pos" + atOrBeyond + next(std::int64_t(key.toLongLong())) + "::bigint";
            break;
        case PeopleOrder::KeyId:
            clauses << "id" + (after ? beyond : atOrBeyond) + next(std::int64_t(key.toLongLong())) + "::bigint";
            break;
        case PeopleOrder::KeyLastName: {
            const QByteArray k = next(pg::Param::bytes(pg_people::startKeyBytes(key)));
            if (after)
                clauses << "(last_name_key, pos)" + beyond + "(" + k + ", " + next(*after) + "::bigint)";
            else
                clauses << "last_name_key" + atOrBeyond + k;
            break;
        }
        }
    }

    QByteArray orderBy() const
    {
        const QByteArray dir = m_selection.backward ? " DESC" : "";
        switch (m_selection.order) {
        case PeopleOrder::Record: return " ORDER BY pos" + dir;
        case PeopleOrder::KeyId: return " ORDER BY id" + dir;
        case PeopleOrder::KeyLastName: return " ORDER BY last_name_key" + dir + ", pos" + dir;
        }
        return {};
    }

    // Rows the next page asks for: the page's size, never more than the
    // selection's limit leaves.
    int pageSize() const
    {
        if (!m_selection.limit)
            return m_chunk;
        return std::max(0, std::min<int>(m_chunk, *m_selection.limit - m_delivered));
    }

    // The SELECT of the next page, its values in `params`. Reading in
    // last-name order also returns the key, for the next page's start.
    QByteArray queryText(std::vector<pg::Param> &params) const
    {
        params.clear();
        if (m_names)
            return namesPageText(params);
        QByteArrayList clauses;
        for (const PeopleCondition &c : m_selection.conditions)
            clauses << conditionSql(c, params);
        rangeCondition(clauses, params);
        QByteArray sql = QByteArray("SELECT ") + Columns;
        if (m_selection.order == PeopleOrder::KeyLastName)
            sql += ", last_name_key";
        sql += " FROM people";
        if (!clauses.isEmpty())
            sql += " WHERE " + clauses.join(" AND ");
        return sql + orderBy() + " LIMIT " + QByteArray::number(pageSize());
    }

    // A page through the index of last-name pieces: the next names that
    // contain the text, in key order, from where the list stands, each with
    // its people in the same order and, for each, whether it meets every
    // condition (the text included): the reader gives only those that do.
    // A name whose people all fail the other conditions still gives one row
    // without a person, so that a page shorter than asked means the names
    // have ended. A common piece lists no names: then the page walks the key
    // as a plain read does (people with it are dense there). One statement
    // either way: each part is one seek, only one part runs, and the page
    // sorts at most its own rows.
    QByteArray namesPageText(std::vector<pg::Param> &params) const
    {
        auto bound = [&](pg::Param p) {
            params.push_back(std::move(p));
            return "$" + QByteArray::number(qulonglong(params.size()));
        };
        QByteArray from;
        if (m_lastPosition || m_afterMarker)
            from = bound(pg::Param::bytes(m_lastKey));
        else if (m_selection.startKey)
            from = bound(pg::Param::bytes(pg_people::startKeyBytes(*m_selection.startKey)));
        else if (m_selection.startAfterPosition)
            from = "(SELECT last_name_key FROM people WHERE pos = " + bound(*m_selection.startAfterPosition) + ")";
        const bool back = m_selection.backward;
        const QByteArray n = QByteArray::number(pageSize());
        const QByteArray dir = back ? " DESC" : "";
        const QByteArray common = pg_names::isCommon(*m_names, params);
        const QByteArray names = pg_names::namesQuery(*m_names, params, from, m_afterMarker, back, pageSize());
        QByteArrayList checks;
        for (const PeopleCondition &c : m_selection.conditions)
            checks << conditionSql(c, params);
        QByteArrayList range;
        rangeCondition(range, params);
        // The people of one name: the equal key with a range beside it that
        // is always true, and the conditions as a column, not a filter. So
        // written, the server walks the last-name key in order and stops at
        // the page's end however many people the name has; given a filter
        // (or the equal key alone) it guesses the average, few, and may read
        // and sort them all.
        QByteArrayList ofName{"last_name_key = names.last_name_key",
                              "(last_name_key, pos) >= (names.last_name_key, '-9223372036854775808'::bigint)"};
        ofName += range;
        QByteArrayList walk = checks;
        walk += range;
        return "SELECT * FROM ((SELECT p.pos, p.id, p.first_name, p.last_name, p.gender, names.last_name_key, p.ok FROM ("
             + names + ") AS names LEFT JOIN LATERAL (SELECT " + Columns + ", (" + checks.join(" AND ")
             + ") AS ok FROM people WHERE " + ofName.join(" AND ") + orderBy() + " LIMIT " + n
             + ") AS p ON true WHERE NOT " + common + " ORDER BY names.last_name_key" + dir + ", p.pos" + dir + " LIMIT "
             + n + ") UNION ALL (SELECT " + Columns + ", last_name_key, true FROM people WHERE " + walk.join(" AND ")
             + " AND " + common + orderBy() + " LIMIT " + n + ")) AS page ORDER BY 6" + dir + ", 1" + dir + " LIMIT " + n;
    }

    // The pages after the first read one snapshot, as a long reading (a
    // report, an export) should; a short one (a page of a list) needs none.
    FileResult nextPage()
    {
        if (!m_inSnapshot) {
            pg::Result r = m_db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            if (!r.ok())
                return fail(r);
            m_inSnapshot = true;
        }
        m_page = m_db.exec(queryText(m_params).constData(), m_params);
        if (!m_page.ok())
            return fail(m_page);
        m_row = -1;
        return FileResult::Ok;
    }

    FileResult advance(Reading how)
    {
        if (m_reading == Reading::NotYet) {
            m_reading = how;
        } else if (m_reading != how) {
            m_errorText = QStringLiteral("a cursor reads either records or views, not both");
            finish();
            return FileResult::Failed;
        }
        if (m_finished)
            return m_errorText.isEmpty() ? FileResult::EndOfFile : FileResult::Failed;
        if (!m_started) {
            m_started = true;
            const FileResult started = wholeTable() ? startStream() : start();
            if (started != FileResult::Ok)
                return started;
        }
        if (m_streaming)
            return advanceStream();
        while (++m_row < m_page.rows()) {
            // A name without people, or a person who fails a condition.
            if (m_page.isNull(m_row, 0) || (m_names && m_page.bytes(m_row, 6) != "t"))
                continue;
            ++m_delivered;
            return FileResult::Ok;
        }
        if (m_page.rows() < m_asked || pageSize() == 0) {
            finish();
            return FileResult::EndOfFile;
        }
        // Beyond the last row of this page.
        const int last = m_page.rows() - 1;
        m_afterMarker = m_page.isNull(last, 0);
        if (!m_afterMarker)
            m_lastPosition = m_page.integer(last, 0);
        m_lastId = static_cast<std::int32_t>(m_page.integer(last, 1));
        if (m_selection.order == PeopleOrder::KeyLastName)
            m_lastKey = m_page.binary(last, 5);
        m_chunk = std::min(m_chunk * 4, LargestChunk);
        m_asked = pageSize();
        const FileResult r = nextPage();
        if (r != FileResult::Ok)
            return r;
        return advance(how);
    }

    PgPeopleStore::Impl &m_store;
    PeopleSelection m_selection;
    pg::Connection m_db;
    pg::Result m_page;
    int m_row = -1;
    int m_chunk = FirstChunk;
    std::vector<pg::Param> m_params;
    std::optional<std::int64_t> m_lastPosition;
    std::int32_t m_lastId = 0;
    std::optional<pg_names::Search> m_names;   // read through the pieces of last names
    bool m_afterMarker = false;   // the last page ended on a name without people
    int m_delivered = 0;   // rows handed out
    bool m_streaming = false;
    bool m_streamOpen = false;
    bool m_headerRead = false;
    PeopleRowView m_streamed;
    int m_asked = 0;       // rows the current page asked for
    QByteArray m_lastKey;
    Reading m_reading = Reading::NotYet;
    bool m_started = false;
    bool m_finished = false;
    bool m_inSnapshot = false;
    bool m_quiet = false;
    QString m_errorText;
};

} // namespace

// ---------------------------------------------------------------------------

PgPeopleStore::PgPeopleStore(QString conninfo) : m_impl(std::make_unique<Impl>())
{
    m_impl->conninfo = std::move(conninfo);
}

PgPeopleStore::~PgPeopleStore() = default;

QString PgPeopleStore::conninfo() const { return m_impl->conninfo; }

void PgPeopleStore::setReadingOnly(bool readingOnly)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->readingOnly = readingOnly;
}

QString PgPeopleStore::describe() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->db.isOpen() ? m_impl->db.describe() : pg::describeConninfo(m_impl->conninfo);
}

bool PgPeopleStore::open()
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->useCount > 0) {
        ++m_impl->useCount;
        return true;
    }
    if (!m_impl->openFirst()) {
        m_impl->db.close();
        return false;
    }
    m_impl->useCount = 1;
    return true;
}

void PgPeopleStore::close()
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->useCount == 0)
        return;
    if (m_impl->useCount == 1) {
        while (!m_impl->reservations.empty())
            cancelPrimed(m_impl->reservations.latest());
    }
    if (--m_impl->useCount == 0) {
        m_impl->db.close();
        m_impl->dropIdle();
    }
}

int PgPeopleStore::useCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->useCount;
}

bool PgPeopleStore::isReadOnly() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->readOnly;
}

PeopleRecord &PgPeopleStore::buffer() { return m_impl->buffer; }

std::int64_t PgPeopleStore::count(const std::vector<PeopleCondition> &conditions)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    QString error;
    if (!d.ready(&error)) {
        report(Msg::RecordRetrievalError, error);
        return 0;
    }
    if (conditions.empty()) {
        pg::Result r = d.db.exec("SELECT count(*) FROM people");
        if (!r.ok()) {
            report(Msg::RecordRetrievalError, d.failure(r));
            return 0;
        }
        return r.integer(0, 0);
    }
    PeopleSelection s;
    s.order = PeopleOrder::Record;
    s.conditions = conditions;
    PgPeopleReader reader(d, s);
    std::int64_t n = 0;
    PeopleRowView row;
    while (reader.nextView(row) == FileResult::Ok)
        ++n;
    return n;
}

FileResult PgPeopleStore::fetch(std::int64_t position)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    QString error;
    if (!d.ready(&error)) {
        report(Msg::RecordRetrievalError, error);
        return FileResult::Failed;
    }
    // A row that another station is changing or deleting is held: it is not
    // read (a role that may only read cannot ask for the lock, and reads).
    PeopleRecord row;
    pg::Result r = d.readAt(position, d.readOnly ? "" : " FOR SHARE NOWAIT", &row);
    if (r.ok() && r.rows() == 1) {
        d.buffer = row;
        return FileResult::Ok;
    }
    if (!r.ok() && !d.db.isBroken() && r.error() == DriverError::HeldByOther)
        report(Msg::RecordNotRead, r.errorText());
    else
        report(Msg::RecordRetrievalError, r.ok() ? NotFoundText : d.failure(r));
    return FileResult::Failed;
}

std::optional<PeopleRecord> PgPeopleStore::read(std::int64_t position)
{
    std::lock_guard lock(m_impl->mutex);
    QString error;
    if (!m_impl->ready(&error))
        return std::nullopt;
    PeopleRecord row;
    pg::Result r = m_impl->readAt(position, "", &row);
    if (!r.ok() || r.rows() != 1)
        return std::nullopt;
    return row;
}

FileResult PgPeopleStore::reserveNextId(std::int64_t *position)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    d.buffer.clear();
    QString error;
    if (!d.ready(&error)) {
        report(Msg::RecordRetrievalError, error);
        return FileResult::Failed;
    }
    PeopleRecord blank;
    std::int64_t stored = 0;
    const FileResult result = d.number(blank, &stored);
    if (result != FileResult::Ok)
        return result;
    d.buffer.id = blank.id;
    d.reservations.add(stored, blank.id);
    if (position)
        *position = stored;
    return FileResult::Ok;
}

FileResult PgPeopleStore::insert(std::int64_t *position)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    QString error = peopleWidthProblem(d.buffer);
    if (!error.isEmpty() || !d.ready(&error)) {
        report(Msg::RecordInsertError, error);
        return FileResult::Failed;
    }
    std::int64_t stored = 0;
    if (d.buffer.id != 0 && !d.foreignKeys.isEmpty()) {
        report(Msg::RecordInsertError, d.foreignKeys);
        return FileResult::Failed;
    }
    if (const std::optional<std::int64_t> reserved = d.reservations.positionFor(d.buffer.id)) {
        pg::Result r = d.rewrite(*reserved, d.buffer);
        if (!r.ok()) {
            d.reportInsertError(r);
            return FileResult::Failed;
        }
        stored = *reserved;
        d.reservations.drop(stored);
        // A reserved row that another station removed meanwhile: store anew.
        if (r.affected() == 0) {
            pg::Result again = d.store(d.buffer, &stored);
            if (!again.ok()) {
                d.reportInsertError(again);
                return FileResult::Failed;
            }
        }
    } else if (d.buffer.id == 0) {
        const FileResult numbered = d.number(d.buffer, &stored);
        if (numbered != FileResult::Ok)
            return numbered;
    } else {
        pg::Result r = d.store(d.buffer, &stored);
        if (!r.ok()) {
            d.reportInsertError(r);
            return FileResult::Failed;
        }
    }
    if (position)
        *position = stored;
    return FileResult::Ok;
}

void PgPeopleStore::cancelPrimed()
{
    std::lock_guard lock(m_impl->mutex);
    if (const std::optional<std::int64_t> position = m_impl->reservations.toCancel(m_impl->buffer.id))
        cancelPrimed(*position);
}

void PgPeopleStore::cancelPrimed(std::int64_t position)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    if (!d.reservations.drop(position))
        return;
    QString error;
    if (!d.ready(&error)) {
        report(Msg::RecordNotDeleted, error);
        return;
    }
    pg::Result r = d.db.exec("DELETE FROM people WHERE pos = $1", {position});
    if (!r.ok())
        report(Msg::RecordNotDeleted, d.failure(r));
}

bool PgPeopleStore::hasReservedRow() const
{
    std::lock_guard lock(m_impl->mutex);
    return !m_impl->reservations.empty();
}

FileResult PgPeopleStore::change(std::int64_t position, const PeopleRecord &asRead)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    QString error = peopleWidthProblem(d.buffer);
    if (error.isEmpty())
        error = d.foreignKeys;
    if (!error.isEmpty()) {
        report(Msg::RecordNotUpdated, error);
        return FileResult::Failed;
    }
    if (!d.ready(&error)) {
        report(Msg::TransactionCancelled, error);
        return FileResult::Failed;
    }
    PeopleRecord stored;
    const std::optional<pg::Result> locked = d.frame(position, &stored, &error);
    if (!locked) {
        report(Msg::TransactionCancelled, error);
        return FileResult::Failed;
    }
    // Any difference between the row as read and as stored means another
    // station changed (or removed) it since.
    if (locked->rows() == 0 || !samePeoplePadded(stored, asRead)) {
        d.db.exec("ROLLBACK");
        if (locked->rows() == 1)
            d.buffer = stored;
        report(Msg::RecordChangedByOther);
        return FileResult::Failed;
    }
    pg::Result r = d.rewrite(position, d.buffer);
    if (!r.ok()) {
        error = d.failure(r);
        d.db.exec("ROLLBACK");
        report(Msg::RecordNotUpdated, error);
        return FileResult::Failed;
    }
    if (!d.commit(&error)) {
        report(Msg::RecordNotUpdated, error);
        return FileResult::Failed;
    }
    return FileResult::Ok;
}

FileResult PgPeopleStore::remove(std::int64_t position)
{
    std::lock_guard lock(m_impl->mutex);
    Impl &d = *m_impl;
    if (report(Msg::ConfirmDelete) != Answer::Yes)
        return FileResult::Cancelled;
    for (;;) {
        QString error;
        if (!d.ready(&error)) {
            report(Msg::TransactionCancelled, error);
            return FileResult::Failed;
        }
        PeopleRecord row;
        const std::optional<pg::Result> locked = d.frame(position, &row, &error);
        if (!locked) {
            report(Msg::TransactionCancelled, error);
            return FileResult::Failed;
        }
        bool done = false;
        if (!d.foreignKeys.isEmpty()) {
            error = d.foreignKeys;
        } else if (locked->rows() == 1) {
            d.buffer = row;
            pg::Result r = d.db.exec("DELETE FROM people WHERE pos = $1", {position});
            if (r.ok())
                done = d.commit(&error);
            else
                error = d.failure(r);
        } else {
            error = NotFoundText;
        }
        if (done) {
            d.reservations.drop(position);
            return FileResult::Ok;
        }
        d.db.exec("ROLLBACK");
        report(Msg::RecordNotDeleted, error);
        if (report(Msg::RecordDeleteError) != Answer::Yes)
            return FileResult::Failed;
    }
}

std::unique_ptr<PeopleReader> PgPeopleStore::reader(PeopleSelection selection)
{
    return std::make_unique<PgPeopleReader>(*m_impl, std::move(selection));
}

} // namespace qm
