/*
 * Keeps the people table of one SQLite file behind a file manager and one shared record buffer.
 * The operations that touch rows take the file's mutex, run their SQL through Impl, which mostly
 * hands back raw SQLite codes, and turn those codes into messages and a FileResult. A new row is
 * either numbered and stored in one go by insert(), or stored blank by reserveNextId() and later
 * rewritten by insert() or deleted by cancelPrimed(); the reservations link these steps. Changes
 * and deletes reread the row inside a transaction. Opens are counted, and the first and last user
 * start and stop the text index.
 */
#include "people/sqlite_people_store.h"

#include "people/people_reservations.h"
#include "people/people_store.h"
#include "people/people_text_index.h"
#include "framework/core/file_manager.h"
#include "framework/core/lock_wait.h"
#include "framework/core/scoped_transaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace qm {

namespace {

// Changes and deletes wait this long for another station's lock.
constexpr int TransactionTimeoutMs = 2000;
// Numbering stores the new row this many times before it asks.
constexpr int NumberingAttempts = 3;

const QString NotOpenText = QStringLiteral("the people file is not open");
const QString NotFoundText = QStringLiteral("no record at this position");

// The column list comes from people_store, as does readRow(), which decodes the result; the two
// have to stay in step.
const QByteArray ReadAtSql = QByteArray("SELECT ") + people_store::Columns + " FROM people WHERE pos = ?";

} // namespace

// The helpers in here take no lock and do not test whether the file is open: their callers hold
// the file's mutex and have checked isOpen() before. Members are destroyed in reverse order, so
// the index builder goes before the file manager.
struct SqlitePeopleStore::Impl {
    FileManager file{people_store::settings(QStringLiteral("PEOPLE.sqlite"))};
    // insert() and change() store what this holds; fetch() and remove() fill it from the file.
    PeopleRecord buffer;
    PeopleReservations reservations;
    people_text::Builder textIndex;

    SqliteConnection &db() { return file.connection(); }

    // Reads the row at a position. Returns SQLITE_ROW, SQLITE_DONE (no such
    // row) or the error code.
    int readAt(std::int64_t position, PeopleRecord &out)
    {
        SqlStatement s = db().prepare(ReadAtSql.constData());
        if (!s.isValid())
            return s.prepareCode();
        s.bind(1, position);
        const int rc = s.step();
        // `out` is written only when a row was found. After SQLITE_DONE or an error the caller's
        // record keeps what it held.
        if (rc == SQLITE_ROW) {
            StoredPerson row;
            people_store::readRow(s, row);
            out = row.record;
        }
        return rc;
    }

    // The next identifier: the last one in PEO:KeyId order plus 1, or 1
    // when the file is empty or its last identifier is below 1 (another
    // program may store 0 or negative ones): a row is never numbered 0.
    // Returns false after a read error (text in *error).
    bool nextId(std::int64_t &id, QString *error)
    {
        // Reserved blank rows count here like any others, which is what keeps their numbers from
        // being given twice. Gaps are not filled: with 1, 2 and 7 stored, the next identifier is
        // 8.
        SqlStatement s = db().prepare("SELECT id FROM people ORDER BY id DESC LIMIT 1");
        const int rc = s.isValid() ? s.step() : s.prepareCode();
        if (rc == SQLITE_DONE) {
            id = 1;
            return true;
        }
        if (rc != SQLITE_ROW) {
            *error = db().errorText();
            return false;
        }
        const std::int64_t last = s.columnInt(0);
        // The sum is made in 64 bits, so a last identifier of 2147483647 gives 2147483648 without
        // overflow, and number() can refuse it. A last one of -5 or 0 gives 1, and 41 gives 42.
        id = last < 1 ? 1 : last + 1;
        return true;
    }

    // Runs one change of the file: `sql` with the parameters `bind` gives it.
    // Returns SQLITE_OK when it ran, otherwise the SQLite code (the text in
    // *error).
    template <typename Bind>
    int run(const char *sql, Bind bind, QString *error)
    {
        SqlStatement s = db().prepare(sql);
        // A statement that could not be prepared is neither bound nor stepped; its prepare code
        // then stands in for the result of the step.
        int rc = s.isValid() ? SQLITE_OK : s.prepareCode();
        if (rc == SQLITE_OK) {
            bind(s);
            rc = s.step();
        }
        // A statement that returns no rows ends with SQLITE_DONE, so this is the one good result,
        // and callers see it as SQLITE_OK. The text is fetched at once because a later call on the
        // connection would replace it.
        if (rc != SQLITE_DONE) {
            *error = db().errorText();
            return rc;
        }
        return SQLITE_OK;
    }

