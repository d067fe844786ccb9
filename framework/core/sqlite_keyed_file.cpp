/*
 * Runs SQL on one SQLite database file and, where it can, waits for locks without holding up the
 * event loop. open() makes the handle and installs qm_fold and the handlers; after that,
 * statements are prepared, bound and stepped, while exec() runs fixed SQL. Waiting has two layers:
 * SQLite calls waitOrGiveUp() for short sleeps, and once that gives up, retryWhileBusy() lets the
 * lock waiter run and repeats the call. Both layers read m_busyTimeout and m_cancelled and ask
 * waitsInSlices(), so they agree on which of them does the long wait.
 */
#include "framework/core/sqlite_keyed_file.h"

#include "framework/core/lock_wait.h"

#include <QFileInfo>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace qm {

namespace {

// qm_fold(text): foldText() in SQL. Registered on every connection; the
// stored files never depend on it.
void foldFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is fetched before its length, because fetching may convert the value to UTF-8 and
    // the byte count must be that of the converted text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray utf8 = foldText(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Only one class of bits counts: an owner without the write bit is refused even where the group or
// others may write.
bool bitsAllowWriting(const struct stat &st)
{
    if (st.st_uid == geteuid())
        return st.st_mode & S_IWUSR;
    if (st.st_gid == getegid())
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

bool pathWritable(const QByteArray &path)
{
    struct stat st {};
    if (stat(path.constData(), &st) != 0)
        return false;
    // access() adds what the bits do not show, such as a read-only file system. The bits are
    // needed for the superuser, whom access() lets through on a file of mode 0444.
    return bitsAllowWriting(st) && access(path.constData(), W_OK) == 0;
}

} // namespace

QString foldText(QString text)
{
    return withoutTrailingBlanks(std::move(text)).toUpper();
}

DriverError driverErrorFromSqlite(int code)
{
    switch (code) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return DriverError::None;
    // Matched on the full extended code: other constraint failures, such as NOT NULL, share the
    // low byte 19 and must end as Other.
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return DriverError::DuplicateKey;
    default:
        break;
    }
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5,
    // which is SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
        return DriverError::NotFound;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return DriverError::AccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DriverError::HeldByOther;
    case SQLITE_NOTADB:
        return DriverError::NotADatabase;
    case SQLITE_CORRUPT:
        return DriverError::InvalidKey;
    default:
        return DriverError::Other;
    }
}

// --- SqlStatement ---------------------------------------------------------

