// The SQLite file's table read in parts (people_parts.h): one read
// transaction per part, on connections of their own, in one snapshot.
//
// SQLite gives no way to hand a snapshot from one connection to another
// here, so the parts take theirs one after the other and then make sure no
// station committed in between: PRAGMA data_version on the last part's
// connection changes when another connection has committed since that
// connection last looked, and its value inside a read transaction is the
// one of the transaction's snapshot. Taken before the first part's snapshot
// and again after the last part's, an unchanged value means every part reads
// the same state of the file. Otherwise all of them start again.
//
// Record order is cut at fixed distances of positions. A key is cut at
// entries picked from a sample of rows spread over the positions (eight
// rows a run, sorted by SQLite itself, so in the index's own order); the
// runs end at those entries. The last-name key holds many equal names, so
// a run's ends are entries (name, position) and a run reads up to three
// ranges of the index: the rest of its first name by position, the names
// between, and its last name up to its end position.

#include "people/people_parts.h"

#include "people/people_store.h"
#include "people/sqlite_people_store.h"
#include "framework/core/file_manager.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qm {

namespace {

// Tries this many times to take one snapshot for every part.
constexpr int SnapshotAttempts = 3;
// At most this many runs: a table whose positions are spread far apart gets
// wider runs instead of many empty ones.
constexpr std::uint64_t MostRuns = 1 << 16;
// Rows sampled per run of a key, and at most.
constexpr std::int64_t SamplesPerRun = 8;
constexpr std::int64_t MostSamples = 1 << 16;

// The ranges a run reads, each one statement.
enum class Range {
    Positions,      // pos BETWEEN ?1 AND ?2
    IdAbove,        // id > ?1
    IdUpTo,         // id <= ?1
    IdBetween,      // id > ?1 AND id <= ?2
    NameAfter,      // last_name_key = ?1 AND pos > ?2
    NameUpTo,       // last_name_key = ?1 AND pos <= ?2
    NameBetween,    // last_name_key = ?1 AND pos > ?2 AND pos <= ?3
    NamesAbove,     // last_name_key > ?1
    NamesBelow,     // last_name_key < ?1
    NamesBetween,   // last_name_key > ?1 AND last_name_key < ?2
    Count
};

QByteArray rangeSql(Range range)
{
    const QByteArray select = QByteArray("SELECT ") + people_store::Columns + " FROM people WHERE ";
    const QByteArray byName = " ORDER BY last_name_key, pos";
    switch (range) {
    case Range::Positions: return select + "pos BETWEEN ?1 AND ?2 ORDER BY pos";
    case Range::IdAbove: return select + "id > ?1 ORDER BY id";
    case Range::IdUpTo: return select + "id <= ?1 ORDER BY id";
    case Range::IdBetween: return select + "id > ?1 AND id <= ?2 ORDER BY id";
    case Range::NameAfter: return select + "last_name_key = ?1 AND pos > ?2" + byName;
    case Range::NameUpTo: return select + "last_name_key = ?1 AND pos <= ?2" + byName;
    case Range::NameBetween: return select + "last_name_key = ?1 AND pos > ?2 AND pos <= ?3" + byName;
    case Range::NamesAbove: return select + "last_name_key > ?1" + byName;
    case Range::NamesBelow: return select + "last_name_key < ?1" + byName;
    case Range::NamesBetween: return select + "last_name_key > ?1 AND last_name_key < ?2" + byName;
    case Range::Count: break;
    }
    return {};
}

// An entry of a key where a run ends (the entry itself is the run's last):
// its key value, and for the last-name key the position that breaks ties.
struct Bound {
    QVariant key;
    std::int64_t position = 0;
    bool operator==(const Bound &) const = default;
};

// One range of a run with its values.
struct Phase {
    Range range;
    const Bound *from = nullptr;   // exclusive
    const Bound *to = nullptr;     // inclusive
};

std::mutex s_hookMutex;
std::function<void(int)> s_hook;

class SqlitePeopleParts final : public PeopleParts {
public:
    struct Part {
        SqliteConnection db;
        std::array<SqlStatement, std::size_t(Range::Count)> statements;
        SqlStatement *statement = nullptr;   // of the phase being read
        std::vector<Phase> phases;           // of the run being read
        std::size_t phase = 0;
        std::int64_t run = 0;                // the next run to read
        bool inRun = false;
        bool over = false;
        QString error;
    };

