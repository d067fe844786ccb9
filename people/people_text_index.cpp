#include "people/people_text_index.h"

#include "people/people_name_index.h"
#include "people/people_store.h"

#include <sqlite3.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace qm::people_text {

namespace {

constexpr std::int64_t Complete = std::numeric_limits<std::int64_t>::max();
// Rows the builder indexes per transaction: a writer on the GUI thread waits
// for one such step at most (some tens of milliseconds).
constexpr std::int64_t RowsPerStep = 5000;
constexpr std::int64_t NamesPerStep = 500;

std::atomic<bool> g_enabled = true;

// The state row says up to which stored position the index is built; the
// triggers keep only that part in step, so that the builder never indexes a
// row twice. A new (empty) file starts complete.
const std::vector<const char *> Schema = {
    "CREATE TABLE IF NOT EXISTS people_text_state (id INTEGER PRIMARY KEY CHECK (id = 1), indexed_to INTEGER NOT NULL)",
    "INSERT OR IGNORE INTO people_text_state (id, indexed_to)"
    " VALUES (1, CASE WHEN EXISTS (SELECT 1 FROM people) THEN 0 ELSE 9223372036854775807 END)",
    "CREATE VIEW IF NOT EXISTS people_text_source AS"
    " SELECT pos, ' ' || first_name || ' ' AS first_name, ' ' || last_name || ' ' AS last_name FROM people",
    "CREATE VIRTUAL TABLE IF NOT EXISTS people_text USING fts5(first_name, last_name,"
    " content='people_text_source', content_rowid='pos', tokenize='trigram')",
    "CREATE TRIGGER IF NOT EXISTS people_text_insert AFTER INSERT ON people"
    " WHEN new.pos <= (SELECT indexed_to FROM people_text_state) BEGIN"
    " INSERT INTO people_text (rowid, first_name, last_name)"
    " VALUES (new.pos, ' ' || new.first_name || ' ', ' ' || new.last_name || ' '); END",
    "CREATE TRIGGER IF NOT EXISTS people_text_delete AFTER DELETE ON people"
    " WHEN old.pos <= (SELECT indexed_to FROM people_text_state) BEGIN"
    " INSERT INTO people_text (people_text, rowid, first_name, last_name)"
    " VALUES ('delete', old.pos, ' ' || old.first_name || ' ', ' ' || old.last_name || ' '); END",
    "CREATE TRIGGER IF NOT EXISTS people_text_update AFTER UPDATE OF first_name, last_name ON people"
    " WHEN old.pos <= (SELECT indexed_to FROM people_text_state) BEGIN"
    " INSERT INTO people_text (people_text, rowid, first_name, last_name)"
    " VALUES ('delete', old.pos, ' ' || old.first_name || ' ', ' ' || old.last_name || ' ');"
    " INSERT INTO people_text (rowid, first_name, last_name)"
    " VALUES (new.pos, ' ' || new.first_name || ' ', ' ' || new.last_name || ' '); END",
};

const char *const IndexStepSql =
    "INSERT INTO people_text (rowid, first_name, last_name)"
    " SELECT pos, ' ' || first_name || ' ', ' ' || last_name || ' ' FROM people WHERE pos > ? AND pos <= ?";

// The characters that can stand beside a text of two characters in a name:
// the single-byte characters the fields hold (code page 1252), in lower
// case as the index keeps them, and the blank at either end of a name.
const QList<uint> &neighbours()
{
    static const QList<uint> chars = [] {
        QString all;
        for (char16_t c = 0x20; c < 0x7f; ++c)
            all += QChar(c);
        for (char16_t c = 0xa0; c <= 0xff; ++c)
            all += QChar(c);
        all += QString::fromUtf8("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
        QList<uint> out;
        for (uint c : all.toLower().toUcs4())
            if (!out.contains(c))
                out << c;
        return out;
    }();
    return chars;
}

QString phrase(const QString &column, const QString &text)
{
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return column + QStringLiteral(" : \"") + quoted + u'"';
}

// The query part for one condition, or nothing for a text too short.
std::optional<QString> matchOne(const QString &column, const QString &text)
{
    const QList<uint> chars = text.toLower().toUcs4();
    if (chars.size() >= 3)
        return phrase(column, text);
    if (chars.size() != 2)
        return std::nullopt;
    QStringList alternatives;
    for (uint u : neighbours()) {
        const char32_t c = u;
        const QString n = QString::fromUcs4(&c, 1);
        alternatives << phrase(column, n + text) << phrase(column, text + n);
    }
    return u'(' + alternatives.join(QStringLiteral(" OR ")) + u')';
}

} // namespace

const std::vector<const char *> &schema() { return Schema; }

void setEnabled(bool on) { g_enabled = on; }
bool isEnabled() { return g_enabled; }

std::optional<QString> matchFor(const std::vector<PeopleCondition> &conditions)
{
    QStringList parts;
    for (const PeopleCondition &c : conditions) {
        // A first name that begins with a text holds it after the blank
        // before the name, one equal to it between the two blanks. (The key
        // finds the last names that begin with a text or equal it.)
        using Op = PeopleCondition::Op;
        const bool first = c.field == PeopleField::FirstName;
        const bool equal = c.op == Op::Equal && first;
        if (c.op != Op::Contains && !(c.op == Op::BeginsWith && first) && !equal)
            continue;
        const QString column = c.field == PeopleField::FirstName ? QStringLiteral("first_name")
                             : c.field == PeopleField::LastName  ? QStringLiteral("last_name")
                                                                 : QString();
        if (column.isEmpty())
            continue;
        // The same text the condition itself compares with.
        QString text = people_store::foldKey(c.value.toString());
        if (c.op != Op::Contains && !text.isEmpty())
            text = u' ' + text + (equal ? QStringLiteral(" ") : QString());
        if (std::optional<QString> part = matchOne(column, text))
            parts << *part;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" AND "));
}