    // Stores `record` as a new row. Returns the SQLite code; *position gets
    // the stored position.
    int store(const PeopleRecord &record, std::int64_t *position, QString *error)
    {
        const int rc = run(people_store::InsertSql,
                           [&](SqlStatement &s) { people_store::bindRecord(s, 1, record); }, error);
        // The position is taken only after success: after a failed insert SQLite still gives the
        // rowid of an earlier one.
        if (rc == SQLITE_OK)
            *position = db().lastInsertRowid();
        return rc;
    }

    // Rewrites the row at `position`. Returns the SQLite code; *changed
    // tells whether a row was there.
    int rewrite(std::int64_t position, const PeopleRecord &record, bool *changed, QString *error)
    {
        const int rc = run(
            "UPDATE people SET id = ?, first_name = ?, last_name = ?, gender = ?, last_name_key = ? WHERE pos = ?",
            [&](SqlStatement &s) {
                // The record takes the five parameters from 1 on, in the order of the SET list,
                // which leaves 6 for the position. A column added to the list moves that number.
                people_store::bindRecord(s, 1, record);
                s.bind(6, position);
            },
            error);
        // An UPDATE that matches no row still succeeds, so only the change count shows that the
        // row is gone. After an error *changed is left alone.
        if (rc == SQLITE_OK)
            *changed = db().changes() > 0;
        return rc;
    }

    // Deleting a position that holds no row is also SQLITE_OK. A caller that must know whether the
    // row was there reads it first, as remove() does.
    int erase(std::int64_t position, QString *error)
    {
        return run("DELETE FROM people WHERE pos = ?", [&](SqlStatement &s) { s.bind(1, position); }, error);
    }

    // Automatic numbering: stores `record` under the next identifier,
    // NumberingAttempts times, then asks whether to try again. A wait for
    // another station's lock that the user gives up abandons the insert
    // without the question.
    FileResult number(PeopleRecord &record, std::int64_t *position)
    {
        for (;;) {
            QString error;
            // Each attempt works out the identifier afresh, because another station may store the
            // same one between nextId() and store(). If the last is 41 and two stations both try
            // 42, the one refused for the duplicate key finds 42 stored and tries 43.
            for (int attempt = 0; attempt < NumberingAttempts; ++attempt) {
                std::int64_t id = 0;
                if (!nextId(id, &error)) {
                    file.report(Msg::RecordRetrievalError, error);
                    return FileResult::Failed;
                }
                // The record holds 32 bits. A larger number counts as a failed attempt, so the
                // user is asked in the end and can go on if the highest row has been deleted
                // meanwhile.
                if (id > std::numeric_limits<std::int32_t>::max()) {
                    error = QStringLiteral("no identifier above 2147483647 is free");
                    continue;
                }
                // The number goes into a copy, so the caller's record keeps its old identifier
                // until a row is really stored.
                PeopleRecord numbered = record;
                numbered.id = static_cast<std::int32_t>(id);
                if (store(numbered, position, &error) == SQLITE_OK) {
                    record.id = numbered.id;
                    return FileResult::Ok;
                }
                if (LockWaitScope::cancelled())
                    return FileResult::Cancelled;
            }
            // `error` holds the text of the latest failed attempt. Yes starts another round of
            // three; with any other answer nothing has been stored.
            if (file.report(Msg::AutoIncrementError, error) != Answer::Yes)
                return FileResult::Cancelled;
        }
    }

    // Only shows the message that fits the code; returning Failed is left to the caller.
    void reportInsertError(int rc, const QString &error)
    {
        if (driverErrorFromSqlite(rc) == DriverError::DuplicateKey)
            file.report(Msg::DuplicateKeyError, error, PeopleFile::keyDescription(PeopleOrder::KeyId));
        else
            file.report(Msg::RecordInsertError, error);
    }
};

SqlitePeopleStore::SqlitePeopleStore() : m_impl(std::make_unique<Impl>()) {}
SqlitePeopleStore::~SqlitePeopleStore() = default;

void SqlitePeopleStore::setPath(const QString &path) { m_impl->file.setPath(path); }
QString SqlitePeopleStore::path() const { return m_impl->file.path(); }
FileManager &SqlitePeopleStore::fileManager() { return m_impl->file; }

