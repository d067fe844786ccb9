#include "framework/core/file_manager.h"

#include "framework/core/key_check.h"
#include "framework/core/lock_wait.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <sqlite3.h>

#include <system_error>
#include <thread>
#include <utility>

namespace qm {

namespace {

// A first try at the open waits only briefly for another station's lock;
// the lock recovery then waits the configured time.
constexpr int FirstTryBusyMs = 200;

// A read-only file in a folder that may not be written is opened without
// the write-ahead log's side files, which could not be made there.
SqliteConnection::Mode readOnlyMode(const QString &path)
{
    return folderWritableByPermissionBits(path) ? SqliteConnection::Mode::ReadOnly
                                                : SqliteConnection::Mode::Immutable;
}

bool isLockOrDenied(DriverError e)
{
    return e == DriverError::AccessDenied || e == DriverError::HeldByOther;
}

} // namespace

// The full key check of a first open, on a worker thread with a connection
// of its own. A sound file is marked checked by the worker itself; a damaged
// key goes to the file manager through the event loop of the application's
// thread, where messages may be shown. Started and stopped under the file's
// lock.
class FileManager::BackgroundCheck {
public:
    explicit BackgroundCheck(FileManager &file) : m_file(file) {}
    ~BackgroundCheck() { stop(); }

    // Starts a check; throws std::system_error when no thread can be made.
    void start();
    // Interrupts a running check and waits for its worker; a damage report
    // not yet handled is dropped.
    void stop();
    // Whether a damage report of check `run` is still wanted; then the
    // worker (which has ended but for its last step) is joined.
    bool takeReport(std::uint64_t run);
    // Whether `run` is still the current check (no close since it began).
    bool isCurrent(std::uint64_t run) const { return run == m_run; }
    bool isPending() const { return m_pending; }
    std::uint64_t currentRun() const { return m_run; }

private:
    void run(std::uint64_t run);
    bool check(int *code, QString *problem);

    FileManager &m_file;
    std::thread m_worker;
    std::unique_ptr<QObject> m_receiver;   // lives in the application's thread
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_pending = false;
    std::mutex m_connectionMutex;
    SqliteConnection *m_connection = nullptr;   // the worker's, while it checks
    std::uint64_t m_run = 0;                    // the current check's number
};

void FileManager::BackgroundCheck::start()
{
    stop();
    if (!m_receiver) {
        m_receiver = std::make_unique<QObject>();
        m_receiver->moveToThread(QCoreApplication::instance()->thread());
    }
    m_cancelled = false;
    m_pending = true;
    const std::uint64_t run = ++m_run;
    try {
        m_worker = std::thread(&BackgroundCheck::run, this, run);
    } catch (...) {
        m_pending = false;
        throw;
    }
}

void FileManager::BackgroundCheck::stop()
{
    m_cancelled = true;
    {
        std::lock_guard lock(m_connectionMutex);
        if (m_connection)
            m_connection->interrupt();
    }
    if (m_worker.joinable())
        m_worker.join();
    m_pending = false;
    ++m_run;
}

bool FileManager::BackgroundCheck::takeReport(std::uint64_t run)
{
    if (run != m_run || !m_pending)
        return false;
    if (m_worker.joinable())
        m_worker.join();
    m_pending = false;
    return true;
}

// Runs the check on a connection of its own, closed again before the
// verdict is given. False when cancelled before the check began.
bool FileManager::BackgroundCheck::check(int *code, QString *problem)
{
    SqliteConnection db;
    *code = m_file.openChecker(db);
    if (*code != SQLITE_OK) {
        *problem = db.errorText();
        return true;
    }
    db.setCancelFlag(&m_cancelled);
    {
        std::lock_guard lock(m_connectionMutex);
        if (m_cancelled)
            return false;
        m_connection = &db;
    }
    *problem = m_file.checkKeys(db, code);
    std::lock_guard lock(m_connectionMutex);
    m_connection = nullptr;
    return true;
}

void FileManager::BackgroundCheck::run(std::uint64_t run)
{
    int code = SQLITE_OK;
    QString problem;
    if (!check(&code, &problem) || m_cancelled)
        return;
    if (code == SQLITE_OK && problem.isEmpty()) {
        m_file.m_checkedInFull = true;
        m_pending = false;
        return;
    }
    if (code != SQLITE_OK && driverErrorFromSqlite(code) != DriverError::InvalidKey) {
        // Not a verdict on the keys: the next first open checks again.
        qWarning("%s: the key check could not run (%s); it runs again at the next open",
                 qPrintable(m_file.label()), qPrintable(problem));
        m_pending = false;
        return;
    }
    m_file.noteDamage(problem);
    FileManager *file = &m_file;
    QMetaObject::invokeMethod(
        m_receiver.get(), [file, run, problem] { file->keysDamagedInBackground(run, problem); },
        Qt::QueuedConnection);
}

FileManager::FileManager(KeyedFileSettings settings)
    : m_settings(std::move(settings)), m_background(std::make_unique<BackgroundCheck>(*this))
{
}

FileManager::~FileManager() = default;

void FileManager::setKeyCheck(KeyCheck check)
{
    std::lock_guard lock(m_mutex);
    m_settings.keyCheck = check;
}

KeyCheck FileManager::keyCheck() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.keyCheck;
}

