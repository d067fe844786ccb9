#pragma once
// The page of a browse over its source: the rows the list shows, the
// highlighted one, and the moves that read the rows next to them (a row, a
// page, the first or last page, a key, a place in the order). It holds no
// more than a page and has no widgets: the page size comes from the list,
// and the browse manager shows the highlight and the position bar when the
// pager tells it that the page or the highlight changed.

#include "framework/ui/browse/browse_model.h"
#include "framework/ui/browse/browse_source.h"

#include <functional>

namespace qm {

class BrowsePager {
public:
    // The position bar's scale: a row's place in the order, 0..PositionRange.
    static constexpr int PositionRange = 1000;

    BrowsePager(BrowseSource &source, BrowseModel &model);

    // How many rows the list shows (at least 1).
    void setPageSize(std::function<int()> pageSize) { m_pageSize = std::move(pageSize); }
    int pageSize() const;
    // Called after a new page was put in the model, before its highlight.
    void onPageShown(std::function<void()> shown) { m_shown = std::move(shown); }
    // Called after every change of the highlight (also to the same row).
    void onMoved(std::function<void()> moved) { m_moved = std::move(moved); }

    int currentRow() const { return m_current; }
    const BrowseRow *current() const;
    // Highlights a row of the page (clamped; none when the page is empty).
    void setCurrentRow(int row);

    void first();
    void last();
    void up();
    void down();
    void pageUp();
    void pageDown();
    // The first row whose key is not less than `key` (the last row when none is).
    void locate(const QVariant &key);
    // The row at a fraction of the order, 0..1.
    void locateFraction(double fraction);

    // The page again around `anchor`, which stands at `index` of the page
    // when the rows allow (from `anchor` on when `includeAnchor`, else from
    // the row after it).
    void rebuildAround(const BrowseRow &anchor, int index, bool includeAnchor);
    // The page again around the highlighted row; the first page when none is.
    void refresh();
    // `rows` from the top of the page, topped up from before the first one
    // when they do not fill it; `highlight` counts in `rows`.
    void fillFrom(std::vector<BrowseRow> rows, int highlight);
    // Shows `rows` as they are and highlights one.
    void showPage(std::vector<BrowseRow> rows, int highlight);

    // Where a row lies on the position bar.
    int positionOf(const BrowseRow &row) const;
    // A page that is not full holds the whole list: nothing to scroll to.
    bool showsWholeList() const { return m_model.rowCount() < pageSize(); }

private:
    BrowseSource &m_source;
    BrowseModel &m_model;
    std::function<int()> m_pageSize;
    std::function<void()> m_shown;
    std::function<void()> m_moved;
    int m_current = -1;
};

} // namespace qm
