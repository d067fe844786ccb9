#pragma once
// How the people record lives in the database file: the table, its key
// indexes, the columns read back, and the SQL that a selection becomes.
// Shared by the file, its cursors and the bulk loader; not for windows.

#include "people/people.h"
#include "framework/core/file_manager.h"
#include "framework/core/sqlite_keyed_file.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <vector>

namespace qm::people_store {

// The file-manager settings of the people file at `path`.
KeyedFileSettings settings(const QString &path);

// The columns every read selects, in the order readRow() expects.
inline constexpr const char *Columns = "pos, id, first_name, last_name, gender";

// The form in which a text searched for within a last name compares: upper
// case, no trailing blanks (the driver's foldText(), qm_fold() in SQL).
QString foldKey(const QString &text);
// The stored last-name key of a name, as a value to bind: its collation key
// (lastNameKey()), or the upper-cased name in an old read-only file.
QVariant keyValue(const QString &lastName);
// The same as bytes (the position bar's scale).
QByteArray keyBytes(const QString &lastName);
// A last-name key column as keyValue() gives it.
QVariant readKey(const SqlStatement &statement, int column);
// Set by the people file after its first open: whether the file's keys are
// the upper-cased names of an old file that could not be re-keyed.
void useUpperCaseKeys(bool on);

// Reports a failed read of the file with SQLite's code `rc`: "Record not
// read" when another station holds a lock, "Record Retrieval Error" else.
void reportReadError(const FileManager &file, int rc, const QString &text);

// Reads columns 0..4 (see Columns) of the current row.
void readRow(const SqlStatement &statement, StoredPerson &out);
// Binds id, first name, last name, gender and the last-name key to the
// parameters first .. first+4.
void bindRecord(SqlStatement &statement, int first, const PeopleRecord &record);
// The same with the last-name key already computed (keyValue(record.lastName)),
// for a bulk load that computes the keys on other threads.
void bindRecord(SqlStatement &statement, int first, const PeopleRecord &record, const QVariant &key);
// Stores a new row; bindRecord(statement, 1, record) gives its values.
inline constexpr const char *InsertSql =
    "INSERT INTO people (id, first_name, last_name, gender, last_name_key) VALUES (?, ?, ?, ?, ?)";

// SQL text with its parameter values, in order.
struct Query {
    QByteArray sql;
    std::vector<QVariant> values;
    void bindTo(SqlStatement &statement) const;
};

// " WHERE ..." (or nothing) for the conditions, all of which must hold.
// `extra` is a further clause (fixed SQL) with its values.
void appendWhere(Query &query, const std::vector<PeopleCondition> &conditions,
                 const QByteArray &extra = {}, const std::vector<QVariant> &extraValues = {});

// The SELECTs a cursor runs, one after the other. The start position's own
// key value, when the selection gives a position but no key, is passed in
// `positionKey`.
// With `candidates`, a full-text query of the index for "contains" (see
// people_text_index.h) that narrows the rows to few: they are read through
// the index and sorted.
std::vector<Query> selectQueries(const PeopleSelection &selection,
                                 const std::optional<QVariant> &positionKey = std::nullopt,
                                 const std::optional<QString> &candidates = std::nullopt);
// The whole key `order` from its first entry, with `extraColumns` (fixed
// SQL, e.g. ", last_name_key") after the usual ones: the read that checks
// the key as it walks it.
Query wholeKeyQuery(PeopleOrder order, const QByteArray &extraColumns);
// Whether the key of `order` is trusted without a walk along it: the
// file's full check has passed, or a walk found it sound and the file has
// not been written since (its identity now in *identity, when that was
// looked at). Both the cursor's check and the reading in parts ask this.
bool keyTrusted(const FileManager &file, PeopleOrder order, QString *identity = nullptr);
// The index behind a key order (empty for record order).
QString indexName(PeopleOrder order);
// The table's name, and its stored position's column.
inline constexpr const char *Table = "people";
inline constexpr const char *PositionColumn = "pos";

// SELECT of the key value of the row at a position, for the given order.
const char *keyOfPositionSql(PeopleOrder order);

} // namespace qm::people_store