bool FileManager::isCheckingKeys() const
{
    return m_background->isPending();
}

void FileManager::setPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    std::lock_guard pathLock(m_pathMutex);
    if (m_useCount == 0 && path != m_settings.path) {
        m_settings.path = path;
        m_checkedInFull = false;
    }
}

QString FileManager::path() const
{
    std::lock_guard lock(m_pathMutex);
    return m_settings.path;
}

int FileManager::useCount() const
{
    return m_useCount;
}

bool FileManager::isOpen() const
{
    return m_useCount > 0;
}

bool FileManager::isReadOnly() const
{
    return m_readOnly;
}

Answer FileManager::report(Msg msg, const QString &errorText, const QString &message) const
{
    MessageArgs args;
    args.errorText = errorText;
    args.message = message;
    args.file = m_settings.label;
    return ErrorManager::instance().throwMessage(msg, args);
}

bool FileManager::open()
{
    const LockWaitScope waits;
    std::lock_guard lock(m_mutex);
    if (m_useCount > 0) {
        ++m_useCount;
        return true;
    }
    if (!openFirst())
        return false;
    m_useCount = 1;
    return true;
}

void FileManager::close()
{
    std::lock_guard lock(m_mutex);
    if (m_useCount == 0)
        return;
    if (--m_useCount == 0) {
        // A key check still running is given up; the next first open
        // starts it again.
        m_background->stop();
        {
            // Damage found by a reader and not yet reported waits for the
            // next first open, which checks again.
            std::lock_guard damageLock(m_damageMutex);
            m_repairPending = false;
        }
        m_connection.close();
        m_readOnly = false;
    }
}

// The recovery steps of the first open; at most two passes.
bool FileManager::openFirst()
{
    // Later readers (worker threads too) find the same file even if the
    // working directory changes.
    {
        std::lock_guard pathLock(m_pathMutex);
        m_settings.path = QFileInfo(m_settings.path).absoluteFilePath();
    }
    m_checkingInBackground = checkInBackground();
    m_rekeyed = false;
    bool readOnly = m_readingOnly;
    m_openedReadingOnly = m_readingOnly;
    bool lockRecovered = false;
    Attempt result;
    for (int pass = 0; pass < 2; ++pass) {
        m_connection.setBusyTimeout(lockRecovered ? m_settings.lockRecoverySeconds * 1000 : FirstTryBusyMs);
        result = attempt(readOnly);                                   // step 1
        if (result.error == DriverError::None)
            break;
        if (isLockOrDenied(result.error) && !lockRecovered) {         // step 2
            lockRecovered = true;
            m_connection.setBusyTimeout(m_settings.lockRecoverySeconds * 1000);
            result = attempt(readOnly);
            if (result.error == DriverError::None)
                break;
        }
        if (result.error == DriverError::NotFound && m_settings.createWhenMissing && !m_readingOnly) {   // step 3
            QString text;
            if (!create(&text)) {
                report(Msg::FileCreationError, text);
                return false;
            }
            continue;
        }
        if (isLockOrDenied(result.error)) {                           // step 4
            if (readOnly) {
                report(Msg::FileAccessError, result.text);
                return false;
            }
            readOnly = true;
            report(Msg::AccessDenied, result.text);
            continue;
        }
        if (result.error == DriverError::InvalidKey && m_readingOnly) {
            // Opened only to be read: nothing is rebuilt.
            m_connection.close();
            report(Msg::FileAccessError, result.text);
            return false;
        }
        if (result.error == DriverError::InvalidKey) {                // step 5
            report(Msg::InvalidKey, result.text);
            QString text;
            if (!rebuild(&text)) {
                m_connection.close();
                report(Msg::KeyNotBuilt, text);
                return false;
            }
            m_connection.close();
            continue;
        }
        report(Msg::FileAccessError, result.text);                    // step 6
        return false;
    }
    if (result.error != DriverError::None) {
        m_connection.close();
        report(Msg::FileAccessError, result.text);
        return false;
    }
    m_readOnly = readOnly;
    m_connection.setBusyTimeout(m_settings.lockRecoverySeconds * 1000);
    if (m_rekeyed)
        report(Msg::KeysRebuilt);
    if (m_checkingInBackground)
        startBackgroundCheck();
    return true;
}

