/*
 * Checks that indexes hold the same entries as their table, by comparing order-free sums of
 * hashes. The table is read once, giving a sum per index; an index is then walked in its own
 * order, where neighbouring entries are compared and summed the same way. A KeyWalk needs
 * describe() first, then bind() on a statement, add() per row and mismatch() last. keyProblem()
 * runs that course in one transaction and turns to integrityProblem() for an index it cannot
 * judge. The verified_keys functions remember in a cache file which index was verified for which
 * state of the database file.
 */
#include "framework/core/key_check.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qm {

using Collation = KeyWalk::Collation;
using Value = KeyWalk::Value;

namespace {


// Spreads a change in any bit over the whole word. Each step can be undone (a shift folded in by
// xor, a multiply by an odd number), so different inputs give different results.
std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}


// Running hash over a row's key values. The order of the words counts, so the keys (1, 2) and (2,
// 1) hash differently. Table rows and index entries must be fed in the same way, or equal rows
// would look different.
struct Hasher {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    // One multiply per word; entryHash() mixes the result once.
    void word(std::uint64_t w)
    {
        h = (h ^ w) * 0x9FB21C651E98DF25ull;
        h ^= h >> 29;
    }
    void bytes(const unsigned char *p, int n)
    {
        // The length goes in first because the last word is filled up with zeros: without it "ab"
        // and "ab" followed by a zero byte would hash alike. Eleven bytes give the length, one
        // full word and a word with the last three.
        word(std::uint64_t(n));
        while (n >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
            p += 8;
            n -= 8;
        }
        std::uint64_t w = 0;
        if (n > 0)   // an empty blob has no bytes at all (a null pointer)
            std::memcpy(&w, p, std::size_t(n));
        word(w);
    }
    // The value as the file holds it; a real that is a whole number hashes
    // as the integer, since SQLite may store it either way.
    void value(sqlite3_stmt *s, int column)
    {
        // The type is asked for before any value is fetched, since SQLite's column functions may
        // convert a value and leave its type undefined.
        const int type = sqlite3_column_type(s, column);
        switch (type) {
        case SQLITE_INTEGER:
            word(1);
            word(std::uint64_t(sqlite3_column_int64(s, column)));
            return;
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(s, column);
            // The bounds lie just inside the 64-bit integer range (about 9.22e18), so the cast is
            // defined; they are tested first for that reason. 3.0 hashes as the integer 3, while
            // 3.5 goes to the branch below with its own tag and its raw bits.
            if (d >= -9.2e18 && d <= 9.2e18 && double(std::int64_t(d)) == d) {
                word(1);
                word(std::uint64_t(std::int64_t(d)));
            } else {
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                word(2);
                word(bits);
            }
            return;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The pointer is fetched before the size: for text, sqlite3_column_bytes() then gives
            // the length of the UTF-8 form just made.
            const auto *p = type == SQLITE_TEXT ? sqlite3_column_text(s, column)
                                                : static_cast<const unsigned char *>(sqlite3_column_blob(s, column));
            word(std::uint64_t(type));
            bytes(p, sqlite3_column_bytes(s, column));
            return;
        }
        default:
            word(5);
        }
    }
};

// Copies the value, because SQLite's pointers end with the next step while add() still needs the
// previous entry. Only the member that fits the type is set; the others may hold leftovers, so
// look at the type before reading one.
void keep(sqlite3_stmt *s, int column, Value &v)
{
    v.type = sqlite3_column_type(s, column);
    if (v.type == SQLITE_INTEGER) {
        v.integer = sqlite3_column_int64(s, column);
    } else if (v.type == SQLITE_FLOAT) {
        v.real = sqlite3_column_double(s, column);
    } else if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) {
        const void *p = v.type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(s, column))
                                              : sqlite3_column_blob(s, column);
        const auto size = std::size_t(sqlite3_column_bytes(s, column));
        if (size > 0)
            v.bytes.assign(static_cast<const char *>(p), size);
        else
            v.bytes.clear();
    }
}

