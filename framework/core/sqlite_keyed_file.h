#pragma once
// The keyed-file driver: a thin layer over one SQLite database file. It owns
// the connection, prepares statements with bound parameters only, and turns
// SQLite's result codes into the few error kinds the file manager acts on.

#include "framework/core/text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

// What went wrong, in the file manager's terms.
enum class DriverError {
    None,
    NotFound,       // the file does not exist
    AccessDenied,   // no write access, or the file is locked
    InvalidKey,     // an index is damaged or missing
    DuplicateKey,   // a unique key refused the row
    HeldByOther,    // another connection holds a lock
    ChangedByOther, // the row differs from the row as it was read
    NotADatabase,   // the file is not an SQLite database
    Other
};

// The form in which case-insensitive keys and conditions compare: the text
// without its trailing blanks, in upper case. SQL has it as qm_fold(text) on
// every connection.
QString foldText(QString text);

// Maps an SQLite result code (primary or extended) to a DriverError.
DriverError driverErrorFromSqlite(int code);

class SqliteConnection;

// One prepared statement. Parameters are numbered from 1, columns from 0.
// A statement of a connection waits for other stations' locks as its
// connection does (see SqliteConnection::setBusyTimeout).
class SqlStatement {
public:
    SqlStatement() = default;
    SqlStatement(sqlite3 *db, const char *sql, const SqliteConnection *owner = nullptr);
    ~SqlStatement();
    SqlStatement(SqlStatement &&other) noexcept;
    SqlStatement &operator=(SqlStatement &&other) noexcept;
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    int prepareCode() const { return m_prepareCode; }
    // SQLite's own handle, for readers that take the columns themselves.
    sqlite3_stmt *handle() const { return m_stmt; }

    void bind(int index, std::int64_t value);
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, const QString &value);
    // Binds the bytes as a BLOB.
    void bind(int index, const QByteArray &value);
    void bindNull(int index);
    // Binds an integer, text or QByteArray (BLOB) QVariant (other types as
    // text).
    void bind(int index, const QVariant &value);

    // Steps once: SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Resets for another run and forgets the bindings.
    void reset();

    std::int64_t columnInt(int column) const;
    QString columnText(int column) const;
    // The column's text as the stored UTF-8 bytes, valid until the next step.
    std::string_view columnBytes(int column) const;
    // The column's value as a BLOB (a text column gives its bytes).
    QByteArray columnBlob(int column) const;
    bool columnIsNull(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_prepareCode = 0;
    const SqliteConnection *m_owner = nullptr;
    bool m_rowsSeen = false;   // a started scan is never tried again from its start
};

// One connection to the database file.
class SqliteConnection {
public:
    // Immutable: read-only without any lock or side file, for a file in a
    // folder where the write-ahead log's files cannot be made.
    enum class Mode { ReadWrite, ReadOnly, Immutable, Create };

    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Opens the file; returns the SQLite result code (0 on success). A file
    // opened read-write that SQLite could only open for reading is reported
    // as SQLITE_READONLY and left closed. A connection that only one thread
    // uses at a time (a reading cursor's) may be opened without SQLite's own
    // mutex, which saves a lock on every call.
    enum class Threads { Shared, One };
    int open(const QString &path, Mode mode, Threads threads = Threads::Shared);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const;
    sqlite3 *handle() const { return m_db; }

    // Runs fixed SQL without parameters (schema, pragmas, BEGIN/COMMIT).
    int exec(const char *sql);
    SqlStatement prepare(const char *sql) const { return SqlStatement(m_db, sql, this); }

    // How long a statement waits for another station's lock before it gives
    // up with SQLITE_BUSY. Outside a transaction, on the application's
    // thread with a lock waiter installed (lock_wait.h), the wait passes in
    // slices with the event loop running in between, and the user may give
    // it up; elsewhere it sleeps.
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return m_busyTimeout; }

    // Makes long work on this connection cancellable: once *cancelled is
    // true, a running statement stops with SQLITE_INTERRUPT (looked at every
    // few thousand steps) and a wait for a lock gives up. The flag must
    // outlive the connection; null ends it.
    void setCancelFlag(const std::atomic<bool> *cancelled);
    // Stops the statement running on this connection at once. May be called
    // from another thread, but only while the connection stays open.
    void interrupt();

    // Tries `again` (one more run of a call that answered `rc`) while the
    // answer is SQLITE_BUSY and the wait may pass in slices; see
    // setBusyTimeout(). Returns the last answer.
    int retryWhileBusy(int rc, const std::function<int()> &again) const;

    // SQLite's description of the last error on this connection.
    QString errorText() const;
    int errorCode() const;
    std::int64_t lastInsertRowid() const;
    int changes() const;

    // The store's own check of every table and index, each index entry
    // against its row; an empty result means the file is sound, otherwise
    // the first problem SQLite reports. A failure to run the check at all
    // (SQLITE_INTERRUPT when cancelled) comes back in *code.
    QString integrityProblem(int *code) const;

private:
    static int waitOrGiveUp(void *connection, int tries);
    static int stopWhenCancelled(void *connection);
    void installHandlers();
    // Whether a wait on this connection passes in slices here and now.
    bool waitsInSlices() const;

    sqlite3 *m_db = nullptr;
    int m_busyTimeout = 0;
    const std::atomic<bool> *m_cancelled = nullptr;
    std::chrono::steady_clock::time_point m_waitStart;
    QString m_openError;
};

// Whether the file (or, when it does not exist, its folder) may be written.
// Honours the permission bits also for the superuser, who could otherwise
// write everything, so that a write-protected file is treated alike for
// every user.
bool writableByPermissionBits(const QString &path);
// Whether the file's folder may be written, by the same rule.
bool folderWritableByPermissionBits(const QString &path);
// The write-ahead log's side files of a database file ("-wal", "-shm") that
// exist but may not be written, by the same rule: a writer needs both, so a
// file whose side files were left write-protected opens only for reading.
QStringList writeProtectedLogFiles(const QString &path);

} // namespace qm
