#pragma once
// The people file: its record (people_schema.h), its two keys and the operations the windows
// perform on it. One PeopleFile exists for the whole program: its record
// buffer, use count and reserved-record mark are shared by every window.
// Each window reads through cursors of its own.

#include "framework/core/file_result.h"
#include "people/people_schema.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

class FileManager;
class PeopleReader;
class PeopleStore;
class SqlitePeopleStore;
class PgPeopleStore;

// The reading orders: the order rows were stored in, and the two keys.
enum class PeopleOrder { Record, KeyId, KeyLastName };

// A row as read: its stored position (the rowid) and its values.
struct StoredPerson {
    std::int64_t position = 0;
    PeopleRecord record;
};

// A condition on one field. Texts compare ignoring letter case and trailing
// blanks; values are always bound as parameters.
struct PeopleCondition {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, BeginsWith, Contains };
    PeopleField field = PeopleField::Id;
    Op op = Op::Equal;
    QVariant value;
    bool operator==(const PeopleCondition &) const = default;
};

// What a cursor reads: an order, a direction, conditions that all must hold,
// and an optional start: the first row at or after (before, backwards) the
// given key value; with a start position too, strictly after that row.
struct PeopleSelection {
    PeopleOrder order = PeopleOrder::KeyId;
    bool backward = false;
    std::vector<PeopleCondition> conditions;
    std::optional<QVariant> startKey;
    std::optional<std::int64_t> startAfterPosition;
    // At most this many rows are read (lets a read that must sort keep only
    // those).
    std::optional<int> limit;
    // Whether the read may go through the index for "contains" when few rows
    // hold the texts searched for.
    bool mayUseTextIndex = true;
};

// A reading cursor. Usable from a worker thread (it holds its own
// connection); it never touches the shared record buffer unless asked. It
// reads from the store the shared file uses.
class PeopleCursor {
public:
    explicit PeopleCursor(PeopleSelection selection);
    ~PeopleCursor();
    PeopleCursor(const PeopleCursor &) = delete;
    PeopleCursor &operator=(const PeopleCursor &) = delete;

    // Reads the next row. EndOfFile quietly at the end of the key; Failed
    // after "Record not read" / "Record Retrieval Error" (shown unless the
    // cursor is quiet).
    FileResult next(StoredPerson &out);
    // Reads up to `count` rows into `out` (appended). Ok when all `count`
    // were read; EndOfFile when the end came first (the rows before it are
    // still appended); Failed as next().
    FileResult fetch(int count, std::vector<StoredPerson> &out);
    // Reads the next row as views of its stored bytes, building no record.
    // Results and messages as next(). A cursor reads either through next()
    // and fetch() or through nextView(): the other way fails the cursor
    // (Failed, without a message).
    FileResult nextView(PeopleRowView &out);
    // Whether the read goes through the index for "contains" (few rows hold
    // the texts searched for); prepares the read without reading a row.
    // With `candidates`, how many rows the index gives (counted up to a
    // limit).
    bool readsThroughTextIndex(std::int64_t *candidates = nullptr);
    // How many of those rows are worth reading at once rather than a page
    // at a time: all of them on the file, fewer on a server.
    std::int64_t mostWorthReadingAtOnce() const;
    // Makes the read stop once *cancelled is true (then Failed, quietly for
    // a quiet cursor); the flag must outlive the cursor. Before the first read.
    void setCancelFlag(const std::atomic<bool> *cancelled);
    // Suppresses messages (worker threads report errorText() themselves).
    void setQuiet(bool quiet);
    QString errorText() const;
    // Before the first read: a cursor that reads a whole key, forward from
    // its first entry without conditions, checks that key as it walks it
    // (every entry in order, and all of them the table's rows, whose side is
    // read on another thread), unless the file's full check has passed
    // already, or a walk found this key sound and the file has not been
    // written since (verified_keys in key_check.h). A damaged key ends the
    // read with Failed (and "Record Retrieval Error" unless quiet) at the
    // key's end, and is noted in the file manager for repairKeys(). Record
    // order reads no key.
    void setKeyCheck(bool check);
    // The read ended because the key it walked is damaged.
    bool foundDamagedKey() const;

private:
    std::unique_ptr<PeopleReader> m_reader;
};