bool FileManager::checkInBackground() const
{
    return m_settings.keyCheck == KeyCheck::InTheBackground && !m_checkedInFull
        && QCoreApplication::instance() != nullptr;
}

void FileManager::startBackgroundCheck()
{
    try {
        m_background->start();
    } catch (const std::system_error &e) {
        qWarning("%s: no thread for the key check (%s); it runs again at the next open",
                 qPrintable(m_settings.label), e.what());
    }
}

// On the application's thread: the worker found a damaged key while the
// windows already use the file. Same steps as in the open: the notice, the
// rebuild, and the fatal message when the rebuild fails.
void FileManager::keysDamagedInBackground(std::uint64_t run, const QString &problem)
{
    std::lock_guard lock(m_mutex);
    if (!m_background->takeReport(run))
        return;   // the file was closed meanwhile; the next first open checks again
    report(Msg::InvalidKey, problem);
    if (!m_background->isCurrent(run))
        return;   // closed (and perhaps opened again) while the notice was shown
    rebuildAfterNotice();
}

bool FileManager::rebuildAfterNotice()
{
    QString text;
    if (!rebuild(&text)) {
        report(Msg::KeyNotBuilt, text);
        return false;
    }
    m_repairPending = false;
    m_checkedInFull = true;
    return true;
}

void FileManager::noteDamage(const QString &problem)
{
    std::lock_guard lock(m_damageMutex);
    m_lastDamage = problem;
}

QString FileManager::lastDamage() const
{
    std::lock_guard lock(m_damageMutex);
    return m_lastDamage;
}

QString FileManager::checkKeys(SqliteConnection &db, int *code) const
{
    return keyProblem(db, m_settings.table, m_settings.indexes, code);
}

void FileManager::keysFoundDamaged(const QString &problem)
{
    noteDamage(problem);
    std::lock_guard lock(m_damageMutex);
    m_repairPending = true;
}

bool FileManager::repairKeys()
{
    std::lock_guard lock(m_mutex);
    if (m_checkedInFull)
        return true;
    bool pending = m_background->takeReport(m_background->currentRun());
    {
        std::lock_guard damageLock(m_damageMutex);
        pending = pending || m_repairPending;
        m_repairPending = false;
    }
    if (!pending || !m_connection.isOpen())
        return false;
    report(Msg::InvalidKey, lastDamage());
    if (m_openedReadingOnly)
        return false;   // opened only to be read: the next writer rebuilds
    return rebuildAfterNotice();
}

FileManager::Attempt FileManager::attempt(bool readOnly)
{
    const QString &path = m_settings.path;
    if (!QFileInfo::exists(path))
        return {DriverError::NotFound, QStringLiteral("unable to open database file")};
    if (!readOnly && !writableByPermissionBits(path))
        return {DriverError::AccessDenied, QStringLiteral("the file or its folder is write-protected")};
    // Found here rather than at the first write, so that the open takes the
    // read-only path with its notice.
    if (const QStringList logs = writeProtectedLogFiles(path); !readOnly && !logs.isEmpty())
        return {DriverError::AccessDenied, QStringLiteral("write-protected: %1").arg(logs.join(QStringLiteral(", ")))};
    const int rc = m_connection.open(path, readOnly ? readOnlyMode(path) : SqliteConnection::Mode::ReadWrite);
    if (rc != SQLITE_OK) {
        DriverError e = driverErrorFromSqlite(rc);
        // The file exists, so a refusal to open it is not "not found".
        if (e == DriverError::NotFound)
            e = readOnly ? DriverError::Other : DriverError::AccessDenied;
        return {e, m_connection.errorText()};
    }
    Attempt checked = verify(readOnly);
    if (checked.error != DriverError::None && checked.error != DriverError::InvalidKey)
        m_connection.close();
    return checked;
}

