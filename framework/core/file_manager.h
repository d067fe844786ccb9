#pragma once
// The file manager: one keyed file of the program, opened once and shared.
// It counts its users, runs the recovery steps of the first open (create when
// missing, read-only after "Access Denied", rebuild after "Invalid Key", the
// fatal messages), and shows its messages through the error manager with the
// file's label as %File.
//
// The full key check (every index against the table, key_check.h) runs once
// per run and file, on the first open. Synchronously, the open waits for it.
// In the background, the open checks only that the table and its key
// indexes are there and returns; a worker thread runs the full check on a
// connection of its own, and a damaged key is reported ("Invalid Key") and
// rebuilt through the QCoreApplication's event loop. By the run, the open
// checks the schema only, and a run that reads a whole key checks that key
// as it walks it (key_check.h); damage it finds is reported and rebuilt by
// repairKeys().

#include "framework/core/error_manager.h"
#include "framework/core/sqlite_keyed_file.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qm {

// Where the full key check of a run's first open runs.
enum class KeyCheck {
    InTheOpen,        // the open waits for it (tests, the command line)
    InTheBackground,  // a worker thread; needs the QCoreApplication's event
                      // loop to report a damaged key (without an application
                      // object the check runs in the open)
    ByTheRun          // the run checks the key it reads, as it reads it
                      // (the command line: one run, no event loop)
};

struct KeyedFileSettings {
    QString label;                      // %File in messages, e.g. "people"
    QString path;                       // the database file
    bool createWhenMissing = true;
    int lockRecoverySeconds = 10;       // how long the open waits for a lock
    QString table;                      // the table the file must hold
    QStringList indexes;                // the key indexes the file must hold
    // Fixed schema statements (CREATE ... IF NOT EXISTS); run to create the
    // file and again to rebuild missing keys.
    std::vector<const char *> schema;
    // Each connection's page cache (KiB) and memory map (bytes). Pages of a
    // map that a scan has read stay in the process's resident size until
    // the connection closes, so a whole-file run would grow with the file:
    // reads go through SQLite's own bounded cache instead, and the system's
    // file cache keeps the pages for the next run.
    int cacheKiB = 8 * 1024;
    std::int64_t mmapBytes = 0;
    // The key check reads every page once: a small cache and no map keep
    // its memory flat (the system's file cache still serves the pages).
    int checkCacheKiB = 2 * 1024;
    KeyCheck keyCheck = KeyCheck::InTheOpen;
    // Keys that the program computes itself (a collation key) and whose form
    // can change: the form the file's keys must have, recorded in the file
    // (PRAGMA user_version), and how to compute them again inside an open
    // write transaction. A writable file whose keys have another form is
    // re-keyed once at its first open and the notice "Keys Rebuilt" is shown;
    // a read-only one is left as it is (see storedKeyVersion()).
    std::int32_t keyVersion = 0;
    std::function<bool(SqliteConnection &, QString *errorText)> rekey;
};

class FileManager {
public:
    explicit FileManager(KeyedFileSettings settings);
    ~FileManager();
    FileManager(const FileManager &) = delete;
    FileManager &operator=(const FileManager &) = delete;

    // Only before the first open.
    void setPath(const QString &path);
    QString path() const;
    QString label() const { return m_settings.label; }
    // Where the key check runs; takes effect at the next first open.
    void setKeyCheck(KeyCheck check);
    // Opens the file for reading only (a command that only reads it): the
    // open never creates the file, never adds the table or a key, never
    // rebuilds or re-keys and never changes its journal mode; a file
    // without the table or its keys is not opened. Only before the first
    // open.
    void setReadingOnly(bool readingOnly) { m_readingOnly = readingOnly; }
    KeyCheck keyCheck() const;

    // The first open runs the recovery steps; later opens only count.
    // Returns false when the file could not be opened (after the message).
    bool open();
    // Counts down; the last close closes the file.
    void close();
    int useCount() const;
    bool isOpen() const;
    bool isReadOnly() const;
    // True while a key check started in the background has not finished:
    // it is running, or its damage report waits for the event loop.
    bool isCheckingKeys() const;
    // The form of the keys as the open file records it: the settings'
    // keyVersion unless the file could not be re-keyed (read-only).
    std::int32_t storedKeyVersion() const { return m_storedKeyVersion; }