    SqlitePeopleParts(PeopleOrder order, int parts, std::int64_t runRows)
        : m_order(order), m_parts(std::size_t(std::max(parts, 1))),
          m_width(std::uint64_t(std::max<std::int64_t>(runRows, 1)))
    {
    }

    ~SqlitePeopleParts() override
    {
        for (Part &part : m_parts)
            endSnapshot(part);
    }

    // Opens the parts in one snapshot; false when it cannot (nothing is
    // then held).
    bool start()
    {
        const FileManager &file = PeopleFile::shared().fileManager();
        for (Part &part : m_parts) {
            if (file.openReader(part.db) != SQLITE_OK)
                return false;
        }
        for (int attempt = 0; attempt < SnapshotAttempts; ++attempt) {
            switch (takeSnapshots()) {
            case Taken::Same: return m_hasRows && (m_order == PeopleOrder::Record ? cutPositions() : cutKey());
            case Taken::Moved: break;
            case Taken::Failed: return false;
            }
            for (Part &part : m_parts)
                endSnapshot(part);
            // A station that was waiting to commit gets its turn first.
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
        }
        return false;
    }

    int parts() const override { return int(m_parts.size()); }

    Step next(int index, PeopleRowView &out) override
    {
        Part &part = m_parts[std::size_t(index)];
        if (part.over)
            return part.error.isEmpty() ? Step::End : Step::Failed;
        if (!part.inRun) {
            if (part.run >= m_runs) {
                endSnapshot(part);
                return Step::End;
            }
            runPhases(part.run, part.phases);
            part.inRun = true;
            if (!startPhase(part, 0))
                return failed(part, SQLITE_ERROR);
        }
        for (;;) {
            const int rc = part.statement->step();
            if (rc == SQLITE_ROW) {
                const SqlStatement &row = *part.statement;
                out.position = row.columnInt(0);
                out.id = static_cast<std::int32_t>(row.columnInt(1));
                out.firstName = row.columnBytes(2);
                out.lastName = row.columnBytes(3);
                out.gender = row.columnBytes(4);
                return Step::Row;
            }
            if (rc != SQLITE_DONE)
                return failed(part, rc);
            if (part.phase + 1 < part.phases.size()) {
                if (!startPhase(part, part.phase + 1))
                    return failed(part, SQLITE_ERROR);
                continue;
            }
            part.inRun = false;
            part.run += std::int64_t(m_parts.size());
            return Step::RunEnd;
        }
    }

    QString errorText(int index) const override { return m_parts[std::size_t(index)].error; }

private:
    enum class Taken { Same, Moved, Failed };

    static bool dataVersion(SqliteConnection &db, std::int64_t &version)
    {
        SqlStatement s = db.prepare("PRAGMA data_version");
        if (!s.isValid() || s.step() != SQLITE_ROW)
            return false;
        version = s.columnInt(0);
        return true;
    }

