#pragma once
// Made-up people for benchmarks and tests: realistic first and last names,
// both genders and a few other codes, many shared last names, some accented
// ones and some that differ from others only in letter case. The same index
// and seed always give the same person.

#include "people/people.h"

#include <QString>

#include <cstdint>

namespace qm::bench {

// Person number `index` (from 0) of the set made from `seed`; its
// identifier is index + 1.
PeopleRecord generatedPerson(std::int64_t index, std::uint64_t seed = 1);

// Stores `count` generated people into the people file at `path` (created
// when missing), after the rows already there: identifiers continue from
// the highest one. Returns an empty text on success, otherwise the error.
QString generatePeople(const QString &path, std::int64_t count, std::uint64_t seed = 1);

} // namespace qm::bench
