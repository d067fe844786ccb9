#include "people/sqlite_people_store.h"

#include "people/people_store.h"
#include "people/people_text_index.h"
#include "framework/core/file_manager.h"
#include "framework/core/key_check.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace qm {

bool people_store::keyTrusted(const FileManager &file, PeopleOrder order, QString *identity)
{
    if (file.keysChecked())
        return true;
    // Walked sound before, and the file not written since.
    const QString now = verified_keys::identity(file.path());
    if (identity)
        *identity = now;
    return verified_keys::isVerified(file.path(), indexName(order), now);
}

// A cursor opens its connection on its first read, on the thread that
// reads, and keeps one statement stepping along the chosen index. The
// statement holds a read snapshot until the end of the key is reached.
// Records and views are both read from that statement; views point into
// SQLite's copy of the row.
struct SqlitePeopleReader::Impl {
    PeopleSelection selection;
    SqliteConnection db;
    std::vector<people_store::Query> phases;
    std::size_t phase = 0;
    SqlStatement statement;
    enum class Reading { NotYet, Records, Views };
    Reading reading = Reading::NotYet;
    bool started = false;
    bool finished = false;
    bool quiet = false;
    bool inRead = false;  // a read transaction spans the phases
    bool throughTextIndex = false;
    const std::atomic<bool> *cancelled = nullptr;
    bool noCandidates = false;
    std::int64_t candidateCount = -1;
    QString errorText;

    // The check of the key walked (setKeyCheck()): the walk's side here,
    // the table's side on a thread of its own.
    bool checkKey = false;
    bool walking = false;
    bool damagedKey = false;
    KeyWalk walk;
    // The table's side in two halves of its rows, each on a thread.
    struct TablePart {
        std::thread thread;
        KeySummary rows;
        int code = SQLITE_OK;
        QString error;
    };
    static constexpr int TableParts = 2;
    TablePart tableParts[TableParts];
    std::atomic<bool> cancelTableSide = false;
    QString fileIdentity;   // the file as the walk began

    ~Impl() { stopTableSide(); }

    void stopTableSide()
    {
        cancelTableSide = true;
        joinTableSide();
    }
    void joinTableSide()
    {
        for (TablePart &part : tableParts) {
            if (part.thread.joinable())
                part.thread.join();
        }
    }

    bool wholeKey() const
    {
        return selection.order != PeopleOrder::Record && !selection.backward && selection.conditions.empty()
            && !selection.startKey && !selection.startAfterPosition;
    }

    // Sets up the walk's check; false (no check) when the key cannot be
    // checked by a walk or the file's full check has passed already.
    bool startWalk()
    {
        const FileManager &file = PeopleFile::shared().fileManager();
        if (!checkKey || !wholeKey() || people_store::keyTrusted(file, selection.order, &fileIdentity))
            return false;
        if (!walk.describe(db, QString::fromLatin1(people_store::Table), people_store::indexName(selection.order)))
            return false;
        QByteArray extra;
        const QByteArrayList usual = QByteArray(people_store::Columns).split(',');
        for (const QString &column : walk.columns()) {
            bool there = false;
            for (const QByteArray &u : usual)
                there = there || u.trimmed() == column.toUtf8();
            if (!there)
                extra += ", " + column.toUtf8();
        }
        phases = {people_store::wholeKeyQuery(selection.order, extra)};
        // Where the rows are halved: the middle of their numbers.
        SqlStatement range = db.prepare("SELECT min(pos), max(pos) FROM people");
        if (!range.isValid() || range.step() != SQLITE_ROW)
            return false;
        const std::int64_t middle = range.columnInt(0) + (range.columnInt(1) - range.columnInt(0)) / 2;
        cancelTableSide = false;
        for (int i = 0; i < TableParts; ++i) {
            TablePart &part = tableParts[i];
            const std::int64_t first = i == 0 ? INT64_MIN : middle + 1;
            const std::int64_t last = i == 0 ? middle : INT64_MAX;
            part = TablePart{};
            part.thread = std::thread([this, &file, &part, first, last] {
                SqliteConnection table;
                part.code = file.openChecker(table);
                if (part.code != SQLITE_OK) {
                    part.error = table.errorText();
                    return;
                }
                table.setCancelFlag(&cancelTableSide);
                const std::vector<KeySummary> sums = KeyWalk::tableSummaries(table, {&walk}, &part.code, first, last);
                if (part.code != SQLITE_OK)
                    part.error = table.errorText();
                else
                    part.rows = sums.front();
            });
        }
        return true;
    }

    // At the end of the key: the walk against the table. Ok, or Failed.
    FileResult endWalk()
    {
        walking = false;
        joinTableSide();
        KeySummary tableRows;
        for (const TablePart &part : tableParts) {
            if (part.code != SQLITE_OK)
                return fail(part.code, part.error);
            tableRows += part.rows;
        }
        if (walk.mismatch(tableRows).isEmpty()) {
            const QString path = PeopleFile::shared().fileManager().path();
            if (verified_keys::identity(path) == fileIdentity)
                verified_keys::markVerified(path, people_store::indexName(selection.order), fileIdentity);
            return FileResult::Ok;
        }
        // The table's side read another moment of the file than the walk
        // did if another station wrote in between: the full check, in one
        // snapshot, has the last word.
        FileManager &file = PeopleFile::shared().fileManager();
        int code = SQLITE_OK;
        const QString problem = file.checkKeys(db, &code);
        if (code != SQLITE_OK && driverErrorFromSqlite(code) != DriverError::InvalidKey)
            return fail(code, problem);
        if (code == SQLITE_OK && problem.isEmpty())
            return FileResult::Ok;
        damagedKey = true;
        file.keysFoundDamaged(problem);
        return fail(SQLITE_CORRUPT, QStringLiteral("the key %1 is damaged (%2)")
                                        .arg(PeopleFile::keyDescription(selection.order), problem));
    }

    // Ends the read: drops the statement and its snapshot.
    void finish()
    {
        statement = SqlStatement();
        if (inRead)
            db.exec("COMMIT");
        inRead = false;
        finished = true;
    }

    FileResult fail(int rc, const QString &text = {})
    {
        errorText = !text.isEmpty() ? text : db.isOpen() ? db.errorText() : QString::fromUtf8(sqlite3_errstr(rc));
        if (errorText.isEmpty())
            errorText = QString::fromUtf8(sqlite3_errstr(rc));
        finish();
        if (!quiet)
            people_store::reportReadError(PeopleFile::shared().fileManager(), rc, errorText);
        return FileResult::Failed;
    }

    FileResult start()
    {
        started = true;
        int rc = PeopleFile::shared().fileManager().openReader(db);
        if (rc != SQLITE_OK)
            return fail(rc);
        if (cancelled)
            db.setCancelFlag(cancelled);
        std::optional<QVariant> positionKey;
        if (selection.startAfterPosition && !selection.startKey && selection.order != PeopleOrder::Record) {
            SqlStatement key = db.prepare(people_store::keyOfPositionSql(selection.order));
            if (!key.isValid())
                return fail(key.prepareCode());
            key.bind(1, *selection.startAfterPosition);
            rc = key.step();
            if (rc == SQLITE_ROW) {
                positionKey = selection.order == PeopleOrder::KeyLastName ? people_store::readKey(key, 0)
                                                                           : QVariant::fromValue<qlonglong>(key.columnInt(0));
            } else if (rc == SQLITE_DONE) {
                // The row to start after is gone: nothing to position on.
                return fail(SQLITE_NOTFOUND, QStringLiteral("no record at the start position"));
            } else {
                return fail(rc);
            }
        }
        const std::optional<QString> match = candidates();
        throughTextIndex = match.has_value();
        if (throughTextIndex && noCandidates) {
            // No row holds the texts: nothing to read.
            finish();
            return FileResult::Ok;
        }
        phases = people_store::selectQueries(selection, positionKey, match);
        walking = startWalk();
        // Several phases read one snapshot of the file.
        if (phases.size() > 1) {
            if ((rc = db.exec("BEGIN")) != SQLITE_OK)
                return fail(rc);
            inRead = true;
        }
        return prepare(0);
    }

    // The index for "contains" serves when the texts searched for are found
    // in few rows (see mostToSort()): they are looked up and sorted (some
    // tens of milliseconds for 100,000). When more rows hold them, they are spread
    // through the key densely enough that walking it finds a page soon.
    std::optional<QString> candidates()
    {
        if (!people_text::isEnabled() || !selection.mayUseTextIndex)
            return std::nullopt;
        std::optional<QString> match = people_text::matchFor(selection.conditions);
        if (!match || !people_text::isComplete(db))
            return std::nullopt;
        const std::int64_t most = people_text::mostToSort(*match);
        const std::int64_t n = people_text::countCandidates(db, *match, most);
        if (n < 0 || n > most)
            return std::nullopt;
        noCandidates = n == 0;
        candidateCount = n;
        return match;
    }

    // Prepares the statement of one phase of the read.
    FileResult prepare(std::size_t index)
    {
        phase = index;
        statement = db.prepare(phases[index].sql.constData());
        if (!statement.isValid())
            return fail(statement.prepareCode());
        phases[index].bindTo(statement);
        if (walking && !walk.bind(statement.handle(), QString::fromLatin1(people_store::PositionColumn))) {
            stopTableSide();
            walking = false;
        }
        return FileResult::Ok;
    }

    // Moves to the next row, on through the phases: Ok when a row is ready.
    FileResult advance(Reading how)
    {
        if (reading == Reading::NotYet) {
            reading = how;
        } else if (reading != how) {
            // A slip of the program, not of the file: no message, but the
            // cursor is over.
            errorText = QStringLiteral("a cursor reads either records or views, not both");
            finish();
            return FileResult::Failed;
        }
        if (finished)
            return errorText.isEmpty() ? FileResult::EndOfFile : FileResult::Failed;
        if (!started) {
            const FileResult opened = start();
            if (opened != FileResult::Ok)
                return opened;
            if (finished)
                return FileResult::EndOfFile;
        }
        int rc = statement.step();
        while (rc == SQLITE_DONE && phase + 1 < phases.size()) {
            if (prepare(phase + 1) != FileResult::Ok)
                return FileResult::Failed;
            rc = statement.step();
        }
        if (rc == SQLITE_ROW) {
            if (walking && !walk.add(statement.handle()))
                return endWalk();   // out of order: the check says so at once
            return FileResult::Ok;
        }
        if (rc == SQLITE_DONE) {
            if (walking && endWalk() != FileResult::Ok)
                return FileResult::Failed;
            // Ends the read snapshot at once.
            finish();
            return FileResult::EndOfFile;
        }
        return fail(rc);
    }
};

SqlitePeopleReader::SqlitePeopleReader(PeopleSelection selection) : m_impl(std::make_unique<Impl>())
{
    m_impl->selection = std::move(selection);
}

SqlitePeopleReader::~SqlitePeopleReader() = default;

void SqlitePeopleReader::setQuiet(bool quiet) { m_impl->quiet = quiet; }
QString SqlitePeopleReader::errorText() const { return m_impl->errorText; }
void SqlitePeopleReader::setKeyCheck(bool check) { m_impl->checkKey = check; }
bool SqlitePeopleReader::foundDamagedKey() const { return m_impl->damagedKey; }

void SqlitePeopleReader::setCancelFlag(const std::atomic<bool> *cancelled) { m_impl->cancelled = cancelled; }

bool SqlitePeopleReader::readsThroughTextIndex(std::int64_t *candidates)
{
    Impl &d = *m_impl;
    if (!d.started && d.start() != FileResult::Ok)
        return false;
    if (candidates)
        *candidates = d.candidateCount;
    return d.throughTextIndex;
}

FileResult SqlitePeopleReader::next(StoredPerson &out)
{
    Impl &d = *m_impl;
    const FileResult result = d.advance(Impl::Reading::Records);
    if (result == FileResult::Ok)
        people_store::readRow(d.statement, out);
    return result;
}

FileResult SqlitePeopleReader::nextView(PeopleRowView &out)
{
    Impl &d = *m_impl;
    const FileResult result = d.advance(Impl::Reading::Views);
    if (result == FileResult::Ok) {
        const SqlStatement &row = d.statement;
        out.position = row.columnInt(0);
        out.id = static_cast<std::int32_t>(row.columnInt(1));
        out.firstName = row.columnBytes(2);
        out.lastName = row.columnBytes(3);
        out.gender = row.columnBytes(4);
    }
    return result;
}

} // namespace qm