SqlStatement::SqlStatement(sqlite3 *db, const char *sql, const SqliteConnection *owner) : m_owner(owner)
{
    // Preparing reads the schema, which another station's lock may hold up.
    auto prepare = [&] {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    };
    m_prepareCode = prepare();
    if (m_owner)
        m_prepareCode = m_owner->retryWhileBusy(m_prepareCode, prepare);
    if (m_prepareCode != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

SqlStatement::SqlStatement(SqlStatement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_prepareCode(other.m_prepareCode), m_owner(other.m_owner),
      m_rowsSeen(other.m_rowsSeen)
{
}

SqlStatement &SqlStatement::operator=(SqlStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_prepareCode = other.m_prepareCode;
        m_owner = other.m_owner;
        m_rowsSeen = other.m_rowsSeen;
    }
    return *this;
}

void SqlStatement::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqlStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // returns.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqlStatement::bind(int index, const QByteArray &value)
{
    // constData() is never null, so an empty array binds an empty BLOB, not NULL.
    sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

void SqlStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void SqlStatement::bind(int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        bind(index, static_cast<std::int64_t>(value.toLongLong()));
        break;
    case QMetaType::QByteArray:
        bind(index, value.toByteArray());
        break;
    default:
        // An invalid QVariant ends here and binds NULL. In Qt 6 a QVariant holding a null QString
        // is not null itself, so it binds an empty text.
        if (value.isNull())
            bindNull(index);
        else
            bind(index, value.toString());
    }
}

int SqlStatement::step()
{
    if (!m_stmt)
        return SQLITE_MISUSE;
    int rc = sqlite3_step(m_stmt);
    // After a row was handed out, a rerun would hand it out twice, so a busy result then goes
    // straight to the caller.
    if (m_owner && !m_rowsSeen) {
        // Nothing was read or written yet: the statement runs again from
        // its start, with its bindings.
        rc = m_owner->retryWhileBusy(rc, [this] {
            sqlite3_reset(m_stmt);
            return sqlite3_step(m_stmt);
        });
    }
    if (rc == SQLITE_ROW)
        m_rowsSeen = true;
    return rc;
}

// The next run may wait for locks again. A parameter that is not bound anew is NULL in it.
void SqlStatement::reset()
{
    m_rowsSeen = false;
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

std::int64_t SqlStatement::columnInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

// NULL gives a view whose data() is null, while an empty text gives a non-null one; columnText()
// relies on this to return a null QString only for NULL.
std::string_view SqlStatement::columnBytes(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

QString SqlStatement::columnText(int column) const
{
    const std::string_view bytes = columnBytes(column);
    return bytes.data() ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size())) : QString();
}

QByteArray SqlStatement::columnBlob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    // SQLite returns a null pointer for a BLOB of length zero as well as for NULL, so both become
    // an empty array.
    return QByteArray(data ? data : "", data ? sqlite3_column_bytes(m_stmt, column) : 0);
}

bool SqlStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// --- SqliteConnection -----------------------------------------------------

SqliteConnection::~SqliteConnection()
{
    close();
}

int SqliteConnection::open(const QString &path, Mode mode, Threads threads)
{
    close();
    m_openError.clear();
    // Extended result codes are switched on because driverErrorFromSqlite() needs them to
    // recognise a duplicate key.
    int flags = (threads == Threads::One ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX) | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::Immutable: flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI; break;
    case Mode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    QByteArray name = QFile::encodeName(path);
    // In a URI a "?" or "#" in the path would end the file name, so all but "/" is encoded where
    // needed: "/data/a?b.db" becomes "file:/data/a%3Fb.db?immutable=1".
    if (mode == Mode::Immutable)
        name = "file:" + name.toPercentEncoding("/") + "?immutable=1";
    int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    const bool wantsWrite = mode == Mode::ReadWrite || mode == Mode::Create;
    // SQLite may fall back to reading only and still answer SQLITE_OK, so the handle itself has to
    // be asked.
    if (rc == SQLITE_OK && wantsWrite && sqlite3_db_readonly(m_db, "main") == 1) {
        rc = SQLITE_READONLY;
        m_openError = QStringLiteral("attempt to write a readonly database");
    }
    if (rc != SQLITE_OK) {
        // SQLite usually leaves a handle even when opening fails. It holds the message, so the
        // text is copied before the handle is closed.
        if (m_openError.isEmpty())
            m_openError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return rc;
    }
    sqlite3_create_function_v2(m_db, "qm_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               foldFunction, nullptr, nullptr, nullptr);
    // A busy timeout or cancel flag set before open() takes effect here.
    installHandlers();
    return SQLITE_OK;
}

void SqliteConnection::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteConnection::isReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

int SqliteConnection::exec(const char *sql)
{
    if (!m_db)
        return SQLITE_MISUSE;
    auto run = [this, sql] { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); };
    // A retry runs the whole text from its first statement, so a text of several statements must
    // bear being repeated.
    return retryWhileBusy(run(), run);
}

void SqliteConnection::setBusyTimeout(int milliseconds)
{
    m_busyTimeout = milliseconds;
    installHandlers();
}

void SqliteConnection::setCancelFlag(const std::atomic<bool> *cancelled)
{
    m_cancelled = cancelled;
    installHandlers();
}

void SqliteConnection::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

namespace {
// How often a cancellable connection looks at its flag, in virtual machine
// steps.
constexpr int CancelCheckSteps = 4000;
// A wait for a lock sleeps in steps this long...
constexpr int LockWaitStepMs = 10;
// ...and, where it passes in slices, gives the event loop this long between
// two tries of the statement (so the thread is never held longer).
constexpr int LockWaitSliceMs = 20;

// The low byte also covers the extended busy codes. SQLITE_LOCKED, a conflict within the same
// process, does not count and is not retried.
bool isBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY;
}
}

void SqliteConnection::installHandlers()
{
    if (!m_db)
        return;
    // stopWhenCancelled() reads the flag without a null check, so the progress handler must be
    // removed when the flag is null.
    if (m_cancelled)
        sqlite3_progress_handler(m_db, CancelCheckSteps, &SqliteConnection::stopWhenCancelled, this);
    else
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    sqlite3_busy_handler(m_db, &SqliteConnection::waitOrGiveUp, this);
}

