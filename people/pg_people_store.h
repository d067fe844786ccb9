#pragma once
// The people table on a PostgreSQL server, for stations on several machines.
//
// The table keeps what the file keeps: the stored position (a bigserial
// `pos`, never given out twice, so record order is the order rows were
// stored in), the identifier under a unique index (PEO:KeyId), and the
// last-name key as the program computes it, stored as bytes under an index
// with the position as tie-break (PEO:KeyLastName). Both key orders compare
// bytes, as the file's do, so both stores read the same people in the same
// order.
//
// Reads page along an index by key (keyset paging, never OFFSET), each
// reading on a connection of its own from a small pool and inside one
// read-only snapshot. Changes and deletes lock their row (FOR UPDATE, two
// seconds at most); a row another station holds is "Record not read" on a
// reread. A role that may only read opens read-only after "Access Denied".
// The table is created when missing, if the role may.
//
// A lost connection fails the operation under way with its one message; the
// next operation connects again.

#include "people/people_store_interface.h"

#include <QString>

#include <memory>

namespace qm {

namespace pg {
class Connection;
class Result;
struct Param;
}

class PgPeopleStore final : public PeopleStore {
public:
    // `conninfo` is a libpq connection string or URI, handed on unchanged.
    explicit PgPeopleStore(QString conninfo);
    ~PgPeopleStore() override;

    QString conninfo() const;
    // Before the first open: the open only reads (an export). It never
    // creates the table, its keys, the index for "contains" or the
    // extension; a missing table or key is a File Access Error.
    void setReadingOnly(bool readingOnly);

    QString describe() const override;
    bool open() override;
    void close() override;
    int useCount() const override;
    bool isReadOnly() const override;
    PeopleRecord &buffer() override;
    std::int64_t count(const std::vector<PeopleCondition> &conditions) override;
    FileResult fetch(std::int64_t position) override;
    std::optional<PeopleRecord> read(std::int64_t position) override;
    FileResult reserveNextId(std::int64_t *position) override;
    FileResult insert(std::int64_t *position) override;
    void cancelPrimed() override;
    void cancelPrimed(std::int64_t position) override;
    bool hasReservedRow() const override;
    FileResult change(std::int64_t position, const PeopleRecord &asRead) override;
    FileResult remove(std::int64_t position) override;
    std::unique_ptr<PeopleReader> reader(PeopleSelection selection) override;
    // Record order in parts on connections of their own (pg_people_parts.cpp).
    std::unique_ptr<PeopleParts> readInParts(PeopleOrder order, int parts, std::int64_t runRows) override;

    struct Impl;
private:
    std::unique_ptr<Impl> m_impl;
};

namespace pg_people {

// The statements that create the table and its keys (IF NOT EXISTS), in
// order; run in one transaction.
const std::vector<const char *> &schema();
// Adds the index for "contains" on last names (pg_trgm) inside the open
// transaction, when the role may; without it the table works as well.
void createTextIndex(pg::Connection &db);
// Creates the table and keys on `db` when missing, in one transaction.
// Returns false with *error (a clear text when the role may not create).
bool createSchema(pg::Connection &db, QString *error);
// The collation version of the last-name keys this station makes, as the
// server records it ("153.112.0.0").
QString keyVersion();
// Records that the table's last-name keys are this station's (when the
// table is made, and when a copy has stored every key anew), inside the
// open transaction; the small table of settings is made when missing.
// The result of the statement that failed, or of the last.
pg::Result recordKeyVersion(pg::Connection &db);
// The version the server records for its keys; empty when it records none
// (a table made before the record was kept), and *readable false when the
// role may not read the record. False with *error when the server could not
// be asked.
bool storedKeyVersion(pg::Connection &db, QString *version, bool *readable, QString *error);
// The key bytes stored for a last name (the program's own key function).
QByteArray lastNameKey(const QString &lastName);
// The bytes a start key seeks: key bytes as given, or a name's key.
QByteArray startKeyBytes(const QVariant &key);
// The stored columns of a record, in the order of RecordColumns, appended
// as parameters: the texts without trailing blanks, the last-name key, and
// the texts folded as conditions compare them.
inline constexpr const char *RecordColumns =
    "id, first_name, last_name, gender, last_name_key, first_name_fold, last_name_fold, gender_fold";
inline constexpr int RecordParams = 8;
void appendRecord(std::vector<pg::Param> &params, const PeopleRecord &record);

} // namespace pg_people

} // namespace qm
