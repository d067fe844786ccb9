/*
 * Moves a page of rows over a source by reading just the rows next to those in the model. Moves
 * inside the page change only the highlight; moves past an edge read from the source, with the
 * edge row as anchor. Small steps scroll the model in place, while larger moves assemble a new
 * page and pass it to showPage(), which fills the model, reports the page and then sets the
 * highlight. Backward reads return the nearest row first, so their rows are reversed before they
 * are shown.
 */
#include "framework/ui/browse/browse_pager.h"

#include <algorithm>
#include <cmath>

namespace qm {

BrowsePager::BrowsePager(BrowseSource &source, BrowseModel &model) : m_source(source), m_model(model) {}

int BrowsePager::pageSize() const
{
    // At least 1 even without a callback, so reads and clamps against page - 1 stay in range.
    return m_pageSize ? std::max(1, m_pageSize()) : 1;
}

const BrowseRow *BrowsePager::current() const
{
    if (m_current < 0 || m_current >= m_model.rowCount())
        return nullptr;
    // Points into the model's own rows, so it must not be kept across a change of the page.
    return &m_model.row(m_current);
}

void BrowsePager::setCurrentRow(int row)
{
    // The empty page is handled apart because std::clamp needs a low bound no greater than the
    // high one.
    m_current = m_model.rowCount() == 0 ? -1 : std::clamp(row, 0, m_model.rowCount() - 1);
    if (m_moved)
        m_moved();
}

void BrowsePager::showPage(std::vector<BrowseRow> rows, int highlight)
{
    m_model.setRows(std::move(rows));
    // During this call currentRow() still has the index from the old page.
    if (m_shown)
        m_shown();
    setCurrentRow(highlight);
}

void BrowsePager::fillFrom(std::vector<BrowseRow> rows, int highlight)
{
    const int page = pageSize();
    if (int(rows.size()) > page)
        rows.resize(std::size_t(page));
    if (int(rows.size()) < page) {
        std::vector<BrowseRow> before =
            m_source.read(rows.empty() ? nullptr : &rows.front(), true, page - int(rows.size()));
        // The highlight moves along with its row: on a page of 5, rows D E with highlight 0 get A
        // B C in front and highlight 3. When no rows came in, the read starts from the end and the
        // highlight lands one past the last row, which setCurrentRow() clamps to the last.
        highlight += int(before.size());
        rows.insert(rows.begin(), std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));
    }
    showPage(std::move(rows), highlight);
}

void BrowsePager::rebuildAround(const BrowseRow &anchor, int index, bool includeAnchor)
{
    const int page = pageSize();
    index = std::clamp(index, 0, page - 1);
    // A full page is read on each side, so that either side can fill the page when the other runs
    // short.
    std::vector<BrowseRow> before = m_source.read(&anchor, true, page);
    std::vector<BrowseRow> after = m_source.read(&anchor, false, page, includeAnchor);
    const int b = int(before.size());
    const int a = int(after.size());
    std::vector<BrowseRow> all;
    all.reserve(std::size_t(a + b));
    all.insert(all.end(), std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));
    all.insert(all.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    // The anchor, or the row after it, is the first of the later rows. If there are none, the last
    // row before it is highlighted instead.
    const int target = a > 0 ? b : b - 1;
    // With page 5, index 2 and 5 rows on each side, target is 5 and start 3, so the highlight is
    // 2. With only 1 row after, start is limited to 1 so that the page stays full, and the
    // highlight becomes 4.
    const int start = std::clamp(target - index, 0, std::max(0, a + b - page));
    const int end = std::min(a + b, start + page);
    std::vector<BrowseRow> rows(std::make_move_iterator(all.begin() + start),
                                std::make_move_iterator(all.begin() + end));
    showPage(std::move(rows), target - start);
}