bool SqlitePeopleStore::open()
{
    std::lock_guard lock(m_impl->file.mutex());
    if (!m_impl->file.open())
        return false;
    // The file's own open() has already counted this user, so 1 means the first. Later opens must
    // neither choose the key form again nor start a second index builder.
    if (m_impl->file.useCount() == 1) {
        // An old file that stayed read-only keeps its upper-cased keys.
        people_store::useUpperCaseKeys(m_impl->file.storedKeyVersion() == 0);
        if (!m_impl->file.isReadOnly())
            m_impl->textIndex.start(m_impl->file.path());
    }
    return true;
}

bool SqlitePeopleStore::isTextIndexComplete() const { return m_impl->textIndex.isComplete(); }
bool SqlitePeopleStore::waitForTextIndex() const { return m_impl->textIndex.waitUntilComplete(); }

void SqlitePeopleStore::close()
{
    // cancelPrimed() below locks the same mutex again on this thread, so it has to be a recursive
    // one.
    std::lock_guard lock(m_impl->file.mutex());
    // Tested before file.close() counts down, so 1 means the last user, and the reserved rows are
    // deleted while the connection is still open. The loop ends even if a delete fails, because
    // cancelPrimed() drops the reservation before it touches the row.
    if (m_impl->file.useCount() == 1) {
        // The last user leaves no reserved rows behind.
        while (!m_impl->reservations.empty())
            cancelPrimed(m_impl->reservations.latest());
        // The part of the index built so far stays; the next open goes on.
        m_impl->textIndex.stop();
    }
    m_impl->file.close();
}

int SqlitePeopleStore::useCount() const { return m_impl->file.useCount(); }
bool SqlitePeopleStore::isReadOnly() const { return m_impl->file.isReadOnly(); }
PeopleRecord &SqlitePeopleStore::buffer() { return m_impl->buffer; }

std::int64_t SqlitePeopleStore::count(const std::vector<PeopleCondition> &conditions)
{
    std::lock_guard lock(m_impl->file.mutex());
    // A failure also gives 0, after its message, so the value alone does not tell an empty result
    // from a failed read.
    if (!m_impl->db().isOpen()) {
        m_impl->file.report(Msg::RecordRetrievalError, NotOpenText);
        return 0;
    }
    people_store::Query query;
    query.sql = "SELECT count(*) FROM people";
    // The conditions add their text to the statement here, and bindTo() supplies their values once
    // it is prepared.
    people_store::appendWhere(query, conditions);
    SqlStatement s = m_impl->db().prepare(query.sql.constData());
    query.bindTo(s);
    const int rc = s.isValid() ? s.step() : s.prepareCode();
    // count(*) gives one row even for an empty table, so any other code, SQLITE_DONE included, is
    // a failure.
    if (rc != SQLITE_ROW) {
        people_store::reportReadError(m_impl->file, rc, m_impl->db().errorText());
        return 0;
    }
    return s.columnInt(0);
}

FileResult SqlitePeopleStore::fetch(std::int64_t position)
{
    std::lock_guard lock(m_impl->file.mutex());
    if (!m_impl->db().isOpen()) {
        m_impl->file.report(Msg::RecordRetrievalError, NotOpenText);
        return FileResult::Failed;
    }
    // Read into a local record first, so that a failed read leaves the shared buffer as it was.
    PeopleRecord row;
    const int rc = m_impl->readAt(position, row);
    if (rc == SQLITE_ROW) {
        m_impl->buffer = row;
        return FileResult::Ok;
    }
    // A missing row is no error to SQLite and has no text of its own, so NotFoundText takes its
    // place.
    people_store::reportReadError(m_impl->file, rc, rc == SQLITE_DONE ? NotFoundText : m_impl->db().errorText());
    return FileResult::Failed;
}

// The quiet counterpart of fetch(): a closed file, a missing row and a read error all give nullopt
// without a message from here.
std::optional<PeopleRecord> SqlitePeopleStore::read(std::int64_t position)
{
    std::lock_guard lock(m_impl->file.mutex());
    PeopleRecord row;
    if (!m_impl->db().isOpen() || m_impl->readAt(position, row) != SQLITE_ROW)
        return std::nullopt;
    return row;
}