// Checks that the open file is a database with the table and its keys, and
// that the keys are sound; switches a writable file to write-ahead logging.
FileManager::Attempt FileManager::verify(bool readOnly)
{
    auto failure = [this](int rc) {
        DriverError e = driverErrorFromSqlite(rc);
        if (e == DriverError::None || e == DriverError::NotFound)
            e = DriverError::Other;
        return Attempt{e, m_connection.errorText()};
    };
    if (!readOnly) {
        SqlStatement wal = m_connection.prepare("PRAGMA journal_mode=WAL");
        if (!wal.isValid())
            return failure(wal.prepareCode());
        const int rc = wal.step();
        if (rc != SQLITE_ROW)
            return failure(rc);
    }
    SqlStatement objects = m_connection.prepare("SELECT type, name FROM sqlite_schema");
    if (!objects.isValid())
        return failure(objects.prepareCode());
    bool hasTable = false;
    QStringList indexes;
    int rc;
    while ((rc = objects.step()) == SQLITE_ROW) {
        const QString type = objects.columnText(0);
        const QString name = objects.columnText(1);
        if (type == QLatin1String("table") && name == m_settings.table)
            hasTable = true;
        else if (type == QLatin1String("index"))
            indexes << name;
    }
    if (rc != SQLITE_DONE)
        return failure(rc);
    if (!hasTable) {
        // An empty database (a zero-length file is one) gets the table;
        // a read-only one cannot.
        if (readOnly)
            return {DriverError::Other, QStringLiteral("no such table: %1").arg(m_settings.table)};
        QString text;
        if (!create(&text))
            return {DriverError::Other, text};
        return attempt(readOnly);
    }
    for (const QString &index : m_settings.indexes) {
        if (!indexes.contains(index))
            return {DriverError::InvalidKey, QStringLiteral("missing index %1").arg(index)};
    }
    // Keys of another form are computed again before they are checked.
    if (QString text; !bringKeysUpToDate(readOnly, &text))
        return {DriverError::Other, text};
    // The full check reads every index entry against its row (0.8 s for a
    // million people), so it runs once per run: on the first open, here or
    // on a worker thread after the open. Later opens check the schema above
    // only, nothing that costs a read of every row or page.
    if (!m_checkedInFull && !m_checkingInBackground && m_settings.keyCheck != KeyCheck::ByTheRun) {
        int code = SQLITE_OK;
        const QString problem = checkKeys(m_connection, &code);
        if (code != SQLITE_OK)
            return failure(code);
        if (!problem.isEmpty()) {
            noteDamage(problem);
            return {DriverError::InvalidKey, problem};
        }
        m_checkedInFull = true;
    }
    if (const int rc = applyReadAhead(m_connection); rc != SQLITE_OK)
        return failure(rc);
    return {};
}

bool FileManager::create(QString *errorText)
{
    const QString &path = m_settings.path;
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        *errorText = QStringLiteral("the folder of %1 does not exist").arg(path);
        return false;
    }
    if (!writableByPermissionBits(path)) {
        *errorText = QStringLiteral("the folder of %1 is write-protected").arg(path);
        return false;
    }
    SqliteConnection fresh;
    if (fresh.open(path, SqliteConnection::Mode::Create) != SQLITE_OK) {
        *errorText = fresh.errorText();
        return false;
    }
    fresh.setBusyTimeout(m_settings.lockRecoverySeconds * 1000);
    if (fresh.exec("PRAGMA journal_mode=WAL") != SQLITE_OK) {
        *errorText = fresh.errorText();
        return false;
    }
    // A new file's keys have the current form from the start. (PRAGMA takes
    // no parameters; the number is the program's own.)
    const QByteArray version = "PRAGMA user_version=" + QByteArray::number(m_settings.keyVersion);
    return applySchema(fresh, m_settings.rekey ? version.constData() : nullptr, errorText);
}

