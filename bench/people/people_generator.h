#pragma once
// Made-up people for benchmarks and tests. The same index, seed and
// vocabulary always give the same person, so any person can be made on its
// own without the ones before it.
//
// The realistic vocabulary (the default) spreads names the way a real
// register does: a few last names are very common and most are rare (a
// Zipf-like spread over some sixteen million possible names: a list of
// common ones, then names built from syllables, some accented, some
// double-barrelled up to the field's 30 positions, a few differing from
// others only in letter case), so 1,000,000 people carry a few hundred
// thousand distinct last names; first names likewise over some 40,000.
// Both genders, and a few blank and odd codes. The small vocabulary (104
// last names, 100 first names whatever the count) is the older data set,
// kept so that old figures can be made again.

#include "people/people.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace qm::bench {

enum class Vocabulary { Realistic, Small };

// Person number `index` (from 0) of the set made from `seed`; its
// identifier is index + 1.
PeopleRecord generatedPerson(std::int64_t index, std::uint64_t seed = 1,
                             Vocabulary vocabulary = Vocabulary::Realistic);

// Told of each step of a bulk load as it ends ("index people_key_id built").
using GenerateProgress = std::function<void(const QString &step)>;

// Stores `count` generated people into the people file at `path` (created
// when missing), after the rows already there: identifiers continue from
// the highest one. Returns an empty text on success, otherwise the error.
// A file made here is filled as a bulk load: the rows without a journal,
// made on several threads, and every index built once at the end; on an
// error that file is removed. Rows added to an existing file go through
// the people loader and its transactions.
QString generatePeople(const QString &path, std::int64_t count, std::uint64_t seed = 1,
                       Vocabulary vocabulary = Vocabulary::Realistic, const GenerateProgress &progress = {});

} // namespace qm::bench