bool SqliteConnection::waitsInSlices() const
{
    // Autocommit is off inside a transaction. The whole wait is then slept through in
    // waitOrGiveUp(), so the event loop does not run in the middle of one.
    return m_db && m_busyTimeout > 0 && sqlite3_get_autocommit(m_db) != 0 && lockWaiterHere() != nullptr;
}

// SQLite's busy handler: waits in short steps, so that a cancel is seen at
// once, up to the busy timeout, or up to one slice where the wait passes in
// slices (the caller then runs the event loop and tries again).
int SqliteConnection::waitOrGiveUp(void *connection, int tries)
{
    auto *self = static_cast<SqliteConnection *>(connection);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the tries from 0 for each lock it meets, so 0 starts a new wait.
    if (tries == 0)
        self->m_waitStart = now;
    // Returning 0 ends the wait, and the blocked call answers SQLITE_BUSY.
    if (self->m_cancelled && self->m_cancelled->load())
        return 0;
    const bool slices = self->waitsInSlices();
    if (slices && LockWaitScope::cancelled())
        return 0;
    const int limit = slices ? std::min(LockWaitSliceMs, self->m_busyTimeout) : self->m_busyTimeout;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - self->m_waitStart).count();
    if (waited >= limit)
        return 0;
    // The last sleep is cut to what is left: a 25 ms timeout without slices sleeps about 10, 10
    // and 5 ms.
    sqlite3_sleep(int(std::min<std::int64_t>(LockWaitStepMs, limit - waited)));
    return 1;
}

int SqliteConnection::retryWhileBusy(int rc, const std::function<int()> &again) const
{
    if (!isBusy(rc) || !waitsInSlices() || LockWaitScope::cancelled())
        return rc;
    LockWaiter *waiter = lockWaiterHere();
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::milliseconds(m_busyTimeout);
    waiter->begin();
    // The budget is checked between rounds only. With a timeout of 1000 ms, a round of 20 ms in
    // pass() and up to 20 ms in the busy handler leaves room for about 25 rounds.
    while (isBusy(rc) && std::chrono::steady_clock::now() - start < budget) {
        if (!waiter->pass(LockWaitSliceMs)) {
            // The mark makes further waits that would pass in slices give up at once, here and in
            // waitOrGiveUp().
            LockWaitScope::markCancelled();
            break;
        }
        // The event loop may have closed this connection or set the flag during pass(), so both
        // are looked at before the call is repeated.
        if (!m_db || (m_cancelled && m_cancelled->load()))
            break;
        rc = again();
    }
    waiter->end();
    return rc;
}

int SqliteConnection::stopWhenCancelled(void *connection)
{
    return static_cast<const SqliteConnection *>(connection)->m_cancelled->load() ? 1 : 0;
}

QString SqliteConnection::errorText() const
{
    // A failed open() leaves no handle to ask, only the text it kept.
    if (!m_db)
        return m_openError;
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

int SqliteConnection::errorCode() const
{
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
}

std::int64_t SqliteConnection::lastInsertRowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

// Callers must look at *code first: a check that could not run also returns a text, while a
// damaged file returns one with *code at SQLITE_OK.
QString SqliteConnection::integrityProblem(int *code) const
{
    SqlStatement check(m_db, "PRAGMA integrity_check(1)", this);
    if (!check.isValid()) {
        *code = check.prepareCode();
        return errorText();
    }
    const int rc = check.step();
    if (rc != SQLITE_ROW) {
        *code = rc;
        return errorText();
    }
    *code = SQLITE_OK;
    const QString result = check.columnText(0);
    return result == QLatin1String("ok") ? QString() : result;
}

bool folderWritableByPermissionBits(const QString &path)
{
    return pathWritable(QFile::encodeName(QFileInfo(path).absolutePath()));
}

bool writableByPermissionBits(const QString &path)
{
    const QFileInfo info(path);
    // The folder counts even for an existing file, because SQLite creates its journal or log files
    // beside the database.
    if (!folderWritableByPermissionBits(path))
        return false;
    if (!info.exists())
        return true;
    return pathWritable(QFile::encodeName(info.absoluteFilePath()));
}

} // namespace qm

namespace qm {

QStringList writeProtectedLogFiles(const QString &path)
{
    QStringList protectedFiles;
    // A missing side file is not reported. For "/d/people.db" with a protected log the list holds
    // "people.db-wal", without the folder.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !pathWritable(QFile::encodeName(side)))
            protectedFiles << QFileInfo(side).fileName();
    }
    return protectedFiles;
}

} // namespace qm
