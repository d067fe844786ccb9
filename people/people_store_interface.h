#pragma once
// What a store of the people table does, whichever holds it: the SQLite file
// in the working directory or a table on a PostgreSQL server. PeopleFile and
// PeopleCursor hand every call to the store in use, so the windows, reports
// and export never know which one they read.
//
// A store shows the people file's messages itself, as PeopleFile documents
// them for each operation; both stores show the same messages in the same
// cases.

#include "people/people.h"
#include "people/people_parts.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// One reading of a selection (see PeopleCursor for the contract).
class PeopleReader {
public:
    virtual ~PeopleReader() = default;
    virtual FileResult next(StoredPerson &out) = 0;
    virtual FileResult nextView(PeopleRowView &out) = 0;
    virtual void setQuiet(bool quiet) = 0;
    virtual QString errorText() const = 0;
    // The check of the key a whole read walks (PeopleCursor::setKeyCheck());
    // a store whose keys the server keeps sound needs none.
    virtual void setKeyCheck(bool) {}
    virtual bool foundDamagedKey() const { return false; }
    // Whether the reading goes through the SQLite file's index for
    // "contains" (see PeopleCursor); prepares it without reading a row.
    virtual bool readsThroughTextIndex(std::int64_t *candidates) { (void)candidates; return false; }
    // How many of those rows are worth reading at once rather than a page
    // at a time (each row read of a server travels over the network).
    virtual std::int64_t mostWorthReadingAtOnce() const { return std::numeric_limits<std::int64_t>::max(); }
    // Stops the reading once *cancelled is true (see PeopleCursor).
    virtual void setCancelFlag(const std::atomic<bool> *cancelled) { (void)cancelled; }
};

class PeopleStore {
public:
    virtual ~PeopleStore() = default;

    // Where the table is, for the frame's status bar: never a password.
    virtual QString describe() const = 0;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual int useCount() const = 0;
    virtual bool isReadOnly() const = 0;
    virtual PeopleRecord &buffer() = 0;

    virtual std::int64_t count(const std::vector<PeopleCondition> &conditions) = 0;
    virtual FileResult fetch(std::int64_t position) = 0;
    virtual std::optional<PeopleRecord> read(std::int64_t position) = 0;
    virtual FileResult reserveNextId(std::int64_t *position) = 0;
    virtual FileResult insert(std::int64_t *position) = 0;
    virtual void cancelPrimed() = 0;
    virtual void cancelPrimed(std::int64_t position) = 0;
    virtual bool hasReservedRow() const = 0;
    virtual FileResult change(std::int64_t position, const PeopleRecord &asRead) = 0;
    virtual FileResult remove(std::int64_t position) = 0;

    // A reader of the selection; it connects on its first read, on the
    // thread that reads.
    virtual std::unique_ptr<PeopleReader> reader(PeopleSelection selection) = 0;
    // The whole table in one order, read in `parts` at once in one
    // snapshot (people_parts.h); null when this store cannot.
    virtual std::unique_ptr<PeopleParts> readInParts(PeopleOrder order, int parts, std::int64_t runRows)
    {
        (void)order;
        (void)parts;
        (void)runRows;
        return nullptr;
    }
};

} // namespace qm
