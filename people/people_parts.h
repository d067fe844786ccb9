#pragma once
// The whole table in one order, read by several readers at once: each part
// reads on a connection of its own, and all of them see one snapshot of the
// table, so that what they read together is exactly what one cursor reads
// (PeopleCursor with that order, forward, no conditions, no start).
//
// The order is cut into runs: in record order runs of consecutive stored
// positions, along a key runs between entries of the key picked from a
// sample of the rows. Part p reads runs p, p + n, p + 2n, ... (n parts):
// taking the runs in turn from the parts, 0, 1, ..., n - 1, 0, 1, ..., gives
// the rows in the order. Each part is read by one thread at a time (any
// thread); start() itself runs on the caller's thread.
//
// A key is read in parts only when it is trusted without its walk (the
// file's full check has passed, or a walk found it sound and the file has
// not been written since: PeopleCursor::setKeyCheck()); otherwise start()
// gives null and one cursor reads and checks it.
//
// Reads are quiet: a failure is given by errorText() and shown by the
// caller. The snapshot lasts until the object is destroyed.

#include "people/people.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace qm {

class PeopleParts {
public:
    // What a part's next() gives: a row; the end of one of its runs (its
    // next run, if any, follows on the next call); the end of its runs; a
    // failed read (errorText() says why; the part is over).
    enum class Step { Row, RunEnd, End, Failed };

    // Rows (in record order: positions) per run.
    static constexpr std::int64_t DefaultRunRows = 16384;

    // Starts `parts` readers of the people file's store in one snapshot.
    // Null when the store cannot read this order in parts, the table is
    // empty, the key must be walked to be trusted, or no common snapshot
    // could be had (another station kept writing): then one cursor reads.
    static std::unique_ptr<PeopleParts> start(PeopleOrder order, int parts, std::int64_t runRows = DefaultRunRows);

    virtual ~PeopleParts() = default;
    virtual int parts() const = 0;
    // The next row of part `part`; the views stay valid until that part's
    // next call.
    virtual Step next(int part, PeopleRowView &out) = 0;
    virtual QString errorText(int part) const = 0;

    // For tests: called by start() after each part but the last has taken
    // its snapshot, with the part's number (a test writes there, as another
    // station could). Empty to end it.
    static void setSnapshotHook(std::function<void(int part)> hook);
    static void snapshotTaken(int part);
};

} // namespace qm
