/*
 * Streams the rows of one people selection out of SQLite, one per call to next. The first call
 * opens the connection and turns the selection into one or more queries, the phases; later calls
 * step the current statement and move to the next phase when it runs dry. The end and a failure
 * both pass through finish, after which the cursor cannot be restarted.
 */
#include "app/people.h"

#include "app/people_store.h"
#include "framework/core/error_manager.h"
#include "framework/core/file_manager.h"

#include <sqlite3.h>

namespace qm {

// A cursor opens its connection on its first read, on the thread that
// reads, and keeps one statement stepping along the chosen index. The
// statement holds a read snapshot until the end of the key is reached.
struct PeopleCursor::Impl {
    PeopleSelection selection;
    SqliteConnection db;
    std::vector<people_store::Query> phases;
    std::size_t phase = 0;
    SqlStatement statement;
    bool started = false;
    bool finished = false;
    bool quiet = false;
    bool inRead = false;  // a read transaction spans the phases
    QString errorText;

    // Ends the read: drops the statement and its snapshot.
    void finish()
    {
        // The statement goes before the COMMIT, because SQLite keeps the read snapshot as long as
        // a reading statement is still active.
        statement = SqlStatement();
        if (inRead)
            db.exec("COMMIT");
        inRead = false;
        finished = true;
    }

    FileResult fail(int rc, const QString &text = {})
    {
        // Read before finish, whose COMMIT would replace the connection's last error. A connection
        // that never opened has no text of its own, so the code's general description stands in.
        errorText = !text.isEmpty() ? text : db.isOpen() ? db.errorText() : QString::fromUtf8(sqlite3_errstr(rc));
        if (errorText.isEmpty())
            errorText = QString::fromUtf8(sqlite3_errstr(rc));
        finish();
        // Quiet suppresses only the message; errorText and the Failed result are the same either
        // way.
        if (!quiet) {
            const Msg msg = driverErrorFromSqlite(rc) == DriverError::HeldByOther ? Msg::RecordNotRead
                                                                                    : Msg::RecordRetrievalError;
            MessageArgs args;
            args.errorText = errorText;
            args.file = QStringLiteral("people");
            ErrorManager::instance().throwMessage(msg, args);
        }
        return FileResult::Failed;
    }

    FileResult start()
    {
        started = true;
        int rc = PeopleFile::shared().fileManager().openReader(db);
        if (rc != SQLITE_OK)
            return fail(rc);
        std::optional<QVariant> positionKey;
        // Turns the start position into its key in the chosen index. An explicit startKey takes
        // precedence, and Record order needs no lookup.
        if (selection.startAfterPosition && !selection.startKey && selection.order != PeopleOrder::Record) {
            SqlStatement key = db.prepare(people_store::keyOfPositionSql(selection.order));
            if (!key.isValid())
                return fail(key.prepareCode());
            key.bind(1, *selection.startAfterPosition);
            rc = key.step();
            if (rc == SQLITE_ROW) {
                positionKey = selection.order == PeopleOrder::KeyLastName ? QVariant(key.columnText(0))
                                                                           : QVariant::fromValue<qlonglong>(key.columnInt(0));
            } else if (rc == SQLITE_DONE) {
                // The row to start after is gone: nothing to position on.
                return fail(SQLITE_NOTFOUND, QStringLiteral("no record at the start position"));
            } else {
                return fail(rc);
            }
        }
        phases = people_store::selectQueries(selection, positionKey);
        // Several phases read one snapshot of the file.
        if (phases.size() > 1) {
            // Without the transaction, a write by another connection between two phases could make
            // a row appear twice or not at all. A single statement holds its own snapshot.
            if ((rc = db.exec("BEGIN")) != SQLITE_OK)
                return fail(rc);
            inRead = true;
        }
        return prepare(0);
    }

    // Prepares the statement of one phase of the read.
    FileResult prepare(std::size_t index)
    {
        phase = index;
        statement = db.prepare(phases[index].sql.constData());
        if (!statement.isValid())
            return fail(statement.prepareCode());
        phases[index].bindTo(statement);
        return FileResult::Ok;
    }
};

PeopleCursor::PeopleCursor(PeopleSelection selection) : m_impl(std::make_unique<Impl>())
{
    m_impl->selection = std::move(selection);
}

// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
PeopleCursor::~PeopleCursor() = default;

void PeopleCursor::setQuiet(bool quiet) { m_impl->quiet = quiet; }
QString PeopleCursor::errorText() const { return m_impl->errorText; }

FileResult PeopleCursor::next(StoredPerson &out)
{
    Impl &d = *m_impl;
    // Calls after the end repeat the same result. fail never leaves errorText empty, so an empty
    // text means a normal end.
    if (d.finished)
        return d.errorText.isEmpty() ? FileResult::EndOfFile : FileResult::Failed;
    if (!d.started) {
        const FileResult started = d.start();
        if (started != FileResult::Ok)
            return started;
    }
    int rc = d.statement.step();
    // A loop, since a phase may have no rows: with three phases and an empty second one, phase 0
    // runs out, phase 1 is done at its first step, and the row comes from phase 2.
    while (rc == SQLITE_DONE && d.phase + 1 < d.phases.size()) {
        if (d.prepare(d.phase + 1) != FileResult::Ok)
            return FileResult::Failed;
        rc = d.statement.step();
    }
    if (rc == SQLITE_ROW) {
        people_store::readRow(d.statement, out);
        return FileResult::Ok;
    }
    if (rc == SQLITE_DONE) {
        // Ends the read snapshot at once.
        d.finish();
        return FileResult::EndOfFile;
    }
    return d.fail(rc);
}

FileResult PeopleCursor::fetch(int count, std::vector<StoredPerson> &out)
{
    // A negative count adds nothing: with 5 rows in out and a count of -1, the reserve stays at 5
    // and the loop does not run.
    out.reserve(out.size() + std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        StoredPerson row;
        const FileResult r = next(row);
        // Rows read so far stay in out: a count of 10 with 3 rows left appends 3 and returns
        // EndOfFile.
        if (r != FileResult::Ok)
            return r;
        out.push_back(std::move(row));
    }
    return FileResult::Ok;
}

} // namespace qm