bool isComplete(SqliteConnection &db)
{
    SqlStatement s = db.prepare("SELECT indexed_to FROM people_text_state WHERE id = 1");
    return s.isValid() && s.step() == SQLITE_ROW && s.columnInt(0) == Complete;
}

std::int64_t mostToSort(const QString &match)
{
    return match.contains(QLatin1String(" OR ")) ? 20000 : 100000;
}

std::int64_t countCandidates(SqliteConnection &db, const QString &match, std::int64_t limit)
{
    SqlStatement s = db.prepare("SELECT count(*) FROM (SELECT 1 FROM people_text WHERE people_text MATCH ? LIMIT ?)");
    if (!s.isValid())
        return -1;
    s.bind(1, match);
    s.bind(2, limit + 1);
    return s.step() == SQLITE_ROW ? s.columnInt(0) : -1;
}

int holdBack(SqliteConnection &db)
{
    if (const int rc = people_names::holdBack(db); rc != SQLITE_OK)
        return rc;
    if (!isComplete(db))
        return SQLITE_OK;
    return db.exec("UPDATE people_text_state SET indexed_to = (SELECT ifnull(max(pos), 0) FROM people) WHERE id = 1");
}

int catchUp(SqliteConnection &db)
{
    if (const int rc = people_names::catchUp(db); rc != SQLITE_OK)
        return rc;
    SqlStatement state = db.prepare("SELECT indexed_to FROM people_text_state WHERE id = 1");
    if (!state.isValid() || state.step() != SQLITE_ROW)
        return SQLITE_OK;   // no index in this file: the builder makes it
    const std::int64_t from = state.columnInt(0);
    state = SqlStatement();
    if (from == Complete)
        return SQLITE_OK;
    int rc = db.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    SqlStatement index = db.prepare(IndexStepSql);
    index.bind(1, from);
    index.bind(2, Complete);
    rc = index.step();
    index = SqlStatement();
    if (rc == SQLITE_DONE) {
        SqlStatement mark = db.prepare("UPDATE people_text_state SET indexed_to = ? WHERE id = 1");
        mark.bind(1, Complete);
        rc = mark.step();
    }
    if (rc != SQLITE_DONE) {
        db.exec("ROLLBACK");
        return rc;
    }
    return db.exec("COMMIT");
}

// --- Builder ---------------------------------------------------------------

struct Builder::Impl {
    std::thread worker;
    std::atomic<bool> stopping = false;
    std::atomic<bool> complete = false;
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool running = false;
    QString error;

