// The SQLite file's table read in parts (people_record_parts.h): one read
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

#include "people/people_record_parts.h"

#include "people/people_store.h"
#include "people/sqlite_people_store.h"
#include "framework/core/file_manager.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qm {

namespace {

// Tries this many times to take one snapshot for every part.
constexpr int SnapshotAttempts = 3;
// At most this many runs: a table whose positions are spread far apart gets
// wider runs instead of many empty ones.
constexpr std::uint64_t MostRuns = 1 << 16;

const QByteArray RunSql = QByteArray("SELECT ") + people_store::Columns
                        + " FROM people WHERE pos BETWEEN ? AND ? ORDER BY pos";

std::mutex s_hookMutex;
std::function<void(int)> s_hook;

class SqliteRecordParts final : public PeopleRecordParts {
public:
    struct Part {
        SqliteConnection db;
        SqlStatement statement;
        std::int64_t run = 0;       // the next run to read
        bool inRun = false;
        bool over = false;
        QString error;
    };

    SqliteRecordParts(int parts, std::int64_t runWidth)
        : m_parts(std::size_t(std::max(parts, 1))), m_width(std::uint64_t(std::max<std::int64_t>(runWidth, 1)))
    {
    }

    ~SqliteRecordParts() override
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
            case Taken::Same: return prepareRuns();
            case Taken::Moved: break;
            case Taken::Failed: return false;
            }
            for (Part &part : m_parts)
                endSnapshot(part);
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
            // Counted from the first position without a sign, so that runs
            // from the lowest position a file can hold to the highest never
            // overflow.
            const std::uint64_t from = std::uint64_t(part.run) * m_width;
            const std::uint64_t to = std::min(from + (m_width - 1), m_lastOffset);
            part.statement.reset();
            part.statement.bind(1, std::int64_t(std::uint64_t(m_first) + from));
            part.statement.bind(2, std::int64_t(std::uint64_t(m_first) + to));
            part.inRun = true;
        }
        const int rc = part.statement.step();
        if (rc == SQLITE_ROW) {
            const SqlStatement &row = part.statement;
            out.position = row.columnInt(0);
            out.id = static_cast<std::int32_t>(row.columnInt(1));
            out.firstName = row.columnBytes(2);
            out.lastName = row.columnBytes(3);
            out.gender = row.columnBytes(4);
            return Step::Row;
        }
        if (rc == SQLITE_DONE) {
            part.inRun = false;
            part.run += std::int64_t(m_parts.size());
            return Step::RunEnd;
        }
        part.error = part.db.errorText();
        if (part.error.isEmpty())
            part.error = QString::fromUtf8(sqlite3_errstr(rc));
        endSnapshot(part);
        return Step::Failed;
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
            // Each of the two is one step down the table's tree.
            SqlStatement range = part.db.prepare("SELECT (SELECT min(pos) FROM people), (SELECT max(pos) FROM people)");
            if (!range.isValid() || range.step() != SQLITE_ROW)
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

    bool prepareRuns()
    {
        if (!m_hasRows)
            return false;
        m_lastOffset = std::uint64_t(m_last) - std::uint64_t(m_first);
        m_width = std::max(m_width, m_lastOffset / MostRuns + 1);
        m_runs = std::int64_t(m_lastOffset / m_width + 1);
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            Part &part = m_parts[i];
            part.statement = part.db.prepare(RunSql.constData());
            if (!part.statement.isValid())
                return false;
            part.run = std::int64_t(i);
        }
        return true;
    }

    static void endSnapshot(Part &part)
    {
        part.statement = SqlStatement();
        part.inRun = false;
        part.over = true;
        if (part.db.isOpen() && !sqlite3_get_autocommit(part.db.handle()))
            part.db.exec("COMMIT");
    }

    std::vector<Part> m_parts;
    std::uint64_t m_width;          // positions per run
    std::uint64_t m_lastOffset = 0; // the last position, counted from the first
    std::int64_t m_first = 0;
    std::int64_t m_last = 0;
    bool m_hasRows = false;
    std::int64_t m_runs = 0;
};

} // namespace

void PeopleRecordParts::setSnapshotHook(std::function<void(int part)> hook)
{
    std::lock_guard lock(s_hookMutex);
    s_hook = std::move(hook);
}

void PeopleRecordParts::snapshotTaken(int part)
{
    std::function<void(int)> hook;
    {
        std::lock_guard lock(s_hookMutex);
        hook = s_hook;
    }
    if (hook)
        hook(part);
}

std::unique_ptr<PeopleRecordParts> SqlitePeopleStore::recordParts(int parts, std::int64_t runWidth)
{
    if (parts < 1 || runWidth < 1)
        return nullptr;
    auto reading = std::make_unique<SqliteRecordParts>(parts, runWidth);
    if (!reading->start())
        return nullptr;
    return reading;
}

} // namespace qm
