#pragma once
// Copies the people table from one store to another: a SQLite file to a
// PostgreSQL server or back (or between two of a kind). The rows keep their
// record order and values; the keys are computed anew by the target. The
// whole copy is one transaction on the target: it is there complete or not
// at all. A target that already holds people is refused unless `replace`.

#include <QString>

#include <cstdint>

namespace qm {

struct PeopleCopyOutcome {
    bool ok = false;
    std::int64_t rows = 0;   // rows copied
    QString error;           // why not, never with a password
};

// `from` and `to` are what --database takes (a server's connection string
// or URI, or a SQLite file's path). A SQLite source must exist; a SQLite
// target is created when missing, a server's table too.
PeopleCopyOutcome copyPeople(const QString &from, const QString &to, bool replace);

} // namespace qm