    // Whether the full key check has found the keys sound in this run.
    bool keysChecked() const { return m_checkedInFull; }
    // A reader that found a damaged key while it walked it (any thread,
    // shows nothing); repairKeys() then reports it.
    void keysFoundDamaged(const QString &problem);
    // After damage found by a reader or by a check whose report waits, on
    // the thread that shows messages: "Invalid Key" and the rebuild ("Key
    // was not built", fatal, when it fails); a file opened for reading only
    // gets the notice alone. True when the keys are sound now; false when
    // they were not rebuilt or no damage was pending.
    bool repairKeys();
    // A reader for the key check: no memory map, a small cache, so that a
    // read of every page leaves the process's memory as it was.
    int openChecker(SqliteConnection &checker) const;
    // The full check on `db`; empty when sound.
    QString checkKeys(SqliteConnection &db, int *code) const;

    // The file's own connection. Hold mutex() while using it; the file's
    // operations hold it while they run, messages included. That cannot
    // hang the program: the lock is recursive, so the window's thread may
    // come back to the file from a message box's event loop, and only that
    // thread takes it (readers on other threads open connections of their
    // own through openReader(), and counts and the path have locks of their
    // own), so a box that is up keeps no other thread waiting.
    SqliteConnection &connection() { return m_connection; }
    std::recursive_mutex &mutex() const { return m_mutex; }

    // Opens another connection on the same file for reading, with the same
    // read-ahead settings (used by cursors, also on worker threads).
    // Returns the SQLite result code.
    int openReader(SqliteConnection &reader) const;

    // Shows a catalogue message about this file.
    Answer report(Msg msg, const QString &errorText = {}, const QString &message = {}) const;

private:
    class BackgroundCheck;
    struct Attempt {
        DriverError error = DriverError::None;
        QString text;
    };
    bool openFirst();
    Attempt attempt(bool readOnly);
    Attempt verify(bool readOnly);
    bool create(QString *errorText);
    bool rebuild(QString *errorText);
    // Re-keys a file whose keys have another form; false after an error.
    bool bringKeysUpToDate(bool readOnly, QString *errorText);
    // Runs the schema statements and then `then` (fixed SQL, or null) in one
    // write transaction on `connection`, rolled back on an error.
    bool applySchema(SqliteConnection &connection, const char *then, QString *errorText) const;
    int applyReadAhead(SqliteConnection &connection) const;
    bool checkInBackground() const;
    void startBackgroundCheck();
    void keysDamagedInBackground(std::uint64_t run, const QString &problem);
    void noteDamage(const QString &problem);
    QString lastDamage() const;
    // The rebuild after "Invalid Key"; "Key was not built" when it fails.
    bool rebuildAfterNotice();

    KeyedFileSettings m_settings;
    SqliteConnection m_connection;
    mutable std::recursive_mutex m_mutex;
    // Counts and the path are read without the file's lock, so that a
    // reader on another thread never waits for a message shown under it.
    mutable std::mutex m_pathMutex;
    std::atomic<int> m_useCount = 0;
    std::atomic<bool> m_readOnly = false;
    bool m_readingOnly = false;
    bool m_openedReadingOnly = false;      // this first open was for reading only
    // The full check found the keys sound once in this run (a worker thread
    // may set it).
    std::atomic<bool> m_checkedInFull = false;
    std::atomic<std::int32_t> m_storedKeyVersion = 0;
    bool m_rekeyed = false;                // this first open re-keyed the file
    // What the last check or reader found damaged.
    mutable std::mutex m_damageMutex;
    QString m_lastDamage;
    bool m_repairPending = false;   // found by a reader (under m_damageMutex)
    bool m_checkingInBackground = false;   // this first open leaves the check to a worker
    // Declared last: stopped (its worker joined) before anything above goes.
    std::unique_ptr<BackgroundCheck> m_background;
};

} // namespace qm
