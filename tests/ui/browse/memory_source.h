#pragma once
// A browse source over rows held in memory: two orders (by the number in
// field 0, by the text in field 1, letter case ignored, ties by position),
// the Contains condition, and a count of the rows it has read. It stands in
// for a file where the parts of a browse are tried on their own.

#include "framework/ui/browse/browse_source.h"

#include <QStringList>

namespace qm::test {

class MemorySource : public BrowseSource {
public:
    // Rows numbered 1..n at positions 1..n, named by `names` in turn.
    explicit MemorySource(int rows, const QStringList &names = {});

    int fieldCount() const override { return 2; }
    int orderCount() const override { return 2; }
    int keyField(int order) const override { return order; }
    void setOrder(int order) override { m_order = order; }
    void setConditions(const std::vector<BrowseCondition> &conditions) override { m_conditions = conditions; }

    std::vector<BrowseRow> read(const BrowseRow *anchor, bool backward, int count, bool inclusive = false) override;
    std::vector<BrowseRow> readFrom(const QVariant &key, int count) override;
    std::optional<BrowseRow> reread(std::int64_t position) override;
    double fraction(const BrowseRow &row) override;
    QVariant keyAt(double fraction) override;

    BrowseEditResult reserveNextId(BrowseRow &) override { return BrowseEditResult::Failed; }
    BrowseEditResult insert(BrowseRow &) override { return BrowseEditResult::Failed; }
    void cancelPrimed() override {}
    BrowseEditResult change(BrowseRow &, const BrowseRow &) override { return BrowseEditResult::Failed; }
    BrowseEditResult remove(const BrowseRow &row) override;

    // Rows handed out by read() and readFrom() so far.
    int rowsRead() const { return m_read; }

private:
    // The rows that pass the conditions, in the current order.
    std::vector<BrowseRow> ordered() const;
    bool before(const BrowseRow &a, const BrowseRow &b) const;

    std::vector<BrowseRow> m_rows;
    std::vector<BrowseCondition> m_conditions;
    int m_order = 0;
    int m_read = 0;
};

} // namespace qm::test
