#pragma once
// The server's index for "last name contains", made for the filter locator:
// every distinct last name (its key and its folded text) under every piece
// of one, two and three characters of the folded text, in key order. A
// piece names the people whose last name may contain a text, already in
// the order of PEO:KeyLastName, so a page of a filtered list is one range
// seek from where the list stands plus the rows of the names found, in one
// statement, however short the text. (A trigram index cannot narrow a text
// of one or two characters, and it gives its rows unordered.)
//
// Three tables: people_last_names counts the people of each distinct last
// name; people_last_name_pieces holds each name under each of its pieces;
// people_last_name_piece_counts counts the names of each piece and marks
// the common ones (held by so many names that people with them are dense in
// the key: a read walks the key for those, and they list no names).
// Row triggers on people keep them in step with every insert, change
// and delete, whoever makes them (as the tables' owner, so that a station's
// role needs rights on people alone). A bulk load holds them back and
// rebuilds both at once.
//
// The index only narrows: every row a read gives is still checked against
// all of its conditions. Without it (a role that may not create it, a table
// made before it existed, a role that may not read it) reads take the plain
// path.

#include "people/people.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace qm {

namespace pg {
class Connection;
struct Param;
}

namespace pg_names {

// Creates the index inside the open transaction when it is missing, and
// fills it from the rows the table holds. In a savepoint of its own: a role
// that may not create it leaves the transaction as it was. True when the
// index is there afterwards.
bool create(pg::Connection &db);
// Whether the index is there and this role may read it.
bool isUsable(pg::Connection &db);
// For a bulk load inside the open transaction: the triggers leave the rows
// stored from now on to rebuild(), which counts and cuts every name at once
// (should the setting fail, the triggers do the work row by row: slower,
// never wrong).
void holdBack(pg::Connection &db);
bool rebuild(pg::Connection &db, QString *error);

// What a read looks up: the piece (the first three characters of the folded
// text, or all of a shorter one) and the folded text itself.
struct Search {
    QString piece;
    QString text;
    bool pieceIsText() const { return piece == text; }
};
// The search of a last-name "contains" among `conditions` (the first with a
// text), or nothing.
std::optional<Search> searchFor(const std::vector<PeopleCondition> &conditions);

// Whether the search's piece is common: then its names are not listed, and
// a read walks the key instead (a SQL condition, its value appended).
QByteArray isCommon(const Search &search, std::vector<pg::Param> &params);
// The SELECT of the distinct last-name keys holding the search, in key order
// (`backward`: from the end), at most `limit`, from `bound` on (a SQL
// expression of a key; `strict`: beyond it). Values are appended to `params`.
QByteArray namesQuery(const Search &search, std::vector<pg::Param> &params, const QByteArray &bound, bool strict,
                      bool backward, int limit);

// How many people the index gives for the search, counted up to `limit`
// (then more than `limit`). Negative after an error.
std::int64_t countPeople(pg::Connection &db, const Search &search, std::int64_t limit);

} // namespace pg_names
} // namespace qm
