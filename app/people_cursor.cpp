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
    SqlStatement statement;
    bool started = false;
    bool finished = false;
    bool quiet = false;
    QString errorText;

    FileResult fail(int rc, const QString &text = {})
    {
        errorText = !text.isEmpty() ? text : db.isOpen() ? db.errorText() : QString::fromUtf8(sqlite3_errstr(rc));
        if (errorText.isEmpty())
            errorText = QString::fromUtf8(sqlite3_errstr(rc));
        statement = SqlStatement();
        finished = true;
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
        if (selection.startAfterPosition && !selection.startKey) {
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
        const people_store::Query query = people_store::selectQuery(selection, positionKey);
        statement = db.prepare(query.sql.constData());
        if (!statement.isValid())
            return fail(statement.prepareCode());
        query.bindTo(statement);
        return FileResult::Ok;
    }
};

PeopleCursor::PeopleCursor(PeopleSelection selection) : m_impl(std::make_unique<Impl>())
{
    m_impl->selection = std::move(selection);
}

PeopleCursor::~PeopleCursor() = default;

void PeopleCursor::setQuiet(bool quiet) { m_impl->quiet = quiet; }
QString PeopleCursor::errorText() const { return m_impl->errorText; }

FileResult PeopleCursor::next(StoredPerson &out)
{
    Impl &d = *m_impl;
    if (d.finished)
        return d.errorText.isEmpty() ? FileResult::EndOfFile : FileResult::Failed;
    if (!d.started) {
        const FileResult started = d.start();
        if (started != FileResult::Ok)
            return started;
    }
    const int rc = d.statement.step();
    if (rc == SQLITE_ROW) {
        people_store::readRow(d.statement, out);
        return FileResult::Ok;
    }
    if (rc == SQLITE_DONE) {
        // Ends the read snapshot at once.
        d.statement = SqlStatement();
        d.finished = true;
        return FileResult::EndOfFile;
    }
    return d.fail(rc);
}

FileResult PeopleCursor::fetch(int count, std::vector<StoredPerson> &out)
{
    out.reserve(out.size() + std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        StoredPerson row;
        const FileResult r = next(row);
        if (r != FileResult::Ok)
            return r;
        out.push_back(std::move(row));
    }
    return FileResult::Ok;
}

} // namespace qm
