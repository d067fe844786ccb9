#pragma once
// Stores many people at once: large transactions and one prepared statement,
// for filling a file in set-up code, tests and benchmarks. The windows store
// through PeopleFile instead.

#include "people/people.h"

#include <QString>

#include <memory>

namespace qm {

class PeopleLoader {
public:
    // Opens (creating when missing) the people file at `path`, apart from
    // the program's shared file. Check isOpen() / errorText().
    explicit PeopleLoader(const QString &path);
    ~PeopleLoader();  // finishes
    PeopleLoader(const PeopleLoader &) = delete;
    PeopleLoader &operator=(const PeopleLoader &) = delete;

    bool isOpen() const;
    QString errorText() const;

    // The highest identifier stored (0 in an empty file).
    std::int32_t lastId() const;
    // Stores one row (a value wider than its field is refused). Returns false
    // on an error, which also undoes the rows added since the last commit
    // (rows are committed every 100,000 and by finish()); nothing after an
    // error is stored.
    bool add(const PeopleRecord &record);
    // Commits what was added. Returns false on an error.
    bool finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm
