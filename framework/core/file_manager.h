#pragma once
// The file manager: one keyed file of the program, opened once and shared.
// It counts its users, runs the recovery steps of the first open (create when
// missing, read-only after "Access Denied", rebuild after "Invalid Key", the
// fatal messages), and shows its messages through the error manager with the
// file's label as %File.

#include "framework/core/error_manager.h"
#include "framework/core/sqlite_keyed_file.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace qm {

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
    // Read-ahead for sequential scans: page cache (KiB) and memory map (bytes).
    int cacheKiB = 64 * 1024;
    std::int64_t mmapBytes = std::int64_t(1) << 30;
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

    // The first open runs the recovery steps; later opens only count.
    // Returns false when the file could not be opened (after the message).
    bool open();
    // Counts down; the last close closes the file.
    void close();
    int useCount() const;
    bool isOpen() const;
    bool isReadOnly() const;

    // The file's own connection. Hold mutex() while using it; the file's
    // operations hold it while they run (messages included).
    SqliteConnection &connection() { return m_connection; }
    std::recursive_mutex &mutex() const { return m_mutex; }

    // Opens another connection on the same file for reading, with the same
    // read-ahead settings (used by cursors, also on worker threads).
    // Returns the SQLite result code.
    int openReader(SqliteConnection &reader) const;

    // Shows a catalogue message about this file.
    Answer report(Msg msg, const QString &errorText = {}, const QString &message = {}) const;

private:
    struct Attempt {
        DriverError error = DriverError::None;
        QString text;
    };
    bool openFirst();
    Attempt attempt(bool readOnly);
    Attempt verify(bool readOnly);
    bool create(QString *errorText);
    bool rebuild(QString *errorText);
    int applyReadAhead(SqliteConnection &connection) const;

    KeyedFileSettings m_settings;
    SqliteConnection m_connection;
    mutable std::recursive_mutex m_mutex;
    // Counts and the path are read without the file's lock, so that a
    // reader on another thread never waits for a message shown under it.
    mutable std::mutex m_pathMutex;
    std::atomic<int> m_useCount = 0;
    std::atomic<bool> m_readOnly = false;
    bool m_checkedInFull = false;   // the full check ran once in this run
};

} // namespace qm