    // Begins a read transaction on every part, the first to the last, each
    // reading the table's first and last positions (which takes its
    // snapshot).
    Taken takeSnapshots()
    {
        SqliteConnection &last = m_parts.back().db;
        std::int64_t before = 0, after = 0;
        if (!dataVersion(last, before))
            return Taken::Failed;
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            Part &part = m_parts[i];
            if (part.db.exec("BEGIN") != SQLITE_OK)
                return Taken::Failed;
            part.over = false;
            // A file without the write-ahead log: a station waiting to
            // commit holds off new readers until the earlier parts let go,
            // so the later parts do not wait for it; they all start again.
            const int busy = part.db.busyTimeout();
            if (i > 0)
                part.db.setBusyTimeout(0);
            // Each of the two is one step down the table's tree.
            SqlStatement range = part.db.prepare("SELECT (SELECT min(pos) FROM people), (SELECT max(pos) FROM people)");
            const int rc = range.isValid() ? range.step() : range.prepareCode();
            part.db.setBusyTimeout(busy);
            if ((rc & 0xff) == SQLITE_BUSY)
                return Taken::Moved;
            if (rc != SQLITE_ROW)
                return Taken::Failed;
            const std::int64_t first = range.columnInt(0), lastPosition = range.columnInt(1);
            const bool rows = !range.columnIsNull(0);
            if (i == 0) {
                m_first = first;
                m_last = lastPosition;
                m_hasRows = rows;
            } else if (first != m_first || lastPosition != m_last || rows != m_hasRows) {
                return Taken::Moved;
            }
            if (i + 1 < m_parts.size())
                snapshotTaken(int(i));
        }
        if (!dataVersion(last, after))
            return Taken::Failed;
        return before == after ? Taken::Same : Taken::Moved;
    }

    // Record order: runs of m_width positions, counted from the first
    // position without a sign, so that runs from the lowest position a
    // file can hold to the highest never overflow.
    bool cutPositions()
    {
        m_lastOffset = std::uint64_t(m_last) - std::uint64_t(m_first);
        m_width = std::max(m_width, m_lastOffset / MostRuns + 1);
        m_runs = std::int64_t(m_lastOffset / m_width + 1);
        prepareParts();
        return true;
    }

    // A key: the runs end at every eighth row of a sample spread evenly
    // over the positions, sorted in the key's order by SQLite; false (one
    // cursor reads) when the table makes one run or the key must be walked.
    bool cutKey()
    {
        if (!people_store::keyTrusted(PeopleFile::shared().fileManager(), m_order))
            return false;
        const std::uint64_t span = std::uint64_t(m_last) - std::uint64_t(m_first);
        const std::int64_t runs = std::int64_t(std::min<std::uint64_t>(span / m_width + 1, MostRuns));
        if (runs < 2)
            return false;
        const std::int64_t samples = std::min(runs * SamplesPerRun, MostSamples);
        const bool byName = m_order == PeopleOrder::KeyLastName;
        const QByteArray sql = QByteArray("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < ?1) ")
                             + (byName ? "SELECT p.last_name_key, p.pos" : "SELECT p.id, p.pos")
                             + " FROM s JOIN people p ON p.pos = (SELECT pos FROM people WHERE pos >= ?2 + s.i * ?3"
                               " ORDER BY pos LIMIT 1) ORDER BY 1, 2";
        SqlStatement sample = m_parts.front().db.prepare(sql.constData());
        if (!sample.isValid())
            return false;
        sample.bind(1, samples);
        sample.bind(2, m_first);
        sample.bind(3, std::int64_t(std::max<std::uint64_t>(span / std::uint64_t(samples), 1)));
        std::int64_t taken = 0;
        int rc;
        while ((rc = sample.step()) == SQLITE_ROW) {
            if (++taken % SamplesPerRun != 0)
                continue;
            Bound bound{byName ? people_store::readKey(sample, 0) : QVariant::fromValue<qlonglong>(sample.columnInt(0)),
                        byName ? sample.columnInt(1) : 0};
            if (m_bounds.empty() || !(m_bounds.back() == bound))
                m_bounds.push_back(std::move(bound));
        }
        if (rc != SQLITE_DONE || m_bounds.empty())
            return false;
        m_runs = std::int64_t(m_bounds.size()) + 1;
        prepareParts();
        return true;
    }

    void prepareParts()
    {
        for (std::size_t i = 0; i < m_parts.size(); ++i)
            m_parts[i].run = std::int64_t(i);
    }

