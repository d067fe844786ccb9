#pragma once
// The index of last names for "contains" in last-name order. Every distinct
// last name is kept once (with its key and the number of people who bear
// it) under a number that follows the key's order: the first six bytes of
// its key make the high bits, a free slot among the names sharing them the
// low ones. A full-text index over the names, numbered so, gives the names
// holding a text already in key order: a page of the filter locator is one
// seek from where the page stands, then one seek of the last-name key per
// name, however few or bunched the matching names are.
//
// Each name goes into the full-text index with every character written
// three times, then as it is ("Kim" as "KKKiiimmm|Kim"), so that its
// three-character pieces are the characters themselves ("KKK"), the pairs
// of neighbours ("KKi", "iim") and the runs of three ("Kim"): a text of one
// character is one piece, of two characters one piece, a longer text the
// pieces of its runs of three, all of which must be there. The pieces only narrow: every name found is compared with the text
// in full, and every row read is still checked against the condition
// itself, so a search finds the same rows with or without the index.
//
// Triggers in plain SQL keep it in step with every insert, change and
// delete, whoever makes them (the last person with a name takes the name
// away). A file made before the index existed gets it built on the worker
// thread that builds the index for "contains" (people_text_index.h), a few
// thousand names at a time in key order; the triggers keep the part built
// in step. Until it is complete, searches go the old ways.

#include "framework/core/file_result.h"
#include "framework/core/sqlite_keyed_file.h"
#include "people/people.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace qm::people_names {

// The schema statements of the index (after the table's).
const std::vector<const char *> &schema();

// Whether the index of the file on `db` is complete.
bool isComplete(SqliteConnection &db);

// Adds the names of the next keys not yet in the index (some `names` of
// them, whole keys), in the caller's write transaction; *complete is set
// once every key is in. Returns the SQLite code. The file must have the
// schema.
int buildStep(SqliteConnection &db, std::int64_t names, bool *complete);

// For a bulk load into a file without rows: rows stored from now on are
// left out until catchUp() indexes them at once (as people_text::holdBack()
// and catchUp()).
int holdBack(SqliteConnection &db);
int catchUp(SqliteConnection &db);

// Drops the index (the keys are about to be computed anew, or it is of an
// earlier form), in the caller's write transaction; the builder makes it
// again.
int forget(SqliteConnection &db);
// Whether the file holds an index of names of an earlier form.
bool isOutdated(SqliteConnection &db);

// The full-text query of the names that may hold `text` (folded as the
// condition folds it: upper case, no trailing blanks): every way of
// writing it that folds to it ("MI" is also "mı"; "SS" is also "ß").
// Nothing for an empty text.
std::optional<QString> matchFor(const QString &text);

// The keys of the distinct last names that hold a text, in key order
// (backward: from the end), each key once. Reads on `db`, which must stay
// open while the walk is used.
class LastNameWalk {
public:
    LastNameWalk(SqliteConnection &db, QString text, bool backward);
    // Starts at `from` (beyond it, or at it too when `inclusive`), or at
    // the first (last) name. Returns the SQLite code.
    int start(const std::optional<QByteArray> &from, bool inclusive);
    // The next key: SQLITE_ROW with `key` set, SQLITE_DONE at the end, or
    // an error code.
    int next(QByteArray &key);

private:
    struct Name {
        QByteArray key;
        QString name;
    };
    bool before(const QByteArray &a, const QByteArray &b) const { return m_backward ? b < a : a < b; }
    bool wanted(const Name &n) const;
    int readGroup();
    int readGroupBelow();
    int fillBelow();
    int hitsIn(std::int64_t from, std::int64_t to, int most, std::vector<std::int64_t> &out);
    void sortInto(std::vector<Name> &names, std::deque<QByteArray> &out) const;

    SqliteConnection &m_db;
    QString m_text;
    bool m_backward;
    std::optional<QByteArray> m_from;
    bool m_inclusive = true;
    QString m_match;
    SqlStatement m_hits;
    SqlStatement m_probe;
    SqlStatement m_name;
    std::int64_t m_upTo = 0;              // backwards: the highest number not yet read
    std::vector<std::int64_t> m_below;   // backwards: hits read, not yet walked (upwards)
    std::optional<std::int64_t> m_nextHit;   // the first hit of the next group
    bool m_hitsDone = false;
    std::deque<QByteArray> m_group;      // keys of the current group, in order
    std::deque<QByteArray> m_unplaced;   // names kept apart (see the schema), in order
    std::optional<QByteArray> m_last;
};

// Reads the rows of a selection in last-name order whose last name contains
// a text, through the index of names: the matching names from where the
// selection starts, and the rows of each through the last-name key, with
// every condition of the selection. For the rows of a page, as a cursor's
// fetch() would give them.
class LastNameSearch {
public:
    // `text` as the condition compares it (people_store::foldKey()).
    LastNameSearch(PeopleSelection selection, QString text);
    ~LastNameSearch();
    LastNameSearch(const LastNameSearch &) = delete;
    LastNameSearch &operator=(const LastNameSearch &) = delete;

    void setQuiet(bool quiet) { m_quiet = quiet; }
    void setCancelFlag(const std::atomic<bool> *cancelled) { m_cancelled = cancelled; }
    // Whether the index serves (the file's index is complete, the text is
    // not empty); opens the file. False: read another way.
    bool serves();
    // Reads up to `count` rows into `out` (appended): Ok when all were
    // read, EndOfFile when the rows ended first, Failed after "Record
    // Retrieval Error" / "Record not read" (shown unless quiet).
    FileResult fetch(int count, std::vector<StoredPerson> &out);
    QString errorText() const { return m_errorText; }

private:
    int readKey(const QByteArray &key, bool first, int count, std::vector<StoredPerson> &out);
    FileResult fail(int rc);

    PeopleSelection m_selection;
    QString m_text;
    SqliteConnection m_db;
    bool m_opened = false;
    bool m_serves = false;
    bool m_quiet = false;
    const std::atomic<bool> *m_cancelled = nullptr;
    QString m_errorText;
};

} // namespace qm::people_names
