#pragma once
// The index for "contains": every first and last name cut into its
// three-character pieces (SQLite's FTS5 with the trigram tokenizer), so that
// the rows whose name contains a text are found without reading every name.
// The index holds each name with a blank before and after it, so that a
// text of two characters is found through the pieces around it and a name
// of one or two characters has pieces at all. Triggers keep it in step with
// every insert, change and delete, whoever makes them; a file made before
// the index existed gets it built piece by piece on a worker thread, and
// until then a search reads the names themselves.
//
// The index only narrows: every row it gives is still checked against the
// condition itself, so a search finds the same rows with or without it.

#include "framework/core/sqlite_keyed_file.h"
#include "people/people.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qm::people_text {

// The schema statements of the index (after the table's), run when a file
// is made or its keys are rebuilt, and by the builder on an older file.
const std::vector<const char *> &schema();

// The full-text query that narrows `conditions` to candidate rows: the
// conditions "first name / last name contains" whose text has at least two
// characters, all of which must hold. Nothing when none can be served.
std::optional<QString> matchFor(const std::vector<PeopleCondition> &conditions);

// Whether the index of the file on `db` is complete (false when it is
// missing or still being built).
bool isComplete(SqliteConnection &db);

// How many candidate rows of `match` are still worth looking up and sorting
// rather than walking the key: counting them costs little for a text of
// three characters or more, much more for the alternatives of a shorter one.
std::int64_t mostToSort(const QString &match);

// Counts the candidate rows of `match`, up to `limit` (then limit + 1).
// Negative after an error.
std::int64_t countCandidates(SqliteConnection &db, const QString &match, std::int64_t limit);

// For a bulk load on `db`: rows stored from now on are left out of the index
// (no work for the triggers per row) until catchUp() indexes them at once.
// Both return the SQLite code; a file without the index is left alone.
int holdBack(SqliteConnection &db);
int catchUp(SqliteConnection &db);

// Whether cursors may use the index, and searches the index of names
// (people_name_index.h) (on unless switched off, which tests and
// benchmarks do to read the names themselves for comparison).
void setEnabled(bool on);
bool isEnabled();

// Builds the index of an older file on a worker thread with a connection of
// its own, a few thousand rows per transaction so that the file's other
// writers wait only briefly; then the index of names (people_name_index.h),
// a few hundred names per transaction. Complete means both.
class Builder {
public:
    Builder();
    ~Builder();
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    // Starts building the index of the file at `path` unless it is complete.
    void start(const QString &path);
    // Stops the worker (the part built so far stays and is carried on later).
    void stop();
    // True once the index of the file is complete.
    bool isComplete() const;
    // Waits until the index is complete or the worker has ended; true when
    // complete. For tests and benchmarks.
    bool waitUntilComplete() const;
    // The worker's error, if it ended on one.
    QString errorText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm::people_text
