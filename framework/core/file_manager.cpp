#include "framework/core/file_manager.h"

#include <QFileInfo>

#include <sqlite3.h>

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

FileManager::FileManager(KeyedFileSettings settings)
    : m_settings(std::move(settings))
{
}

FileManager::~FileManager() = default;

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
    bool readOnly = false;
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
        if (result.error == DriverError::NotFound && m_settings.createWhenMissing) {   // step 3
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
    return true;
}

FileManager::Attempt FileManager::attempt(bool readOnly)
{
    const QString &path = m_settings.path;
    if (!QFileInfo::exists(path))
        return {DriverError::NotFound, QStringLiteral("unable to open database file")};
    if (!readOnly && !writableByPermissionBits(path))
        return {DriverError::AccessDenied, QStringLiteral("the file or its folder is write-protected")};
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
    // The full check reads every index entry against its row (about half a
    // second for a million people), so it runs on the first open of a run;
    // later opens in the same run check the structure only.
    int code = SQLITE_OK;
    const QString problem = m_connection.integrityProblem(&code, m_checkedInFull);
    if (code != SQLITE_OK)
        return failure(code);
    if (!problem.isEmpty())
        return {DriverError::InvalidKey, problem};
    m_checkedInFull = true;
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
    int rc = fresh.open(path, SqliteConnection::Mode::Create);
    auto fail = [&](SqliteConnection &c) {
        *errorText = c.errorText();
        return false;
    };
    if (rc != SQLITE_OK)
        return fail(fresh);
    fresh.setBusyTimeout(m_settings.lockRecoverySeconds * 1000);
    if (fresh.exec("PRAGMA journal_mode=WAL") != SQLITE_OK || fresh.exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return fail(fresh);
    for (const char *sql : m_settings.schema) {
        if (fresh.exec(sql) != SQLITE_OK) {
            const bool failed = fail(fresh);
            fresh.exec("ROLLBACK");
            return failed;
        }
    }
    if (fresh.exec("COMMIT") != SQLITE_OK) {
        const bool failed = fail(fresh);
        fresh.exec("ROLLBACK");
        return failed;
    }
    return true;
}

// Puts back missing key indexes and rebuilds every index from the table.
bool FileManager::rebuild(QString *errorText)
{
    if (!m_connection.isOpen()) {
        *errorText = QStringLiteral("the file is not open");
        return false;
    }
    auto fail = [&] {
        *errorText = m_connection.errorText();
        m_connection.exec("ROLLBACK");
        return false;
    };
    if (m_connection.exec("BEGIN IMMEDIATE") != SQLITE_OK)
        return fail();
    for (const char *sql : m_settings.schema) {
        if (m_connection.exec(sql) != SQLITE_OK)
            return fail();
    }
    if (m_connection.exec("REINDEX") != SQLITE_OK || m_connection.exec("COMMIT") != SQLITE_OK)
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