void BrowsePager::refresh()
{
    if (const BrowseRow *row = current()) {
        // Copied, because current() points into the rows that the rebuild replaces.
        const BrowseRow anchor = *row;
        rebuildAround(anchor, m_current, true);
    } else {
        first();
    }
}

void BrowsePager::first()
{
    fillFrom(m_source.read(nullptr, false, pageSize()), 0);
}

void BrowsePager::last()
{
    std::vector<BrowseRow> rows = m_source.read(nullptr, true, pageSize());
    std::reverse(rows.begin(), rows.end());
    const int n = int(rows.size());
    // An empty result passes -1, which setCurrentRow() turns into no highlight.
    showPage(std::move(rows), n - 1);
}

void BrowsePager::down()
{
    const int n = m_model.rowCount();
    if (n == 0)
        return;
    if (m_current < n - 1) {
        setCurrentRow(m_current + 1);
        return;
    }
    std::vector<BrowseRow> more = m_source.read(&m_model.row(n - 1), false, 1);
    if (more.empty())
        return;
    // A full page scrolls by one row; a shorter one grows instead.
    if (n >= pageSize())
        m_model.scrollDown(std::move(more));
    else
        m_model.insertRow(n, std::move(more.front()));
    setCurrentRow(m_model.rowCount() - 1);
}

void BrowsePager::up()
{
    const int n = m_model.rowCount();
    if (n == 0)
        return;
    if (m_current > 0) {
        setCurrentRow(m_current - 1);
        return;
    }
    std::vector<BrowseRow> more = m_source.read(&m_model.row(0), true, 1);
    if (more.empty())
        return;
    if (n >= pageSize())
        m_model.scrollUp(std::move(more));
    else
        m_model.insertRow(0, std::move(more.front()));
    setCurrentRow(0);
}

void BrowsePager::pageDown()
{
    const int n = m_model.rowCount();
    if (n == 0)
        return;
    const int page = pageSize();
    std::vector<BrowseRow> more = m_source.read(&m_model.row(n - 1), false, page);
    if (more.empty()) {
        setCurrentRow(n - 1);
        return;
    }
    const int keep = m_current;
    std::vector<BrowseRow> all = m_model.rows();
    all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    // The last page of old and new rows together is kept: with page 3, A B C plus D E gives C D E.
    // The highlight keeps its index, not its row.
    const int start = std::max(0, int(all.size()) - page);
    std::vector<BrowseRow> rows(std::make_move_iterator(all.begin() + start), std::make_move_iterator(all.end()));
    showPage(std::move(rows), keep);
}

void BrowsePager::pageUp()
{
    const int n = m_model.rowCount();
    if (n == 0)
        return;
    const int page = pageSize();
    std::vector<BrowseRow> more = m_source.read(&m_model.row(0), true, page);
    if (more.empty()) {
        setCurrentRow(0);
        return;
    }
    const int keep = m_current;
    std::vector<BrowseRow> all(std::make_move_iterator(more.rbegin()), std::make_move_iterator(more.rend()));
    const std::vector<BrowseRow> &old = m_model.rows();
    // The old rows are copied, since the model still owns them, and those beyond one page are then
    // cut off at the bottom.
    all.insert(all.end(), old.begin(), old.end());
    all.resize(std::min(all.size(), std::size_t(page)));
    showPage(std::move(all), keep);
}

void BrowsePager::locate(const QVariant &key)
{
    fillFrom(m_source.readFrom(key, pageSize()), 0);
}

void BrowsePager::locateFraction(double fraction)
{
    // The ends are read directly, so they do not depend on the source's estimate of a key.
    if (fraction <= 0.0)
        first();
    else if (fraction >= 1.0)
        last();
    else
        locate(m_source.keyAt(fraction));
}

int BrowsePager::positionOf(const BrowseRow &row) const
{
    // The fraction is an estimate, so it is clamped before scaling: 0.2504 gives 250.
    return int(std::lround(std::clamp(m_source.fraction(row), 0.0, 1.0) * PositionRange));
}

} // namespace qm