FileResult SqlitePeopleStore::reserveNextId(std::int64_t *position)
{
    const LockWaitScope waits;
    std::lock_guard lock(m_impl->file.mutex());
    // Cleared before anything can fail, so after a failed reservation the buffer is empty and does
    // not hold the former record.
    m_impl->buffer.clear();
    if (!m_impl->db().isOpen()) {
        m_impl->file.report(Msg::RecordRetrievalError, NotOpenText);
        return FileResult::Failed;
    }
    // The blank row holds the number for the other stations. If the last identifier is 41, this
    // row is stored as 42 and the next reservation anywhere gets 43.
    PeopleRecord blank;
    std::int64_t stored = 0;
    const FileResult result = m_impl->number(blank, &stored);
    if (result != FileResult::Ok)
        return result;
    m_impl->buffer.id = blank.id;
    // Both values are kept: insert() finds the reservation by the buffer's identifier, while
    // cancelPrimed(position) finds it by its place.
    m_impl->reservations.add(stored, blank.id);
    if (position)
        *position = stored;
    return FileResult::Ok;
}

FileResult SqlitePeopleStore::insert(std::int64_t *position)
{
    const LockWaitScope waits;
    std::lock_guard lock(m_impl->file.mutex());
    Impl &d = *m_impl;
    const QString tooWide = peopleWidthProblem(d.buffer);
    if (!tooWide.isEmpty()) {
        d.file.report(Msg::RecordInsertError, tooWide);
        return FileResult::Failed;
    }
    if (!d.db().isOpen()) {
        d.file.report(Msg::RecordInsertError, NotOpenText);
        return FileResult::Failed;
    }
    QString error;
    std::int64_t stored = 0;
    // Three cases: an identifier reserved here rewrites its row, 0 is numbered now, and any other
    // is stored as given and may meet a duplicate key.
    if (const std::optional<std::int64_t> reserved = d.reservations.positionFor(d.buffer.id)) {
        // Other windows may reserve and insert while this one waits for a
        // lock, so the reservation is found again by its position after it.
        const std::int64_t reservedAt = *reserved;
        bool changed = false;
        const int rc = d.rewrite(reservedAt, d.buffer, &changed, &error);
        // After a failure the reservation stays, so insert() can be tried again or cancelPrimed()
        // can still delete the row.
        if (rc != SQLITE_OK) {
            d.reportInsertError(rc, error);
            return FileResult::Failed;
        }
        stored = reservedAt;
        d.reservations.drop(reservedAt);
        // A reserved row that another station removed meanwhile: store anew.
        if (!changed) {
            // The identifier is kept but the row gets a new position, which replaces reservedAt in
            // `stored`. If another station has taken the number since, this ends in the duplicate
            // key message.
            const int again = d.store(d.buffer, &stored, &error);
            if (again != SQLITE_OK) {
                d.reportInsertError(again, error);
                return FileResult::Failed;
            }
        }
    } else if (d.buffer.id == 0) {
        // On success the new identifier is written into the buffer itself, where the caller can
        // read it.
        const FileResult numbered = d.number(d.buffer, &stored);
        if (numbered != FileResult::Ok)
            return numbered;
    } else {
        const int rc = d.store(d.buffer, &stored, &error);
        if (rc != SQLITE_OK) {
            d.reportInsertError(rc, error);
            return FileResult::Failed;
        }
    }
    if (position)
        *position = stored;
    return FileResult::Ok;
}

void SqlitePeopleStore::cancelPrimed()
{
    std::lock_guard lock(m_impl->file.mutex());
    if (const std::optional<std::int64_t> position = m_impl->reservations.toCancel(m_impl->buffer.id))
        cancelPrimed(*position);
}

void SqlitePeopleStore::cancelPrimed(std::int64_t position)
{
    const LockWaitScope waits;
    std::lock_guard lock(m_impl->file.mutex());
    // A position that is not reserved ends here, so this cannot delete an ordinary row, and a
    // second call does nothing. The reservation is forgotten even if the delete below fails.
    if (!m_impl->reservations.drop(position))
        return;
    QString error;
    if (m_impl->db().isOpen() && m_impl->erase(position, &error) != SQLITE_OK)
        m_impl->file.report(Msg::RecordNotDeleted, error);
}

bool SqlitePeopleStore::hasReservedRow() const
{
    std::lock_guard lock(m_impl->file.mutex());
    return !m_impl->reservations.empty();
}