    // The ranges of run `run`.
    void runPhases(std::int64_t run, std::vector<Phase> &phases) const
    {
        phases.clear();
        if (m_order == PeopleOrder::Record) {
            phases.push_back({Range::Positions});
            return;
        }
        const Bound *from = run > 0 ? &m_bounds[std::size_t(run - 1)] : nullptr;
        const Bound *to = run < std::int64_t(m_bounds.size()) ? &m_bounds[std::size_t(run)] : nullptr;
        if (m_order == PeopleOrder::KeyId) {
            phases.push_back({from && to ? Range::IdBetween : from ? Range::IdAbove : Range::IdUpTo, from, to});
            return;
        }
        if (from && to && from->key == to->key) {
            phases.push_back({Range::NameBetween, from, to});
            return;
        }
        if (from)
            phases.push_back({Range::NameAfter, from, nullptr});
        phases.push_back({from && to ? Range::NamesBetween : from ? Range::NamesAbove : Range::NamesBelow, from, to});
        if (to)
            phases.push_back({Range::NameUpTo, nullptr, to});
    }

    // Binds and starts phase `index` of the part's run.
    bool startPhase(Part &part, std::size_t index)
    {
        part.phase = index;
        const Phase &p = part.phases[index];
        SqlStatement &s = part.statements[std::size_t(p.range)];
        if (!s.isValid()) {
            s = part.db.prepare(rangeSql(p.range).constData());
            if (!s.isValid())
                return false;
        }
        s.reset();
        switch (p.range) {
        case Range::Positions: {
            const std::uint64_t from = std::uint64_t(part.run) * m_width;
            const std::uint64_t to = std::min(from + (m_width - 1), m_lastOffset);
            s.bind(1, std::int64_t(std::uint64_t(m_first) + from));
            s.bind(2, std::int64_t(std::uint64_t(m_first) + to));
            break;
        }
        case Range::IdAbove:
        case Range::NamesAbove: s.bind(1, p.from->key); break;
        case Range::IdUpTo:
        case Range::NamesBelow: s.bind(1, p.to->key); break;
        case Range::IdBetween:
        case Range::NamesBetween:
            s.bind(1, p.from->key);
            s.bind(2, p.to->key);
            break;
        case Range::NameAfter:
            s.bind(1, p.from->key);
            s.bind(2, p.from->position);
            break;
        case Range::NameUpTo:
            s.bind(1, p.to->key);
            s.bind(2, p.to->position);
            break;
        case Range::NameBetween:
            s.bind(1, p.from->key);
            s.bind(2, p.from->position);
            s.bind(3, p.to->position);
            break;
        case Range::Count: break;
        }
        part.statement = &s;
        return true;
    }

    Step failed(Part &part, int rc)
    {
        part.error = part.db.errorText();
        if (part.error.isEmpty())
            part.error = QString::fromUtf8(sqlite3_errstr(rc));
        endSnapshot(part);
        return Step::Failed;
    }

    static void endSnapshot(Part &part)
    {
        for (SqlStatement &s : part.statements)
            s = SqlStatement();
        part.statement = nullptr;
        part.inRun = false;
        part.over = true;
        if (part.db.isOpen() && !sqlite3_get_autocommit(part.db.handle()))
            part.db.exec("COMMIT");
    }

    PeopleOrder m_order;
    std::vector<Part> m_parts;
    std::uint64_t m_width;          // record order: positions per run
    std::uint64_t m_lastOffset = 0; // the last position, counted from the first
    std::int64_t m_first = 0;
    std::int64_t m_last = 0;
    bool m_hasRows = false;
    std::vector<Bound> m_bounds;    // a key: where each run but the last ends
    std::int64_t m_runs = 0;
};

} // namespace

void PeopleParts::setSnapshotHook(std::function<void(int part)> hook)
{
    std::lock_guard lock(s_hookMutex);
    s_hook = std::move(hook);
}

void PeopleParts::snapshotTaken(int part)
{
    std::function<void(int)> hook;
    {
        std::lock_guard lock(s_hookMutex);
        hook = s_hook;
    }
    if (hook)
        hook(part);
}

std::unique_ptr<PeopleParts> SqlitePeopleStore::readInParts(PeopleOrder order, int parts, std::int64_t runRows)
{
    if (parts < 1 || runRows < 1)
        return nullptr;
    auto reading = std::make_unique<SqlitePeopleParts>(order, parts, runRows);
    if (!reading->start())
        return nullptr;
    return reading;
}

} // namespace qm