    void finish(const QString &text)
    {
        std::lock_guard lock(mutex);
        error = text;
        running = false;
        ended.notify_all();
    }

    // One transaction: creates what is missing, indexes the next rows.
    // Returns SQLITE_OK, SQLITE_BUSY (try again) or an error code.
    int step(SqliteConnection &db)
    {
        int rc = db.exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return rc;
        auto fail = [&](int code) {
            db.exec("ROLLBACK");
            return code;
        };
        // An index of names of an earlier form goes first (people_name_index.h).
        if (people_names::isOutdated(db) && (rc = people_names::forget(db)) != SQLITE_OK)
            return fail(rc);
        for (const auto *statements : {&Schema, &people_names::schema()}) {
            for (const char *sql : *statements) {
                if ((rc = db.exec(sql)) != SQLITE_OK)
                    return fail(rc);
            }
        }
        SqlStatement state = db.prepare("SELECT indexed_to, (SELECT ifnull(max(pos), 0) FROM people)"
                                        " FROM people_text_state WHERE id = 1");
        if (!state.isValid())
            return fail(state.prepareCode());
        if ((rc = state.step()) != SQLITE_ROW)
            return fail(rc);
        const std::int64_t from = state.columnInt(0);
        const std::int64_t last = state.columnInt(1);
        state = SqlStatement();
        if (from != Complete) {
            const std::int64_t to = from + RowsPerStep;
            SqlStatement index = db.prepare(IndexStepSql);
            index.bind(1, from);
            index.bind(2, to);
            if ((rc = index.step()) != SQLITE_DONE)
                return fail(rc);
            index = SqlStatement();
            SqlStatement mark = db.prepare("UPDATE people_text_state SET indexed_to = ? WHERE id = 1");
            mark.bind(1, to >= last ? Complete : to);
            if ((rc = mark.step()) != SQLITE_DONE)
                return fail(rc);
            mark = SqlStatement();
        } else {
            // Then the index of names (people_name_index.h), in smaller
            // steps: each name added costs more than a row of the other.
            bool namesComplete = false;
            if ((rc = people_names::buildStep(db, NamesPerStep, &namesComplete)) != SQLITE_OK)
                return fail(rc);
            complete = namesComplete;
        }
        return db.exec("COMMIT") == SQLITE_OK ? SQLITE_OK : fail(db.errorCode());
    }

    void run(const QString &path)
    {
        SqliteConnection db;
        if (const int rc = db.open(path, SqliteConnection::Mode::ReadWrite); rc != SQLITE_OK) {
            finish(db.errorText());
            return;
        }
        db.setBusyTimeout(2000);
        db.setCancelFlag(&stopping);
        // The pages the steps write again and again (the end of the index
        // of names, the full-text index's latest segments) stay in memory.
        db.exec("PRAGMA cache_size=-32768");
        db.exec("PRAGMA synchronous=NORMAL");
        while (!stopping && !complete) {
            const int rc = step(db);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (rc != SQLITE_OK) {
                finish(stopping ? QString() : db.errorText());
                return;
            }
        }
        finish({});
    }
};

Builder::Builder() : m_impl(std::make_unique<Impl>()) {}
Builder::~Builder() { stop(); }

void Builder::start(const QString &path)
{
    stop();
    Impl &d = *m_impl;
    {
        SqliteConnection db;
        if (db.open(path, SqliteConnection::Mode::ReadOnly) == SQLITE_OK && people_text::isComplete(db)
            && people_names::isComplete(db)) {
            d.complete = true;
            return;
        }
    }
    d.complete = false;
    d.stopping = false;
    d.error.clear();
    d.running = true;
    d.worker = std::thread([&d, path] { d.run(path); });
}

void Builder::stop()
{
    Impl &d = *m_impl;
    d.stopping = true;
    if (d.worker.joinable())
        d.worker.join();
    d.running = false;
}

bool Builder::isComplete() const { return m_impl->complete; }

bool Builder::waitUntilComplete() const
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->ended.wait(lock, [this] { return !m_impl->running; });
    return m_impl->complete;
}

QString Builder::errorText() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->error;
}

} // namespace qm::people_text