FileResult SqlitePeopleStore::change(std::int64_t position, const PeopleRecord &asRead)
{
    const LockWaitScope waits;
    std::lock_guard lock(m_impl->file.mutex());
    Impl &d = *m_impl;
    QString error = peopleWidthProblem(d.buffer);
    if (error.isEmpty() && !d.db().isOpen())
        error = NotOpenText;
    if (!error.isEmpty()) {
        d.file.report(Msg::RecordNotUpdated, error);
        return FileResult::Failed;
    }
    // Reading, comparing and rewriting share one transaction, so the row that was compared is the
    // row that gets rewritten.
    ScopedTransaction transaction(d.file);
    if (!transaction.begin(TransactionTimeoutMs)) {
        d.file.report(Msg::TransactionCancelled, transaction.errorText());
        return FileResult::Failed;
    }
    // Compare the row as read with the row as stored: any difference means
    // another station changed (or removed) it since.
    PeopleRecord stored;
    const int readRc = d.readAt(position, stored);
    if (readRc != SQLITE_ROW && readRc != SQLITE_DONE) {
        // The text is fetched before the rollback, which runs a statement of its own and would
        // replace it.
        error = d.db().errorText();
        transaction.rollback();
        d.file.report(Msg::RecordNotUpdated, error);
        return FileResult::Failed;
    }
    // A removed row and a differing one end alike, but only the second has values to show: they
    // replace the user's edits in the buffer. The rollback comes before the message so that no
    // lock is held while the user reads it.
    if (readRc == SQLITE_DONE || !samePeoplePadded(stored, asRead)) {
        transaction.rollback();
        if (readRc == SQLITE_ROW)
            d.buffer = stored;
        d.file.report(Msg::RecordChangedByOther);
        return FileResult::Failed;
    }
    bool changed = false;
    if (d.rewrite(position, d.buffer, &changed, &error) != SQLITE_OK) {
        transaction.rollback();
        d.file.report(Msg::RecordNotUpdated, error);
        return FileResult::Failed;
    }
    if (!transaction.commit()) {
        d.file.report(Msg::RecordNotUpdated, transaction.errorText());
        return FileResult::Failed;
    }
    return FileResult::Ok;
}

FileResult SqlitePeopleStore::remove(std::int64_t position)
{
    const LockWaitScope waits;
    std::lock_guard lock(m_impl->file.mutex());
    Impl &d = *m_impl;
    // Asked once, before the loop and outside a transaction: a retry does not ask it again, and no
    // lock waits for the answer.
    if (d.file.report(Msg::ConfirmDelete) != Answer::Yes)
        return FileResult::Cancelled;
    for (;;) {
        ScopedTransaction transaction(d.file);
        if (!d.db().isOpen() || !transaction.begin(TransactionTimeoutMs)) {
            d.file.report(Msg::TransactionCancelled, d.db().isOpen() ? transaction.errorText() : NotOpenText);
            return FileResult::Failed;
        }
        QString error;
        PeopleRecord row;
        const int readRc = d.readAt(position, row);
        bool done = false;
        if (readRc == SQLITE_ROW) {
            // The buffer gets the row before it is deleted, so the caller still has its values
            // afterwards.
            d.buffer = row;
            // The commit runs only after a successful delete. If `error` is still empty then, it
            // was the commit that failed, and the transaction has the text.
            done = d.erase(position, &error) == SQLITE_OK && transaction.commit();
            if (!done && error.isEmpty())
                error = transaction.errorText();
        } else {
            error = readRc == SQLITE_DONE ? NotFoundText : d.db().errorText();
        }
        if (done) {
            // The row may have been a reserved one. Left in the list, insert() would try to
            // rewrite it and close() would delete at this position again.
            d.reservations.drop(position);
            return FileResult::Ok;
        }
        // Ended before the two messages below, so other stations can work while the user decides.
        // Yes starts over with a new transaction and a fresh read.
        transaction.rollback();
        d.file.report(Msg::RecordNotDeleted, error);
        if (d.file.report(Msg::RecordDeleteError) != Answer::Yes)
            return FileResult::Failed;
    }
}

QString PeopleFile::keyDescription(PeopleOrder order)
{
    // Without a default label a compiler can warn when PeopleOrder gains a value that is not
    // handled here.
    switch (order) {
    case PeopleOrder::KeyId: return QStringLiteral("PEO:KeyId");
    case PeopleOrder::KeyLastName: return QStringLiteral("PEO:KeyLastName");
    case PeopleOrder::Record: break;
    }
    return {};
}

QString PeopleFile::keyExpression(PeopleOrder order)
{
    switch (order) {
    case PeopleOrder::KeyId: return QStringLiteral("PEO:Id");
    case PeopleOrder::KeyLastName: return QStringLiteral("UPPER(PEO:LastName)");
    case PeopleOrder::Record: break;
    }
    return {};
}

} // namespace qm