bool FileManager::bringKeysUpToDate(bool readOnly, QString *errorText)
{
    if (!m_settings.rekey) {
        m_storedKeyVersion = m_settings.keyVersion;
        return true;
    }
    SqlStatement s = m_connection.prepare("PRAGMA user_version");
    if (!s.isValid() || s.step() != SQLITE_ROW) {
        *errorText = m_connection.errorText();
        return false;
    }
    const auto stored = static_cast<std::int32_t>(s.columnInt(0));
    s = SqlStatement();
    m_storedKeyVersion = stored;
    if (stored == m_settings.keyVersion || readOnly)
        return true;
    auto fail = [&] {
        if (errorText->isEmpty())
            *errorText = m_connection.errorText();
        m_connection.exec("ROLLBACK");
        return false;
    };
    if (m_connection.exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return fail();
    const QByteArray version = "PRAGMA user_version=" + QByteArray::number(m_settings.keyVersion);
    if (!m_settings.rekey(m_connection, errorText) || m_connection.exec(version.constData()) != SQLITE_OK
        || m_connection.exec("COMMIT") != SQLITE_OK)
        return fail();
    m_storedKeyVersion = m_settings.keyVersion;
    m_rekeyed = true;
    return true;
}

// Puts back missing key indexes and rebuilds every index from the table.
bool FileManager::rebuild(QString *errorText)
{
    if (!m_connection.isOpen()) {
        *errorText = QStringLiteral("the file is not open");
        return false;
    }
    return applySchema(m_connection, "REINDEX", errorText);
}

bool FileManager::applySchema(SqliteConnection &connection, const char *then, QString *errorText) const
{
    auto fail = [&] {
        *errorText = connection.errorText();
        connection.exec("ROLLBACK");
        return false;
    };
    if (connection.exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return fail();
    for (const char *sql : m_settings.schema) {
        if (connection.exec(sql) != SQLITE_OK)
            return fail();
    }
    if ((then && connection.exec(then) != SQLITE_OK) || connection.exec("COMMIT") != SQLITE_OK)
        return fail();
    return true;
}

int FileManager::applyReadAhead(SqliteConnection &connection) const
{
    // PRAGMA takes no parameters; the values are our own numbers, not input.
    const QByteArray cacheSql = "PRAGMA cache_size=-" + QByteArray::number(m_settings.cacheKiB);
    const QByteArray mmapSql = "PRAGMA mmap_size=" + QByteArray::number(qlonglong(m_settings.mmapBytes));
    for (const char *sql : {cacheSql.constData(), mmapSql.constData(), "PRAGMA synchronous=NORMAL"}) {
        const int rc = connection.exec(sql);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int FileManager::openChecker(SqliteConnection &checker) const
{
    int rc = openReader(checker);
    if (rc != SQLITE_OK)
        return rc;
    const QByteArray cacheSql = "PRAGMA cache_size=-" + QByteArray::number(m_settings.checkCacheKiB);
    for (const char *sql : {cacheSql.constData(), "PRAGMA mmap_size=0"}) {
        if ((rc = checker.exec(sql)) != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int FileManager::openReader(SqliteConnection &reader) const
{
    QString path;
    bool readOnly;
    int busyMs;
    {
        std::lock_guard lock(m_pathMutex);
        path = m_settings.path;
        readOnly = m_readOnly;
        busyMs = m_settings.lockRecoverySeconds * 1000;
    }
    // A reader belongs to one cursor, which one thread at a time reads.
    constexpr auto one = SqliteConnection::Threads::One;
    if (!QFileInfo::exists(path))
        return reader.open(path, SqliteConnection::Mode::ReadOnly, one);
    // A reader on a writable file opens it read-write so that it can share
    // the write-ahead log's index with the writers; it never writes.
    int rc = reader.open(path, readOnly ? readOnlyMode(path) : SqliteConnection::Mode::ReadWrite, one);
    if (rc == SQLITE_READONLY)
        rc = reader.open(path, readOnlyMode(path), one);
    if (rc != SQLITE_OK)
        return rc;
    reader.setBusyTimeout(busyMs);
    // A station holding the file locked makes the first of these wait out
    // the lock recovery; the read then gives up at once.
    if ((rc = reader.exec("PRAGMA query_only=1")) != SQLITE_OK || (rc = applyReadAhead(reader)) != SQLITE_OK)
        return rc;
    return SQLITE_OK;
}

} // namespace qm