// SQLite's order of storage classes: NULL, then numbers, then text, then blobs. Integers and reals
// share a rank because they are compared by value.
int typeRank(int type)
{
    switch (type) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return 1;
    case SQLITE_TEXT: return 2;
    default: return 3;
    }
}

int compareBytes(std::string_view a, std::string_view b)
{
    // The common length decides first, and the shorter one comes first when that is equal: "ab"
    // before "abc". memcmp() compares unsigned bytes, as SQLite's BINARY collation does.
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string_view withoutTrailingSpaces(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// SQLite's own order of two values under a collation.
int compareValues(const Value &a, const Value &b, Collation collation)
{
    const int ra = typeRank(a.type), rb = typeRank(b.type);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1: {
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        const double x = a.type == SQLITE_INTEGER ? double(a.integer) : a.real;
        const double y = b.type == SQLITE_INTEGER ? double(b.integer) : b.real;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2:
        if (collation == Collation::NoCase) {
            const std::size_t n = std::min(a.bytes.size(), b.bytes.size());
            for (std::size_t i = 0; i < n; ++i) {
                // SQLite's NOCASE folds the 26 ASCII letters and nothing else, so a locale-aware
                // function would give another order. 'Z' (90) becomes 'z' (122); bytes of other
                // UTF-8 characters pass unchanged.
                auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
                const auto x = static_cast<unsigned char>(lower(a.bytes[i]));
                const auto y = static_cast<unsigned char>(lower(b.bytes[i]));
                if (x != y)
                    return x < y ? -1 : 1;
            }
            return a.bytes.size() < b.bytes.size() ? -1 : a.bytes.size() > b.bytes.size() ? 1 : 0;
        }
        if (collation == Collation::RTrim)
            return compareBytes(withoutTrailingSpaces(a.bytes), withoutTrailingSpaces(b.bytes));
        return compareBytes(a.bytes, b.bytes);
    default:
        return compareBytes(a.bytes, b.bytes);
    }
}

QByteArray quoted(const QString &name)
{
    // A quote inside a name is doubled, as SQL asks for, so any table or column name can stand in
    // the statements built here.
    return '"' + name.toUtf8().replace('"', "\"\"") + '"';
}

// Hash of one entry: the key values at `columns` of `s`, then the rowid at
// `rowidColumn`.
std::uint64_t entryHash(sqlite3_stmt *s, const std::vector<int> &columns, int rowidColumn)
{
    Hasher h;
    for (int c : columns)
        h.value(s, c);
    // The rowid ties the key to its row: two rows whose keys were swapped in the index would
    // otherwise give the same sums.
    h.word(std::uint64_t(sqlite3_column_int64(s, rowidColumn)));
    return mix(h.h);
}

// The name of the table's rowid alias (its INTEGER PRIMARY KEY), or empty.
QString rowidAlias(SqliteConnection &db, const QString &table)
{
    SqlStatement info = db.prepare("SELECT name, type, pk FROM pragma_table_info(?1)");
    info.bind(1, table);
    QString alias;
    int keys = 0;
    while (info.isValid() && info.step() == SQLITE_ROW) {
        // pk is a column's place in the primary key, 0 for the others. With a key of two columns
        // the count reaches 2 and no alias is returned, even if one of them is an INTEGER.
        if (info.columnInt(2) > 0) {
            ++keys;
            if (info.columnText(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                alias = info.columnText(0);
        }
    }
    return keys == 1 ? alias : QString();
}

// Steps `s` to its end, calling `row(handle)` for each row until it returns
// false; false after a read error (*code set).
template <typename Row>
bool readAll(SqlStatement &s, int *code, Row row)
{
    // A statement that could not be prepared is reported through the same code as a failed step,
    // so callers need not test for it first.
    if (!s.isValid()) {
        *code = s.prepareCode();
        return false;
    }
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        // Stopping early is not an error and leaves *code as it was. The caller has to learn the
        // reason elsewhere, as keyProblem() does from mismatch().
        if (!row(s.handle()))
            return true;
    }
    if (rc != SQLITE_DONE) {
        *code = rc;
        return false;
    }
    return true;
}

} // namespace

KeySummary &KeySummary::operator+=(const KeySummary &other)
{
    entries += other.entries;
    first += other.first;
    second += other.second;
    return *this;
}

void KeySummary::add(std::uint64_t hash)
{
    ++entries;
    // Sums do not depend on order, which lets a table read in row order be compared with an index
    // read in key order. They wrap at 64 bits without harm. The second sum mixes the hash again,
    // so differences that cancel out in the first are unlikely to do so in both.
    first += hash;
    second += mix(hash ^ 0x632BE59BD9B4E019ull);
}

struct KeyWalk::Column {
    QString name;
    Collation collation = Collation::Binary;
    bool descending = false;
};

KeyWalk::KeyWalk() = default;
KeyWalk::~KeyWalk() = default;
KeyWalk::KeyWalk(KeyWalk &&) noexcept = default;
KeyWalk &KeyWalk::operator=(KeyWalk &&) noexcept = default;

bool KeyWalk::describe(SqliteConnection &db, const QString &table, const QString &index)
{
    m_table = table;
    m_index = index;
    m_columns.clear();
    // Stays false unless the whole description succeeds, so a walk left half described is not
    // taken for a usable one.
    m_usable = false;
    SqlStatement list = db.prepare("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2");
    list.bind(1, table);
    list.bind(2, index);
    // A partial index leaves rows out on purpose, so its sums could not match those of the whole
    // table.
    if (!list.isValid() || list.step() != SQLITE_ROW || list.columnInt(1) != 0)
        return false;
    m_unique = list.columnInt(0) != 0;
    SqlStatement info = db.prepare("SELECT cid, name, \"desc\", coll, key FROM pragma_index_xinfo(?1) ORDER BY seqno");
    info.bind(1, index);
    if (!info.isValid())
        return false;
    const QString alias = rowidAlias(db, table);
    int rowids = 0;
    int rc;
    while ((rc = info.step()) == SQLITE_ROW) {
        const std::int64_t cid = info.columnInt(0);
        // Columns that are not part of the key come with key = 0. In a rowid table that is the
        // rowid, with cid -1; another column here means a table without rowid, which this walk
        // cannot read.
        if (info.columnInt(4) == 0) {
            // The entry's row: a rowid table's only auxiliary column.
            if (cid != -1)
                return false;
            ++rowids;
            continue;
        }
        if (cid < 0)
            return false;   // an expression, or a table without rowid
        Column column;
        column.name = info.columnText(1);
        column.descending = info.columnInt(2) != 0;
        // Only SQLite's three built-in collations can be compared here. An index with another one
        // is turned down, because compareValues() could not tell its order.
        const QString collation = info.columnText(3).toUpper();
        if (collation == QLatin1String("BINARY"))
            column.collation = Collation::Binary;
        else if (collation == QLatin1String("NOCASE"))
            column.collation = Collation::NoCase;
        else if (collation == QLatin1String("RTRIM"))
            column.collation = Collation::RTrim;
        else
            return false;
        m_columns.push_back(column);
    }
    if (rc != SQLITE_DONE || rowids != 1 || m_columns.empty())
        return false;
    // Entries differ at the latest in the row's own number: what follows it
    // never decides their order.
    m_orderColumns = int(m_columns.size());
    // With id as the rowid alias, an index on (name, id, city) is decided by its first two
    // columns, so m_orderColumns is 2 and city is hashed but not compared.
    for (int i = 0; i < int(m_columns.size()); ++i) {
        if (!alias.isEmpty() && m_columns[std::size_t(i)].name.compare(alias, Qt::CaseInsensitive) == 0) {
            m_orderColumns = i + 1;
            break;
        }
    }
    m_usable = true;
    return true;
}

QStringList KeyWalk::columns() const
{
    QStringList names;
    for (const Column &c : m_columns)
        names << c.name;
    return names;
}

QByteArray KeyWalk::orderedSelect() const
{
    QByteArrayList names, order;
    for (const Column &c : m_columns) {
        names << quoted(c.name);
        // The collation is written out because the index may use another one than the column. If
        // the two differed, SQLite would have to sort and the index's own order would stay unseen.
        const char *coll = c.collation == Collation::NoCase ? " COLLATE NOCASE"
                         : c.collation == Collation::RTrim  ? " COLLATE RTRIM" : " COLLATE BINARY";
        order << quoted(c.name) + coll + (c.descending ? " DESC" : "");
    }
    // INDEXED BY makes the statement fail to prepare rather than use another index. The rowid gets
    // a name of its own so that bind() can find it among the key columns.
    return "SELECT " + names.join(", ") + ", rowid AS qm_row FROM " + quoted(m_table) + " INDEXED BY " + quoted(m_index)
         + " ORDER BY " + order.join(", ") + ", rowid";
}

// Finds the columns by name, so the statement may list them in any order, and clears the sums, the
// problem and the previous entry. It must therefore come before the first add() of a walk.
bool KeyWalk::bind(sqlite3_stmt *statement, const QString &rowidName)
{
    m_at.clear();
    m_rowidAt = -1;
    const int n = sqlite3_column_count(statement);
    auto find = [&](const QString &name) {
        for (int i = 0; i < n; ++i) {
            if (name.compare(QString::fromUtf8(sqlite3_column_name(statement, i)), Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    for (const Column &c : m_columns) {
        const int at = find(c.name);
        if (at < 0)
            return false;
        m_at.push_back(at);
    }
    m_rowidAt = find(rowidName);
    m_previous.assign(m_columns.size(), {});
    m_current.assign(m_columns.size(), {});
    m_summary = {};
    m_problem.clear();
    return m_rowidAt >= 0;
}

bool KeyWalk::add(sqlite3_stmt *s)
{
    // Hashed before the order is checked, so the entry count already includes the current entry;
    // above 1 there is a previous one to compare with.
    m_summary.add(entryHash(s, m_at, m_rowidAt));
    const std::int64_t rowid = sqlite3_column_int64(s, m_rowidAt);
    for (int i = 0; i < m_orderColumns; ++i)
        keep(s, m_at[std::size_t(i)], m_current[std::size_t(i)]);
    if (m_summary.entries > 1) {
        int c = 0;
        for (int i = 0; i < m_orderColumns && c == 0; ++i) {
            const Column &column = m_columns[std::size_t(i)];
            c = compareValues(m_previous[std::size_t(i)], m_current[std::size_t(i)], column.collation);
            // In a descending column the larger value comes first: 9 before 4 compares as 1 and is
            // turned into -1, which is the right order.
            if (column.descending)
                c = -c;
        }
        const bool keyEqual = c == 0;
        // Equal keys must follow each other by rising rowid. If the rowids are equal too, c stays
        // 0 and the repeated entry is reported by the next test.
        if (c == 0)
            c = m_previousRowid < rowid ? -1 : m_previousRowid > rowid ? 1 : 0;
        if (c >= 0) {
            m_problem = QStringLiteral("entries of index %1 out of order at row %2").arg(m_index).arg(rowid);
            return false;
        }
        // If the order was decided at the rowid alias, later columns were not kept and m_current
        // is incomplete for them, so the test needs the full number of columns. Equal keys that
        // contain a NULL are allowed, since SQLite's unique indexes treat NULLs as distinct.
        if (m_unique && keyEqual && m_orderColumns == int(m_columns.size())) {
            bool hasNull = false;
            for (const Value &v : m_current)
                hasNull = hasNull || v.type == SQLITE_NULL;
            if (!hasNull) {
                m_problem = QStringLiteral("non-unique entry in index %1 at row %2").arg(m_index).arg(rowid);
                return false;
            }
        }
    }
    // The old entry's buffers become the space for the next one, so a long walk does not allocate
    // memory for each row.
    std::swap(m_previous, m_current);
    m_previousRowid = rowid;
    return true;
}

QString KeyWalk::mismatch(const KeySummary &rows) const
{
    // A problem found by add() comes first: it ended the walk early, and the count would then be
    // short for that reason alone.
    if (!m_problem.isEmpty())
        return m_problem;
    if (m_summary.entries != rows.entries)
        return QStringLiteral("index %1 holds %2 entries for %3 rows").arg(m_index).arg(m_summary.entries).arg(rows.entries);
    if (!(m_summary == rows))
        return QStringLiteral("entries of index %1 differ from the rows of %2").arg(m_index, m_table);
    return {};
}

QString KeyWalk::tableSelect(const std::vector<const KeyWalk *> &walks, std::vector<std::vector<int>> &columns)
{
    QStringList names;
    columns.clear();
    for (const KeyWalk *walk : walks) {
        std::vector<int> at;
        for (const Column &c : walk->m_columns) {
            // A column used by several indexes is read once. Indexes on (a, b) and (b, c) give the
            // columns a, b, c with the positions {0, 1} and {1, 2}. The list must not be empty, as
            // the table name comes from its first walk.
            qsizetype i = names.indexOf(c.name);
            if (i < 0) {
                names << c.name;
                i = names.size() - 1;
            }
            at.push_back(int(i));
        }
        columns.push_back(at);
    }
    QByteArrayList quotedNames;
    for (const QString &n : names)
        quotedNames << quoted(n);
    // NOT INDEXED keeps SQLite from answering out of an index, which would compare an index with
    // itself. Looking up the rowid range in the table is still possible.
    return QString::fromUtf8("SELECT " + quotedNames.join(", ") + ", rowid FROM " + quoted(walks.front()->m_table)
                             + " NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2");
}

std::vector<KeySummary> KeyWalk::tableSummaries(SqliteConnection &db, const std::vector<const KeyWalk *> &walks,
                                                int *code, std::int64_t firstRow, std::int64_t lastRow)
{
    *code = SQLITE_OK;
    std::vector<std::vector<int>> columns;
    const QByteArray sql = tableSelect(walks, columns).toUtf8();
    std::vector<KeySummary> sums(walks.size());
    int rowidColumn = 0;
    for (const auto &c : columns)
        for (int i : c)
            rowidColumn = std::max(rowidColumn, i + 1);
    SqlStatement s = db.prepare(sql.constData());
    s.bind(1, firstRow);
    s.bind(2, lastRow);
    readAll(s, code, [&](sqlite3_stmt *row) {
        for (std::size_t i = 0; i < walks.size(); ++i)
            sums[i].add(entryHash(row, columns[i], rowidColumn));
        return true;
    });
    return sums;
}

namespace verified_keys {

namespace {

// A missing and an empty file are alike: an empty log holds no change (a
// reader's open may make one).
QString statText(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_size == 0)
        return QStringLiteral("-");
    // The inode tells a replaced file from the old one, and the change time still moves when a
    // program sets the modification time back.
    return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
        .arg(qulonglong(st.st_dev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_size))
        .arg(qlonglong(st.st_mtim.tv_sec))
        .arg(qlonglong(st.st_mtim.tv_nsec))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
}

// One small file per database, named after its path.
QString markFile(const QString &databasePath)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return {};
    // The hash gives a file name of fixed length without slashes. The absolute path goes in, so
    // the working directory does not matter.
    const QByteArray name = QCryptographicHash::hash(QFileInfo(databasePath).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("/quillmere/verified-keys/") + QString::fromLatin1(name);
}

} // namespace

QString identity(const QString &databasePath)
{
    const QString file = statText(databasePath);
    if (file == QLatin1String("-"))
        return {};
    // The write-ahead log counts as well, because committed changes can stay there while the
    // database file itself is untouched.
    return file + QLatin1Char(' ') + statText(databasePath + QStringLiteral("-wal"));
}

bool isVerified(const QString &databasePath, const QString &index, const QString &identity)
{
    const QString path = markFile(databasePath);
    if (identity.isEmpty() || path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = (index + QLatin1Char(' ') + identity).toUtf8();
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The whole line has to match: the index name, a space and the identity. Any change to the
        // database or its log gives another identity, so an old mark no longer applies.
        if (line == wanted)
            return true;
    }
    return false;
}

void markVerified(const QString &databasePath, const QString &index, const QString &identity)
{
    const QString path = markFile(databasePath);
    if (identity.isEmpty() || path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return;
    // Marks of this file as it was before are of no use: keep the others
    // of the same moment only.
    QByteArrayList kept;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : old.readAll().split('\n')) {
            // Keeps the marks of other indexes for this same identity and leaves out this index's
            // own line, which is added once below. Thus the file holds no marks of earlier states.
            if (line.endsWith(' ' + identity.toUtf8()) && !line.startsWith((index + QLatin1Char(' ')).toUtf8()))
                kept << line;
        }
    }
    kept << (index + QLatin1Char(' ') + identity).toUtf8();
    // QSaveFile writes beside the target and replaces it at commit(), so a reader finds either the
    // old marks or the new ones, not half a file.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(kept.join('\n'));
        f.commit();
    }
}

} // namespace verified_keys

// Returns an empty text when nothing was found. After a read error *code holds SQLite's code; with
// SQLITE_OK a text means that the index itself is at fault.
QString keyProblem(SqliteConnection &db, const QString &table, const QStringList &indexNames, int *code)
{
    *code = SQLITE_OK;
    std::vector<KeyWalk> walks(std::size_t(indexNames.size()));
    for (qsizetype i = 0; i < indexNames.size(); ++i) {
        if (!walks[std::size_t(i)].describe(db, table, indexNames[i]))
            return db.integrityProblem(code);
    }
    if (walks.empty())
        return {};
    // Only a walk along the index alone, never the table or a sort, tells
    // about the index.
    for (const KeyWalk &walk : walks) {
        SqlStatement plan = db.prepare(("EXPLAIN QUERY PLAN " + walk.orderedSelect()).constData());
        bool covering = false;
        int rc;
        while (plan.isValid() && (rc = plan.step()) == SQLITE_ROW) {
            const QString detail = plan.columnText(3);
            // A sort would put misplaced entries in order before add() sees them and so hide the
            // damage.
            if (detail.contains(QLatin1String("TEMP B-TREE")))
                return db.integrityProblem(code);
            // Covering means that the values come from the index alone. Had SQLite looked them up
            // in the table, a wrong value in the index would go unnoticed.
            covering = covering || detail.contains(QLatin1String("COVERING INDEX ") + walk.index());
        }
        if (!covering)
            return db.integrityProblem(code);
    }
    // One snapshot for the table and every index.
    if (const int rc = db.exec("BEGIN"); rc != SQLITE_OK) {
        *code = rc;
        return db.errorText();
    }
    auto end = [&](const QString &problem) {
        // A problem in an index is a finished read and still ends with COMMIT; only an SQLite
        // error rolls back. Every return after BEGIN goes through here, so the transaction does
        // not stay open.
        db.exec(*code == SQLITE_OK ? "COMMIT" : "ROLLBACK");
        return problem;
    };
    std::vector<const KeyWalk *> all;
    for (const KeyWalk &w : walks)
        all.push_back(&w);
    // One pass over the table serves all the indexes; rows[i] belongs to walks[i].
    const std::vector<KeySummary> rows = KeyWalk::tableSummaries(db, all, code);
    if (*code != SQLITE_OK)
        return end(db.errorText());
    for (std::size_t i = 0; i < walks.size(); ++i) {
        KeyWalk &walk = walks[i];
        SqlStatement s = db.prepare(walk.orderedSelect().constData());
        // A statement that failed to prepare skips bind() and goes on to readAll(), which puts its
        // code in *code.
        if (s.isValid() && !walk.bind(s.handle(), QStringLiteral("qm_row")))
            return end(QStringLiteral("index %1 cannot be read").arg(walk.index()));
        readAll(s, code, [&](sqlite3_stmt *row) { return walk.add(row); });
        if (*code != SQLITE_OK)
            return end(db.errorText());
        const QString problem = walk.mismatch(rows[i]);
        if (!problem.isEmpty())
            return end(problem);
    }
    return end({});
}

} // namespace qm
