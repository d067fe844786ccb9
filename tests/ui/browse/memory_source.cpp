/*
 * Answers a browse's reads from a vector of rows. Reads and position queries first build a
 * filtered, sorted copy through ordered(), so a change of order, conditions or rows takes effect
 * at the next call. read() and readFrom() cut a run of rows out of that copy and add its length to
 * the shared read count, while reread() and remove() go straight to the stored rows by position.
 */
#include "memory_source.h"

#include <algorithm>
#include <cmath>

namespace qm::test {

MemorySource::MemorySource(int rows, const QStringList &names)
{
    for (int i = 1; i <= rows; ++i) {
        // Names repeat in turn: with two names, row 3 gets the first again. The default N001, N002
        // is padded so that text order matches number order up to 999.
        const QString name =
            names.isEmpty() ? QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0')) : names[(i - 1) % names.size()];
        m_rows.push_back({i, {QVariant(i), QVariant(name)}});
    }
}

bool MemorySource::before(const BrowseRow &a, const BrowseRow &b) const
{
    if (m_order == 0)
        return a.values[0].toInt() < b.values[0].toInt();
    const int c = a.values[1].toString().compare(b.values[1].toString(), Qt::CaseInsensitive);
    // Equal names fall back to the position, so a read that goes on from one of them neither
    // repeats nor skips the others.
    return c != 0 ? c < 0 : a.position < b.position;
}

std::vector<BrowseRow> MemorySource::ordered() const
{
    std::vector<BrowseRow> rows;
    for (const BrowseRow &row : m_rows) {
        // No conditions let every row pass; a condition with an operator other than Contains lets
        // none pass.
        const bool passes = std::all_of(m_conditions.begin(), m_conditions.end(), [&](const BrowseCondition &c) {
            return c.op == BrowseCondition::Op::Contains &&
                row.values[c.field].toString().contains(c.value.toString(), Qt::CaseInsensitive);
        });
        if (passes)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [this](const BrowseRow &a, const BrowseRow &b) { return before(a, b); });
    return rows;
}

std::vector<BrowseRow> MemorySource::read(const BrowseRow *anchor, bool backward, int count, bool inclusive)
{
    std::vector<BrowseRow> rows = ordered();
    if (backward)
        std::reverse(rows.begin(), rows.end());
    auto from = rows.begin();
    if (anchor) {
        // The anchor is compared by its values, so it may already have been removed. From anchor 5
        // a backward read of three gives 4, 3, 2, nearest first, and with inclusive 5, 4, 3.
        const auto beyond = [&](const BrowseRow &row) {
            if (inclusive && row.position == anchor->position)
                return true;
            return backward ? before(row, *anchor) : before(*anchor, row);
        };
        from = std::find_if(rows.begin(), rows.end(), beyond);
    }
    std::vector<BrowseRow> out;
    for (auto it = from; it != rows.end() && int(out.size()) < count; ++it)
        out.push_back(*it);
    m_read += int(out.size());
    return out;
}

std::vector<BrowseRow> MemorySource::readFrom(const QVariant &key, int count)
{
    std::vector<BrowseRow> rows = ordered();
    const auto notLess = [&](const BrowseRow &row) {
        if (m_order == 0)
            return row.values[0].toInt() >= key.toInt();
        return row.values[1].toString().compare(key.toString(), Qt::CaseInsensitive) >= 0;
    };
    std::vector<BrowseRow> out;
    for (auto it = std::find_if(rows.begin(), rows.end(), notLess); it != rows.end() && int(out.size()) < count; ++it)
        out.push_back(*it);
    m_read += int(out.size());
    return out;
}

std::optional<BrowseRow> MemorySource::reread(std::int64_t position)
{
    for (const BrowseRow &row : m_rows) {
        if (row.position == position)
            return row;
    }
    return std::nullopt;
}

double MemorySource::fraction(const BrowseRow &row)
{
    const std::vector<BrowseRow> rows = ordered();
    const auto it = std::find(rows.begin(), rows.end(), row);
    // A single row would divide by zero, so it counts as the top, as does a row that is not in the
    // list.
    if (rows.size() < 2 || it == rows.end())
        return 0.0;
    return double(it - rows.begin()) / double(rows.size() - 1);
}

QVariant MemorySource::keyAt(double fraction)
{
    const std::vector<BrowseRow> rows = ordered();
    if (rows.empty())
        return {};
    // The reverse of fraction(): with 101 rows, 0.5 gives index 50, the 51st row. The fraction
    // must lie within 0 to 1, since the result is used directly as an index.
    const auto at = std::size_t(std::lround(fraction * double(rows.size() - 1)));
    return rows[at].values[m_order];
}

BrowseEditResult MemorySource::remove(const BrowseRow &row)
{
    std::erase_if(m_rows, [&](const BrowseRow &r) { return r.position == row.position; });
    return BrowseEditResult::Ok;
}

} // namespace qm::test
