#pragma once
// The check of a keyed file's keys: is every key index an exact, ordered
// copy of the table's rows? It reads the table once and each index once
// along its own order, all in one read snapshot, and compares
//   - the number of entries with the number of rows,
//   - the entries with the rows, by a 128-bit sum of a hash of each entry
//     (its key values and its row's position), so that a missing, extra or
//     altered entry shows,
//   - each entry with the one before it, which must sort before it.
// Reading is linear in the file (about a fifth of SQLite's integrity_check,
// which looks every entry up on its own), and a damaged page met on the way
// is SQLite's own error. An index this check cannot read alone (on an
// expression, partial, or with a collation other than BINARY, NOCASE and
// RTRIM) is left to SQLite's integrity_check.

#include "framework/core/sqlite_keyed_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <climits>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace qm {

// The entries of one index as read, or the table's rows as that index would
// hold them: their number and a sum of their hashes that does not depend on
// the order they were read in.
struct KeySummary {
    std::int64_t entries = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    void add(std::uint64_t hash);
    // Sums read in parts (ranges of rows) add up.
    KeySummary &operator+=(const KeySummary &other);
    bool operator==(const KeySummary &) const = default;
};

// The check of one index by a reader that walks along it from its first
// entry to its last (a whole-file run reading in a key's order): each entry
// is summed and checked to sort after the one before, and at the end the
// sum is compared with the table's, read beside it (tableSummaries(), on a
// connection of its own). So a run trusts exactly the key it read, and pays
// for the table's side only, on another core.
class KeyWalk {
public:
    enum class Collation { Binary, NoCase, RTrim };
    struct Value {
        int type = 0;
        std::int64_t integer = 0;
        double real = 0;
        std::string bytes;
    };

    KeyWalk();
    ~KeyWalk();
    KeyWalk(KeyWalk &&) noexcept;
    KeyWalk &operator=(KeyWalk &&) noexcept;

    // Reads how `index` of `table` is made; false when a walk cannot check
    // it (an expression, a partial index, another collation).
    bool describe(SqliteConnection &db, const QString &table, const QString &index);
    bool isUsable() const { return m_usable; }
    QString index() const { return m_index; }
    // The index's key columns, in its order (its row's number follows).
    QStringList columns() const;
    // A SELECT of the index's columns and rowid along the index alone.
    QByteArray orderedSelect() const;

    // Finds the key columns and the row number (`rowidName`) among the
    // statement's result columns, by name; false when one is missing.
    bool bind(sqlite3_stmt *statement, const QString &rowidName);
    // The current row of the bound statement, the next entry of the walk.
    // False when it does not sort after the entry before (mismatch() says).
    bool add(sqlite3_stmt *statement);
    const KeySummary &summary() const { return m_summary; }
    // Empty when the walk found every entry in order and `rows` (the
    // table's side) matches it; otherwise what is wrong.
    QString mismatch(const KeySummary &rows) const;

    // The table's side of each walk (all of one table), in one scan of the
    // table alone over the rows numbered firstRow to lastRow (parts add up,
    // so several threads may share a table). A read error comes back in
    // *code.
    static std::vector<KeySummary> tableSummaries(SqliteConnection &db, const std::vector<const KeyWalk *> &walks,
                                                  int *code, std::int64_t firstRow = INT64_MIN,
                                                  std::int64_t lastRow = INT64_MAX);

private:
    struct Column;
    static QString tableSelect(const std::vector<const KeyWalk *> &walks, std::vector<std::vector<int>> &columns);

    QString m_table;
    QString m_index;
    bool m_usable = false;
    bool m_unique = false;
    std::vector<Column> m_columns;
    int m_orderColumns = 0;          // the columns that decide the order
    std::vector<int> m_at;           // key columns in the bound statement
    int m_rowidAt = -1;
    std::vector<Value> m_previous, m_current;
    std::int64_t m_previousRowid = 0;
    KeySummary m_summary;
    QString m_problem;
};

// What a sound walk of an index leaves for the runs after it: the file as
// the walk found it (device, inode, size and change times of the file and of
// its write-ahead log), kept in the user's cache folder. A run that finds the
// file exactly so reads the index without walking it again: every write to
// the file, by SQLite or by any other program, changes its change time.
namespace verified_keys {
// The file's identity now; empty when it cannot be read.
QString identity(const QString &databasePath);
bool isVerified(const QString &databasePath, const QString &index, const QString &identity);
void markVerified(const QString &databasePath, const QString &index, const QString &identity);
} // namespace verified_keys

// Empty when every index of `indexes` on `table` matches the table;
// otherwise the first problem found. A failure to read at all (SQLite's
// error on a damaged page, SQLITE_INTERRUPT when cancelled) comes back in
// *code with the connection's error text; *code is SQLITE_OK otherwise.
QString keyProblem(SqliteConnection &db, const QString &table, const QStringList &indexes, int *code);

} // namespace qm
