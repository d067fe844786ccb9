#include "people/people_name_index.h"

#include "people/people_store.h"
#include "people/people_text_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

namespace qm::people_names {

namespace {

// Names of up to this many characters are written out in the full-text
// index; the program stores at most 30. Longer ones (written by another
// program) are kept apart and compared with the text one by one.
constexpr int Written = 64;
// Slots per group of names that share the first six bytes of their key
// (the low bits of a name's number).
constexpr int SlotBits = 16;

// A JSON array of `n` elements: its rows (json_each()) are the positions
// 0 .. n - 1 of a loop in SQL, which triggers allow.
std::string positions(int n)
{
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += i ? ",0" : "0";
    return out + "]";
}

// The first number of a key's group of names, in SQL: the first six bytes
// of the key as a whole number (halved, so that numbers stay positive),
// shifted left by the slot bits. (Every connection reads the triggers
// that hold it: loops are written as loops, not unrolled.)
std::string baseSql(const std::string &key)
{
    return "(SELECT sum((instr('0123456789ABCDEF', substr(h, key + 1, 1)) - 1) << (4 * (11 - key))) / 2 * "
         + std::to_string(1 << SlotBits) + " FROM (SELECT substr(hex(substr(" + key
         + ", 1, 6)) || '000000000000', 1, 12) AS h), json_each('" + positions(12) + "'))";
}

// A new name's number: the next free slot of its key's group. A name for
// which no slot is free, or that is too long to be written out, gets a
// negative number and stays out of the full-text index.
std::string numberSql(const std::string &key, const std::string &name)
{
    const std::string perGroup = std::to_string(1 << SlotBits);
    return "(SELECT CASE WHEN length(" + name + ") <= " + std::to_string(Written) + " AND slot < base + " + perGroup
         + " THEN slot ELSE min(coalesce((SELECT ord FROM people_names ORDER BY ord LIMIT 1), 0), 0) - 1 END"
           " FROM (SELECT base, coalesce((SELECT ord + 1 FROM people_names"
           " WHERE ord >= base AND ord < base + " + perGroup + " ORDER BY ord DESC LIMIT 1), base) AS slot"
           " FROM (SELECT " + baseSql(key) + " AS base)))";
}

// The text the full-text index holds for a name: each character three
// times, in the order of the positions (group_concat() joins the rows of a
// plain scan in the order it reads them), one position per character; then
// the name itself, whose pieces are its runs of three characters.
std::string writtenSql(const std::string &name)
{
    const std::string c = "substr(" + name + ", key + 1, 1)";
    std::string zeros = positions(Written);
    zeros = zeros.substr(1, zeros.size() - 2);   // "0,0,...,0"
    return "(SELECT group_concat(" + c + " || " + c + " || " + c + ", '') FROM json_each('[' || substr('" + zeros
         + "', 1, 2 * length(" + name + ") - 1) || ']')) || '|' || " + name;
}

// One more person with a name (n more, for the builder): counted, or the
// name added with its count.
std::vector<std::string> countUpSql(const std::string &key, const std::string &name, const std::string &n)
{
    const std::string row = "key = " + key + " AND name = " + name;
    return {"UPDATE people_names SET n = n + " + n + " WHERE " + row,
            "INSERT INTO people_names (ord, key, name, n) SELECT " + numberSql(key, name) + ", " + key + ", " + name
                + ", " + n + " WHERE NOT EXISTS (SELECT 1 FROM people_names WHERE " + row + ")"};
}

// One person fewer: the last one takes the name away.
std::vector<std::string> countDownSql(const std::string &key, const std::string &name)
{
    const std::string row = "key = " + key + " AND name = " + name;
    return {"UPDATE people_names SET n = n - 1 WHERE " + row, "DELETE FROM people_names WHERE " + row + " AND n <= 0"};
}

std::string joined(const std::vector<std::string> &statements)
{
    std::string out;
    for (const std::string &s : statements)
        out += s + "; ";
    return out;
}

// Whether a key's names are counted: once the index is complete, all of
// them; while it is being built, those up to the key it has reached (it
// goes through the names in key order).
std::string countedSql(const std::string &key)
{
    return "(SELECT complete OR " + key + " <= built_to FROM people_names_state WHERE id = 1)";
}

const std::vector<std::string> &schemaText()
{
    static const std::vector<std::string> text = [] {
        const std::string up = joined(countUpSql("new.last_name_key", "new.last_name", "1"));
        const std::string down = joined(countDownSql("old.last_name_key", "old.last_name"));
        const std::string changed = "(old.last_name IS NOT new.last_name OR old.last_name_key IS NOT new.last_name_key)";
        return std::vector<std::string>{
            // How far the index is built: the last key whose names are in
            // it (none yet: NULL), or complete. A new file starts complete.
            "CREATE TABLE IF NOT EXISTS people_names_state (id INTEGER PRIMARY KEY CHECK (id = 1),"
            " built_to BLOB, complete INTEGER NOT NULL)",
            "INSERT OR IGNORE INTO people_names_state (id, built_to, complete)"
            " VALUES (1, NULL, NOT EXISTS (SELECT 1 FROM people))",
            "CREATE TABLE IF NOT EXISTS people_names (ord INTEGER PRIMARY KEY, key BLOB NOT NULL,"
            " name TEXT NOT NULL, n INTEGER NOT NULL)",
            // Only which names hold a piece is kept (no places, no sizes).
            "CREATE INDEX IF NOT EXISTS people_names_key ON people_names(key)",
            "CREATE VIRTUAL TABLE IF NOT EXISTS people_name_pieces USING fts5(t, content='', tokenize='trigram',"
            " detail=none, columnsize=0)",
            "CREATE TRIGGER IF NOT EXISTS people_name_pieces_insert AFTER INSERT ON people_names WHEN new.ord >= 0"
            " BEGIN INSERT INTO people_name_pieces (rowid, t) VALUES (new.ord, " + writtenSql("new.name") + "); END",
            "CREATE TRIGGER IF NOT EXISTS people_name_pieces_delete AFTER DELETE ON people_names WHEN old.ord >= 0"
            " BEGIN INSERT INTO people_name_pieces (people_name_pieces, rowid, t) VALUES ('delete', old.ord, "
                + writtenSql("old.name") + "); END",
            "CREATE TRIGGER IF NOT EXISTS people_names_insert AFTER INSERT ON people WHEN "
                + countedSql("new.last_name_key") + " BEGIN " + up + "END",
            "CREATE TRIGGER IF NOT EXISTS people_names_delete AFTER DELETE ON people WHEN "
                + countedSql("old.last_name_key") + " BEGIN " + down + "END",
            // A change counts the old name down and the new one up, each if
            // it is counted.
            "CREATE TRIGGER IF NOT EXISTS people_names_update_old AFTER UPDATE OF last_name, last_name_key ON people"
            " WHEN " + changed + " AND " + countedSql("old.last_name_key") + " BEGIN " + down + "END",
            "CREATE TRIGGER IF NOT EXISTS people_names_update_new AFTER UPDATE OF last_name, last_name_key ON people"
            " WHEN " + changed + " AND " + countedSql("new.last_name_key") + " BEGIN " + up + "END",
        };
    }();
    return text;
}

std::int64_t groupOf(const QByteArray &key)
{
    std::uint64_t p = 0;
    for (int i = 0; i < 6; ++i)
        p = p << 8 | (i < key.size() ? quint8(key[i]) : 0);
    return std::int64_t(p >> 1);
}

// --- the ways of writing a folded text --------------------------------------

// Which characters fold to which text: a character whose upper case is one
// character, by that character; the few whose upper case is longer ("ß" to
// "SS") apart. Only the first two planes have letters with a case.
struct Folding {
    std::unordered_map<char32_t, std::vector<char32_t>> single;
    std::vector<std::pair<char32_t, std::u32string>> longer;
};

const Folding &folding()
{
    static const Folding f = [] {
        Folding out;
        for (char32_t c = 1; c < 0x20000; ++c) {
            if (c >= 0xd800 && c < 0xe000)
                continue;
            const QList<uint> upper = QString::fromUcs4(&c, 1).toUpper().toUcs4();
            if (upper.size() == 1) {
                // The full-text index folds ASCII letters itself: "m" stands for "M" too.
                if (c >= 'A' && c <= 'Z')
                    continue;
                out.single[char32_t(upper[0])].push_back(c);
            } else if (!upper.isEmpty()) {
                out.longer.emplace_back(c, std::u32string(upper.begin(), upper.end()));
            }
        }
        return out;
    }();
    return f;
}

constexpr std::size_t MostSpellings = 32;

// Every run of stored characters whose folded form holds `t` from its
// first character to its last, up to MostSpellings of them (false when
// there are more).
bool spellings(const std::u32string &t, std::size_t at, std::u32string &run, std::vector<std::u32string> &out)
{
    if (at == t.size()) {
        if (out.size() >= MostSpellings)
            return false;
        out.push_back(run);
        return true;
    }
    const Folding &f = folding();
    auto with = [&](char32_t c, std::size_t next) {
        run.push_back(c);
        const bool ok = spellings(t, next, run, out);
        run.pop_back();
        return ok;
    };
    if (const auto it = f.single.find(t[at]); it != f.single.end()) {
        for (char32_t c : it->second)
            if (!with(c, at + 1))
                return false;
    }
    for (const auto &[c, upper] : f.longer) {
        // Only the first character may begin inside its folded form, only
        // the last may end inside it.
        const std::size_t lastOffset = at == 0 ? upper.size() - 1 : 0;
        for (std::size_t o = 0; o <= lastOffset; ++o) {
            const std::size_t n = std::min(upper.size() - o, t.size() - at);
            if (o + n < upper.size() && at + n < t.size())
                continue;
            if (upper.compare(o, n, t, at, n) == 0 && !with(c, at + n))
                return false;
        }
    }
    return true;
}

QString phrase(const std::u32string &three)
{
    QString s = QString::fromUcs4(three.data(), qsizetype(three.size()));
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// The pieces of one way of writing: the character itself, the pair, or
// each run of three characters of a longer one.
QString pieces(const std::u32string &run)
{
    if (run.size() == 1)
        return phrase(std::u32string(3, run[0]));
    if (run.size() == 2)
        return phrase({run[0], run[0], run[1]});
    QStringList all;
    for (std::size_t i = 0; i + 2 < run.size(); ++i)
        all << phrase(run.substr(i, 3));
    return all.join(QStringLiteral(" AND "));
}

QString foldedName(const QString &name) { return people_store::foldKey(name); }

} // namespace

const std::vector<const char *> &schema()
{
    static const std::vector<const char *> statements = [] {
        std::vector<const char *> out;
        for (const std::string &s : schemaText())
            out.push_back(s.c_str());
        return out;
    }();
    return statements;
}

bool isComplete(SqliteConnection &db)
{
    // (A file whose names were indexed by pairs alone, under the earlier
    // name of the full-text table, is not: the builder makes it anew.)
    SqlStatement s = db.prepare("SELECT complete AND EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'people_name_pieces')"
                                " AND NOT EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'people_names_text')"
                                " FROM people_names_state WHERE id = 1");
    return s.isValid() && s.step() == SQLITE_ROW && s.columnInt(0) != 0;
}

int buildStep(SqliteConnection &db, std::int64_t names, bool *complete)
{
    *complete = false;
    SqlStatement state = db.prepare("SELECT complete, built_to FROM people_names_state WHERE id = 1");
    if (!state.isValid())
        return state.prepareCode();
    int rc = state.step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
    if (state.columnInt(0) != 0) {
        *complete = true;
        return SQLITE_OK;
    }
    const bool fromStart = state.columnIsNull(1);
    const QVariant builtTo = sqlite3_column_type(state.handle(), 1) == SQLITE_TEXT ? QVariant(state.columnText(1))
                                                                                  : QVariant(state.columnBlob(1));
    state = SqlStatement();
    // The names of the next keys, in key order along the last-name key:
    // numbered in that order, so that each group's slots and the full-text
    // index grow at their ends.
    SqlStatement read = db.prepare(fromStart ? "SELECT last_name_key, last_name FROM people ORDER BY last_name_key"
                                             : "SELECT last_name_key, last_name FROM people WHERE last_name_key > ?"
                                               " ORDER BY last_name_key");
    static const std::vector<std::string> upText = countUpSql("?1", "?2", "?3");
    std::vector<SqlStatement> up;
    for (const std::string &sql : upText) {
        up.push_back(db.prepare(sql.c_str()));
        if (!up.back().isValid())
            return up.back().prepareCode();
    }
    if (!read.isValid())
        return read.prepareCode();
    if (!fromStart)
        read.bind(1, builtTo);
    QVariant key;     // the key being read, as stored
    std::vector<std::pair<QString, std::int64_t>> ofKey;   // its names and their counts
    std::int64_t added = 0;
    auto store = [&]() {
        for (const auto &[name, n] : ofKey) {
            for (SqlStatement &s : up) {
                s.reset();
                s.bind(1, key);
                s.bind(2, name);
                s.bind(3, n);
                if (const int r = s.step(); r != SQLITE_DONE)
                    return r;
            }
        }
        added += std::int64_t(ofKey.size());
        ofKey.clear();
        return SQLITE_OK;
    };
    while ((rc = read.step()) == SQLITE_ROW) {
        const bool textKey = sqlite3_column_type(read.handle(), 0) == SQLITE_TEXT;
        const QVariant k = textKey ? QVariant(read.columnText(0)) : QVariant(read.columnBlob(0));
        if (k != key) {
            if (!ofKey.empty()) {
                if (const int stored = store(); stored != SQLITE_OK)
                    return stored;
            }
            if (added >= names)
                break;
            key = k;
        }
        const QString name = read.columnText(1);
        const auto it = std::find_if(ofKey.begin(), ofKey.end(), [&](const auto &e) { return e.first == name; });
        if (it != ofKey.end())
            ++it->second;
        else
            ofKey.emplace_back(name, 1);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return rc;
    const bool atEnd = rc == SQLITE_DONE;
    if (atEnd && !ofKey.empty()) {
        if (const int stored = store(); stored != SQLITE_OK)
            return stored;
    }
    read = SqlStatement();
    SqlStatement mark = db.prepare("UPDATE people_names_state SET built_to = ?, complete = ? WHERE id = 1");
    if (key.isValid())
        mark.bind(1, key);
    else
        mark.bindNull(1);
    mark.bind(2, atEnd ? 1 : 0);
    if ((rc = mark.step()) != SQLITE_DONE)
        return rc;
    *complete = atEnd;
    return SQLITE_OK;
}

int holdBack(SqliteConnection &db)
{
    // Only a file without rows: its names are built at once at the end.
    // Rows added to a file that has some go through the triggers.
    SqlStatement empty = db.prepare("SELECT NOT EXISTS (SELECT 1 FROM people)");
    if (!isComplete(db) || !empty.isValid() || empty.step() != SQLITE_ROW || empty.columnInt(0) == 0)
        return SQLITE_OK;
    empty = SqlStatement();
    return db.exec("UPDATE people_names_state SET built_to = NULL, complete = 0 WHERE id = 1");
}

int catchUp(SqliteConnection &db)
{
    SqlStatement state = db.prepare("SELECT complete FROM people_names_state WHERE id = 1");
    if (!state.isValid() || state.step() != SQLITE_ROW || state.columnInt(0) != 0)
        return SQLITE_OK;   // complete, or no index in this file: the builder makes it
    state = SqlStatement();
    int rc = db.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    bool complete = false;
    while (rc == SQLITE_OK && !complete)
        rc = buildStep(db, std::numeric_limits<std::int64_t>::max(), &complete);
    if (rc != SQLITE_OK) {
        db.exec("ROLLBACK");
        return rc;
    }
    return db.exec("COMMIT");
}

int forget(SqliteConnection &db)
{
    // Dropped whole, so that no trigger runs for the rows the caller changes
    // next; the builder makes the index anew.
    for (const char *sql : {"DROP TRIGGER IF EXISTS people_names_insert", "DROP TRIGGER IF EXISTS people_names_delete",
                            "DROP TRIGGER IF EXISTS people_names_update_old", "DROP TRIGGER IF EXISTS people_names_update_new",
                            "DROP TRIGGER IF EXISTS people_names_text_insert",
                            "DROP TRIGGER IF EXISTS people_names_text_delete", "DROP TABLE IF EXISTS people_names_text",
                            "DROP TRIGGER IF EXISTS people_name_pieces_insert",
                            "DROP TRIGGER IF EXISTS people_name_pieces_delete", "DROP TABLE IF EXISTS people_name_pieces",
                            "DROP TABLE IF EXISTS people_names", "DROP TABLE IF EXISTS people_names_state"}) {
        if (const int rc = db.exec(sql); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

bool isOutdated(SqliteConnection &db)
{
    SqlStatement s = db.prepare("SELECT 1 FROM sqlite_schema WHERE name = 'people_names_text'");
    return s.isValid() && s.step() == SQLITE_ROW;
}

std::optional<QString> matchFor(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    if (chars.isEmpty())
        return std::nullopt;
    const std::u32string t(chars.begin(), chars.end());
    // The longest stretch of the text (the whole text, mostly) that has few
    // enough ways of writing; every name found is compared in full anyway.
    for (std::size_t length = t.size(); length >= 1; --length) {
        for (std::size_t from = 0; from + length <= t.size(); ++from) {
            std::vector<std::u32string> ways;
            std::u32string run;
            if (!spellings(t.substr(from, length), 0, run, ways))
                continue;
            // Nothing folds to the text: no name holds it, any query will do.
            if (ways.empty())
                ways.push_back(t.substr(from, length));
            QStringList alternatives;
            for (const std::u32string &w : ways) {
                QString p = pieces(w);
                if (ways.size() > 1 && p.contains(QLatin1String(" AND ")))
                    p = u'(' + p + u')';
                if (!alternatives.contains(p))
                    alternatives << p;
            }
            return alternatives.join(QStringLiteral(" OR "));
        }
    }
    return std::nullopt;
}

// --- LastNameWalk -----------------------------------------------------------

LastNameWalk::LastNameWalk(SqliteConnection &db, QString text, bool backward)
    : m_db(db), m_text(std::move(text)), m_backward(backward)
{
}

bool LastNameWalk::wanted(const Name &n) const
{
    if (m_from && (m_inclusive ? before(n.key, *m_from) : !before(*m_from, n.key)))
        return false;
    return foldedName(n.name).contains(m_text);
}

void LastNameWalk::sortInto(std::vector<Name> &names, std::deque<QByteArray> &out) const
{
    std::erase_if(names, [this](const Name &n) { return !wanted(n); });
    std::sort(names.begin(), names.end(), [this](const Name &a, const Name &b) { return before(a.key, b.key); });
    for (const Name &n : names) {
        if (out.empty() || out.back() != n.key)
            out.push_back(n.key);
    }
}

int LastNameWalk::start(const std::optional<QByteArray> &from, bool inclusive)
{
    m_from = from;
    m_inclusive = inclusive;
    const std::optional<QString> match = matchFor(m_text);
    if (!match)
        return SQLITE_MISUSE;
    // Every read of the full-text index goes up the numbers: SQLite 3.40's
    // full-text index can miss hits of several pieces read downwards (ORDER
    // BY rowid DESC), so a walk backwards looks for each group from below.
    m_hits = m_db.prepare("SELECT rowid FROM people_name_pieces WHERE people_name_pieces MATCH ?"
                          " AND rowid >= ? AND rowid <= ? ORDER BY rowid");
    m_probe = m_db.prepare("SELECT rowid FROM people_name_pieces WHERE people_name_pieces MATCH ?"
                           " AND rowid >= ? AND rowid <= ? ORDER BY rowid LIMIT ?");
    m_name = m_db.prepare("SELECT key, name FROM people_names WHERE ord = ?");
    for (const SqlStatement *s : {&m_hits, &m_probe, &m_name}) {
        if (!s->isValid())
            return s->prepareCode();
    }
    m_match = *match;
    // Where the walk begins: the group of names of the start key.
    if (m_backward && from) {
        m_upTo = (groupOf(*from) << SlotBits) + (1 << SlotBits) - 1;
    } else if (m_backward) {
        SqlStatement top = m_db.prepare("SELECT max(ord) FROM people_names");
        if (!top.isValid())
            return top.prepareCode();
        const int rc = top.step();
        if (rc != SQLITE_ROW)
            return rc;
        m_upTo = top.columnIsNull(0) ? -1 : top.columnInt(0);
    } else {
        m_hits.bind(1, m_match);
        m_hits.bind(2, from ? groupOf(*from) << SlotBits : 0);
        m_hits.bind(3, std::numeric_limits<std::int64_t>::max());
    }
    // The names kept apart, all of them (there are none but for names
    // another program wrote).
    SqlStatement apart = m_db.prepare("SELECT key, name FROM people_names WHERE ord < 0");
    if (!apart.isValid())
        return apart.prepareCode();
    std::vector<Name> names;
    int rc;
    while ((rc = apart.step()) == SQLITE_ROW)
        names.push_back({apart.columnBlob(0), apart.columnText(1)});
    if (rc != SQLITE_DONE)
        return rc;
    sortInto(names, m_unplaced);
    return SQLITE_OK;
}

// Up to `most` + 1 hits between two numbers, upwards.
int LastNameWalk::hitsIn(std::int64_t from, std::int64_t to, int most, std::vector<std::int64_t> &out)
{
    out.clear();
    m_probe.reset();
    m_probe.bind(1, m_match);
    m_probe.bind(2, from);
    m_probe.bind(3, to);
    m_probe.bind(4, most + 1);
    int rc;
    while ((rc = m_probe.step()) == SQLITE_ROW)
        out.push_back(m_probe.columnInt(0));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Backwards: the hits below m_upTo, a range of them at a time, read
// upwards into m_below. The range is the group of m_upTo first, then ranges
// below it that widen until one holds a hit; a range of too many hits is
// halved, its upper half kept while that holds any.
int LastNameWalk::fillBelow()
{
    constexpr int Most = 4096;
    m_below.clear();
    std::int64_t hi = m_upTo;
    std::int64_t lo = (hi >> SlotBits) << SlotBits;
    std::int64_t width = std::int64_t(1) << SlotBits;
    std::vector<std::int64_t> hits;
    int rc;
    for (;;) {
        if (hi < 0) {
            m_upTo = -1;
            return SQLITE_OK;
        }
        if ((rc = hitsIn(lo, hi, Most, hits)) != SQLITE_OK)
            return rc;
        if (!hits.empty())
            break;
        hi = lo - 1;
        lo = std::max<std::int64_t>(0, hi - width + 1);
        width = width < (std::int64_t(1) << 58) ? width * 16 : width;
    }
    while (int(hits.size()) > Most && (lo >> SlotBits) != (hi >> SlotBits)) {
        const std::int64_t middle = lo + (hi - lo) / 2;
        std::vector<std::int64_t> upper;
        if ((rc = hitsIn(middle + 1, hi, Most, upper)) != SQLITE_OK)
            return rc;
        if (upper.empty()) {
            hi = middle;
        } else {
            lo = middle + 1;
            hits = std::move(upper);
        }
    }
    if (int(hits.size()) > Most) {
        // One group of more hits than that: all of it.
        if ((rc = hitsIn(lo, hi, std::numeric_limits<int>::max() - 1, hits)) != SQLITE_OK)
            return rc;
    }
    m_below = std::move(hits);
    m_upTo = lo - 1;
    return SQLITE_OK;
}

// Backwards: the highest group of the hits read below, sorted.
int LastNameWalk::readGroupBelow()
{
    if (m_below.empty()) {
        if (const int rc = fillBelow(); rc != SQLITE_OK)
            return rc;
        if (m_below.empty()) {
            m_hitsDone = true;
            return SQLITE_OK;
        }
    }
    const std::int64_t group = m_below.back() >> SlotBits;
    std::vector<Name> names;
    while (!m_below.empty() && (m_below.back() >> SlotBits) == group) {
        m_name.reset();
        m_name.bind(1, m_below.back());
        m_below.pop_back();
        const int rc = m_name.step();
        if (rc == SQLITE_ROW)
            names.push_back({m_name.columnBlob(0), m_name.columnText(1)});
        else if (rc != SQLITE_DONE)
            return rc;
    }
    sortInto(names, m_group);
    return SQLITE_OK;
}

// Reads the hits of the next group of names (numbers that share their high
// bits), whose order among themselves is not the key's: they are sorted.
int LastNameWalk::readGroup()
{
    if (m_backward)
        return readGroupBelow();
    std::vector<Name> names;
    std::optional<std::int64_t> hit = m_nextHit;
    m_nextHit.reset();
    int rc = SQLITE_OK;
    if (!hit) {
        rc = m_hits.step();
        if (rc == SQLITE_ROW)
            hit = m_hits.columnInt(0);
        else if (rc != SQLITE_DONE)
            return rc;
    }
    if (!hit) {
        m_hitsDone = true;
        return SQLITE_OK;
    }
    const std::int64_t group = *hit >> SlotBits;
    while (hit) {
        m_name.reset();
        m_name.bind(1, *hit);
        rc = m_name.step();
        if (rc == SQLITE_ROW)
            names.push_back({m_name.columnBlob(0), m_name.columnText(1)});
        else if (rc != SQLITE_DONE)
            return rc;
        hit.reset();
        rc = m_hits.step();
        if (rc == SQLITE_ROW) {
            const std::int64_t h = m_hits.columnInt(0);
            if ((h >> SlotBits) == group)
                hit = h;
            else
                m_nextHit = h;
        } else if (rc == SQLITE_DONE) {
            m_hitsDone = true;
        } else {
            return rc;
        }
    }
    sortInto(names, m_group);
    return SQLITE_OK;
}

int LastNameWalk::next(QByteArray &key)
{
    for (;;) {
        while (m_group.empty() && !m_hitsDone) {
            if (const int rc = readGroup(); rc != SQLITE_OK)
                return rc;
        }
        std::deque<QByteArray> *from = nullptr;
        if (!m_group.empty() && (m_unplaced.empty() || !before(m_unplaced.front(), m_group.front())))
            from = &m_group;
        else if (!m_unplaced.empty())
            from = &m_unplaced;
        if (!from)
            return SQLITE_DONE;
        key = std::move(from->front());
        from->pop_front();
        // A key of both kinds of names (or of several names) once.
        if (m_last && *m_last == key)
            continue;
        m_last = key;
        return SQLITE_ROW;
    }
}

// --- LastNameSearch ---------------------------------------------------------

LastNameSearch::LastNameSearch(PeopleSelection selection, QString text)
    : m_selection(std::move(selection)), m_text(std::move(text))
{
}

LastNameSearch::~LastNameSearch() = default;

bool LastNameSearch::serves()
{
    if (m_opened)
        return m_serves;
    m_opened = true;
    PeopleFile &file = PeopleFile::shared();
    if (!people_text::isEnabled() || file.isOnServer() || m_selection.order != PeopleOrder::KeyLastName
        || m_text.isEmpty())
        return false;
    if (file.fileManager().openReader(m_db) != SQLITE_OK)
        return false;   // the reads of the other ways report it
    if (m_cancelled)
        m_db.setCancelFlag(m_cancelled);
    m_serves = isComplete(m_db);
    return m_serves;
}

FileResult LastNameSearch::fail(int rc)
{
    m_errorText = m_db.isOpen() ? m_db.errorText() : QString::fromUtf8(sqlite3_errstr(rc));
    m_db.exec("ROLLBACK");
    if (!m_quiet)
        people_store::reportReadError(PeopleFile::shared().fileManager(), rc, m_errorText);
    return FileResult::Failed;
}

// The rows of one key under every condition (from the selection's start
// for the first key), appended.
int LastNameSearch::readKey(const QByteArray &key, bool first, int count, std::vector<StoredPerson> &out)
{
    PeopleSelection s = m_selection;
    s.mayUseTextIndex = false;
    s.limit = count;
    s.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Equal, key});
    if (!first) {
        s.startKey.reset();
        s.startAfterPosition.reset();
    }
    int read = 0;
    for (const people_store::Query &q : people_store::selectQueries(s)) {
        SqlStatement statement = m_db.prepare(q.sql.constData());
        if (!statement.isValid())
            return statement.prepareCode();
        q.bindTo(statement);
        int rc = SQLITE_DONE;
        while (read < count && (rc = statement.step()) == SQLITE_ROW) {
            StoredPerson p;
            people_store::readRow(statement, p);
            out.push_back(std::move(p));
            ++read;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

FileResult LastNameSearch::fetch(int count, std::vector<StoredPerson> &out)
{
    if (!serves())
        return FileResult::Failed;
    if (count <= 0)
        return FileResult::Ok;
    // One snapshot of the file for the walk and the rows.
    if (const int rc = m_db.exec("BEGIN"); rc != SQLITE_OK)
        return fail(rc);
    std::optional<QByteArray> from;
    if (m_selection.startKey) {
        const QVariant &k = *m_selection.startKey;
        from = k.typeId() == QMetaType::QByteArray ? k.toByteArray() : people_store::keyBytes(k.toString());
    } else if (m_selection.startAfterPosition) {
        SqlStatement key = m_db.prepare(people_store::keyOfPositionSql(PeopleOrder::KeyLastName));
        key.bind(1, *m_selection.startAfterPosition);
        const int rc = key.step();
        if (rc == SQLITE_DONE) {
            // The row to start after is gone: nothing to position on.
            m_db.exec("COMMIT");
            m_errorText = QStringLiteral("no record at the start position");
            if (!m_quiet)
                people_store::reportReadError(PeopleFile::shared().fileManager(), SQLITE_NOTFOUND, m_errorText);
            return FileResult::Failed;
        }
        if (rc != SQLITE_ROW)
            return fail(rc);
        from = key.columnBlob(0);
        m_selection.startKey = QVariant(*from);
    }
    std::vector<StoredPerson> rows;
    const std::size_t had = out.size();
    // The rows of the start key beyond the start row come first.
    const bool afterRow = from && m_selection.startAfterPosition;
    if (afterRow) {
        if (const int rc = readKey(*from, true, count, rows); rc != SQLITE_OK)
            return fail(rc);
    }
    LastNameWalk walk(m_db, m_text, m_selection.backward);
    int rc = walk.start(from, !afterRow);
    QByteArray key;
    while (rc == SQLITE_OK && int(rows.size()) < count) {
        rc = walk.next(key);
        if (rc == SQLITE_ROW) {
            std::vector<StoredPerson> more;
            rc = readKey(key, false, count - int(rows.size()), more);
            std::move(more.begin(), more.end(), std::back_inserter(rows));
        }
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        return fail(rc);
    m_db.exec("COMMIT");
    out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return int(out.size() - had) >= count ? FileResult::Ok : FileResult::EndOfFile;
}

} // namespace qm::people_names
