#pragma once
// The people file as the browse reads it: rows in identifier or last-name
// order through cursors of the window's own, and the window's inserts,
// changes and deletes through the shared people file.

#include "people/people.h"
#include "framework/ui/browse/browse_source.h"

#include <QObject>

#include <atomic>

namespace qm {

namespace people_names {
class LastNameSearch;
}

class PeopleBrowseSource : public BrowseSource {
public:
    // Field numbers of the rows, in record order.
    enum Field { Id = 0, FirstName = 1, LastName = 2, Gender = 3 };
    // Sort orders offered.
    enum Order { ById = 0, ByLastName = 1 };

    PeopleBrowseSource() = default;

    int fieldCount() const override { return 4; }
    int orderCount() const override { return 2; }
    int keyField(int order) const override { return order == ByLastName ? LastName : Id; }
    void setOrder(int order) override;
    void setConditions(const std::vector<BrowseCondition> &conditions) override;

    std::vector<BrowseRow> read(const BrowseRow *anchor, bool backward, int count, bool inclusive) override;
    std::vector<BrowseRow> readFrom(const QVariant &key, int count) override;
    std::optional<BrowseRow> reread(std::int64_t position) override;

    double fraction(const BrowseRow &row) override;
    QVariant keyAt(double fraction) override;

    BrowseEditResult reserveNextId(BrowseRow &row) override;
    BrowseEditResult insert(BrowseRow &row) override;
    void cancelPrimed() override;
    BrowseEditResult change(BrowseRow &row, const BrowseRow &asRead) override;
    BrowseEditResult remove(const BrowseRow &row) override;

    std::unique_ptr<BrowseSource> readingCopy() const override;
    void cancelReading() override { m_cancelled = true; }
    bool readFailed() const override { return m_failed; }
    void adopt(const BrowseSource &copy) override;

    static BrowseRow toRow(const StoredPerson &person);
    static PeopleRecord toRecord(const BrowseRow &row);

private:
    PeopleSelection selection(bool backward) const;
    std::vector<BrowseRow> run(const PeopleSelection &selection, int count) const;
    void append(const PeopleSelection &selection, int count, std::vector<BrowseRow> &rows) const;
    void append(PeopleCursor &cursor, int count, std::vector<BrowseRow> &rows) const;
    std::vector<BrowseRow> runContains(const PeopleSelection &selection, const QString &text, int count) const;
    // A cursor of this source: quiet and cancellable in a reading copy.
    void prepare(PeopleCursor &cursor) const;
    void prepare(people_names::LastNameSearch &search) const;
    // Whether the only text searched for is within the last name, in
    // last-name order, with the index of names complete.
    bool searchesNamesOnly() const;
    bool bounds();
    // A row's key in the current order as a number on the position bar's scale.
    double keyValue(const BrowseRow &row) const;

    // Every row of the order under the conditions, when a read from one end
    // came back short, for the rest of this turn of the event loop.
    void remember(std::vector<BrowseRow> rows, bool backward);
    std::optional<std::vector<BrowseRow>> readRemembered(const BrowseRow *anchor, bool backward, int count,
                                                         bool inclusive) const;
    void forget();
    void forgetAfterThisTurn();
    bool searchesText() const;
    void readThroughTextIndex();

    PeopleOrder m_order = PeopleOrder::KeyId;
    std::optional<std::vector<BrowseRow>> m_all;
    // Whether the index for "contains" narrows the conditions (this turn).
    std::optional<bool> m_textIndexServes;
    QObject m_turn;   // context of the timer that forgets m_all
    bool m_forgetting = false;
    std::vector<PeopleCondition> m_conditions;
    // The first and the last row of the order under the conditions, read
    // when the position bar first needs them.
    std::optional<std::pair<BrowseRow, BrowseRow>> m_bounds;
    bool m_boundsRead = false;
    // The first and the last row of the order, when a read from its start
    // or its end gave them (until the conditions or the file change here).
    std::optional<BrowseRow> m_firstRow;
    std::optional<BrowseRow> m_lastRow;
    std::optional<std::int64_t> m_primed;
    // A reading copy reads quietly, may be cancelled and remembers failures.
    bool m_isCopy = false;
    std::atomic<bool> m_cancelled = false;
    mutable bool m_failed = false;
};

} // namespace qm