class PeopleFile {
public:
    // The one people file of the program (file name PEOPLE.sqlite in the
    // working directory unless setPath() was called before the first open).
    static PeopleFile &shared();
    // Only before the first open. setPath() uses the SQLite file at `path`.
    // useDatabase() takes what --database names: a PostgreSQL connection
    // string or URI (see pg::isServerName) puts the table on that server,
    // anything else is the path of a SQLite file.
    void setPath(const QString &path);
    void useDatabase(const QString &database);
    QString path() const;
    // Whether the table is on a server, and which store is in use for the
    // status bar ("PEOPLE.sqlite", "PostgreSQL people on host as user"),
    // never with a password.
    bool isOnServer() const;
    QString describe() const;
    // The store in use.
    PeopleStore &store();

    // Open counts users; the first open runs the recovery steps with their
    // messages. Returns false when the file could not be opened.
    bool open();
    // Counts down; the last close deletes reservations nobody completed and
    // closes the file.
    void close();
    int useCount() const;
    bool isReadOnly() const;

    // The index for "contains" (people_text_index.h): complete, or being
    // built on a worker thread since the first open of a file made before
    // it existed (searches read the names themselves meanwhile).
    bool isTextIndexComplete() const;
    // Waits until the worker has ended; true when the index is complete.
    // For tests and benchmarks.
    bool waitForTextIndex() const;

    // The shared record buffer.
    PeopleRecord &buffer();

    // Number of rows passing the conditions (may be slow on big files: not
    // for the GUI thread before the first paint).
    std::int64_t count(const std::vector<PeopleCondition> &conditions = {});

    // Rereads the row at a stored position into the buffer.
    FileResult fetch(std::int64_t position);
    // Reads the row at a stored position without touching the buffer.
    std::optional<PeopleRecord> read(std::int64_t position);

    // Automatic numbering: clears the buffer, reserves the next identifier
    // (stores a row with it) and marks it reserved. Gives the stored
    // position of the reserved row. Cancelled when the user answered No to
    // "Auto Increment Error"; Failed after "Record Retrieval Error".
    FileResult reserveNextId(std::int64_t *position = nullptr);
    // Stores the buffer: rewrites the row reserved for the buffer's
    // identifier, or adds a new row (numbered first when its identifier is
    // 0). Failed after "Duplicate Key Error" / "Record Insert Error".
    FileResult insert(std::int64_t *position = nullptr);
    // Deletes the reserved row, if any: the one reserved for the buffer's
    // identifier, otherwise the latest one. Several windows may each hold a
    // reservation; insert() rewrites the one whose identifier the buffer holds.
    void cancelPrimed();
    // Deletes the reservation at a stored position (as reserveNextId() returned it).
    void cancelPrimed(std::int64_t position);
    bool hasReservedRow() const;

    // Rewrites the row at `position` with the buffer; `asRead` is the row as
    // it was read, to detect a change by another station (then the buffer
    // holds the row as stored now). Failed after the file's message.
    FileResult change(std::int64_t position, const PeopleRecord &asRead);
    // Asks "Confirm Delete", then deletes the row at `position` (the buffer
    // holds it as it was). Cancelled after No; Failed after the messages.
    FileResult remove(std::int64_t position);

    // The key descriptions "PEO:KeyId" and "PEO:KeyLastName" (empty for
    // record order).
    static QString keyDescription(PeopleOrder order);
    // The key's field expression as the file manager records it: "PEO:Id"
    // and, the last-name key ignoring case, "UPPER(PEO:LastName)".
    static QString keyExpression(PeopleOrder order);

    // The file manager behind the SQLite file (its cursors open their own
    // connections through it); there also when the table is on a server.
    FileManager &fileManager();
    // Before the first open: the open only reads (an export), from the file
    // or the server: it never creates the table or its keys, and a missing
    // one is an error instead.
    void setReadingOnly(bool readingOnly);

    ~PeopleFile();
private:
    PeopleFile();
    std::unique_ptr<SqlitePeopleStore> m_file;
    std::unique_ptr<PgPeopleStore> m_server;
};

} // namespace qm
