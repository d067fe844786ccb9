// The server's table read in record order in parts (people_parts.h): one connection
// per part, the first exporting its snapshot (pg_export_snapshot()) and the
// others reading in it (SET TRANSACTION SNAPSHOT), so every part reads the
// same state of the table. Each run is one COPY of the run's positions in
// the binary format, streamed while the program writes; the server reads
// the parts' runs on as many backends at once.

#include "people/people_parts.h"

#include "people/pg_connection.h"
#include "people/pg_copy_binary.h"
#include "people/pg_people_store.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace qm {

namespace {

// At most this many runs, each a round trip: a table whose positions are
// spread far apart gets wider runs instead of many empty ones.
constexpr std::uint64_t MostRuns = 4096;

// A snapshot's name as the server gives it (hexadecimal digits and
// hyphens), which SET TRANSACTION SNAPSHOT takes as a literal only.
bool isSnapshotName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    }
    return true;
}

QString reason(const pg::Connection &db, const QString &text)
{
    if (!db.isBroken())
        return text;
    QString why = db.errorText().section(u'\n', 0, 0).trimmed();
    if (why.isEmpty())
        why = QStringLiteral("server closed the connection");
    return QStringLiteral("the connection to the server was lost (%1); the next action connects again").arg(why);
}

class PgPeopleParts final : public PeopleParts {
public:
    struct Part {
        pg::Connection db;
        std::int64_t run = 0;
        bool inRun = false;
        bool headerRead = false;
        bool over = false;
        QString error;
    };

    PgPeopleParts(int parts, std::int64_t runWidth)
        : m_parts(std::size_t(std::max(parts, 1))), m_width(std::uint64_t(std::max<std::int64_t>(runWidth, 1)))
    {
    }

    ~PgPeopleParts() override
    {
        // A COPY stopped before its end leaves its connection unusable;
        // every connection here is the reading's own.
        for (Part &part : m_parts)
            part.db.close();
    }

    bool start(const QString &conninfo)
    {
        for (Part &part : m_parts) {
            if (!part.db.open(conninfo) || !part.db.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").ok())
                return false;
        }
        pg::Result first = m_parts.front().db.exec(
            "SELECT pg_export_snapshot(), (SELECT min(pos) FROM people), (SELECT max(pos) FROM people)");
        if (!first.ok() || first.rows() != 1)
            return false;
        const QByteArray snapshot(first.bytes(0, 0).data(), qsizetype(first.bytes(0, 0).size()));
        if (!isSnapshotName(snapshot) || first.isNull(0, 1))
            return false;
        m_first = first.integer(0, 1);
        const std::int64_t last = first.integer(0, 2);
        for (std::size_t i = 1; i < m_parts.size(); ++i) {
            snapshotTaken(int(i - 1));
            if (!m_parts[i].db.exec(("SET TRANSACTION SNAPSHOT '" + snapshot + "'").constData()).ok())
                return false;
        }
        m_lastOffset = std::uint64_t(last) - std::uint64_t(m_first);
        m_width = std::max(m_width, m_lastOffset / MostRuns + 1);
        m_runs = std::int64_t(m_lastOffset / m_width + 1);
        for (std::size_t i = 0; i < m_parts.size(); ++i)
            m_parts[i].run = std::int64_t(i);
        return true;
    }

    int parts() const override { return int(m_parts.size()); }

    Step next(int index, PeopleRowView &out) override
    {
        Part &part = m_parts[std::size_t(index)];
        if (part.over)
            return part.error.isEmpty() ? Step::End : Step::Failed;
        if (!part.inRun) {
            if (part.run >= m_runs) {
                part.db.exec("COMMIT");
                part.db.close();
                part.over = true;
                return Step::End;
            }
            const std::uint64_t from = std::uint64_t(part.run) * m_width;
            const std::uint64_t to = std::min(from + (m_width - 1), m_lastOffset);
            // COPY takes no parameters: the bounds are the program's own
            // numbers.
            const QByteArray sql = "COPY (SELECT pos, id, first_name, last_name, gender FROM people WHERE pos BETWEEN "
                                 + QByteArray::number(qlonglong(std::uint64_t(m_first) + from)) + " AND "
                                 + QByteArray::number(qlonglong(std::uint64_t(m_first) + to))
                                 + " ORDER BY pos) TO STDOUT WITH (FORMAT binary)";
            if (!part.db.startCopyOut(sql.constData()))
                return fail(part, part.db.errorText());
            part.inRun = true;
            part.headerRead = false;
        }
        for (;;) {
            std::string_view data;
            pg::Result end;
            const int got = part.db.copyRow(data, &end);
            if (got == 1) {
                if (!part.headerRead) {
                    if (!pg_copy::takeHeader(data))
                        return fail(part, QStringLiteral("the server sent a row the program cannot read"));
                    part.headerRead = true;
                }
                const int parsed = pg_copy::takeTuple(data, out);
                if (parsed == 1)
                    return Step::Row;
                if (parsed == 0)
                    continue;   // the trailer; the end follows
                return fail(part, QStringLiteral("the server sent a row the program cannot read"));
            }
            part.inRun = false;
            if (got == 0 && end.ok()) {
                part.run += std::int64_t(m_parts.size());
                return Step::RunEnd;
            }
            return fail(part, got == 0 ? end.errorText() : part.db.errorText());
        }
    }

    QString errorText(int index) const override { return m_parts[std::size_t(index)].error; }

private:
    static Step fail(Part &part, const QString &text)
    {
        part.error = reason(part.db, text);
        if (part.error.isEmpty())
            part.error = QStringLiteral("the server stopped the reading");
        part.db.close();
        part.inRun = false;
        part.over = true;
        return Step::Failed;
    }

    std::vector<Part> m_parts;
    std::uint64_t m_width;
    std::uint64_t m_lastOffset = 0;
    std::int64_t m_first = 0;
    std::int64_t m_runs = 0;
};

} // namespace

std::unique_ptr<PeopleParts> PgPeopleStore::readInParts(PeopleOrder order, int parts, std::int64_t runWidth)
{
    // The key orders are read by one COPY each (PgPeopleReader).
    if (order != PeopleOrder::Record || parts < 1 || runWidth < 1)
        return nullptr;
    auto reading = std::make_unique<PgPeopleParts>(parts, runWidth);
    if (!reading->start(conninfo()))
        return nullptr;
    return reading;
}

} // namespace qm
