#pragma once
// What a browse list reads its rows from. The browse manager never holds more
// than a page of rows: it asks its source for the rows next to the ones it
// shows, in the current order, under the current conditions. A source reads
// through bound parameters only; nothing the user types becomes SQL.

#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// One listed row: its stored position (to fetch it again) and its values,
// one per field of the source, in field order.
struct BrowseRow {
    std::int64_t position = 0;
    QVector<QVariant> values;
    bool operator==(const BrowseRow &) const = default;
};

// A condition on one field. Texts compare ignoring letter case; values are
// always handed to the file layer as parameters.
struct BrowseCondition {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, BeginsWith, Contains };
    int field = 0;
    Op op = Op::Equal;
    QVariant value;
    bool operator==(const BrowseCondition &) const = default;
};

// Outcome of an edit handed to the source. Failures have already been
// reported to the user by the source's file layer.
enum class BrowseEditResult { Ok, Cancelled, Failed };

class BrowseSource {
public:
    virtual ~BrowseSource() = default;

    virtual int fieldCount() const = 0;
    // The sort orders the source offers, and the field each one is keyed on.
    virtual int orderCount() const = 0;
    virtual int keyField(int order) const = 0;
    virtual void setOrder(int order) = 0;
    // All conditions must hold (query and locator filter together).
    virtual void setConditions(const std::vector<BrowseCondition> &conditions) = 0;

    // Up to `count` rows next to `anchor` in the current order: after it
    // (forward) or before it (backward, nearest first), or from the anchor
    // itself on when `inclusive`. Without an anchor, from the start or,
    // backward, from the end.
    virtual std::vector<BrowseRow> read(const BrowseRow *anchor, bool backward, int count,
                                        bool inclusive = false) = 0;
    // Up to `count` rows from the first whose key is not less than `key`.
    virtual std::vector<BrowseRow> readFrom(const QVariant &key, int count) = 0;
    // Rereads one row by its stored position.
    virtual std::optional<BrowseRow> reread(std::int64_t position) = 0;

    // Where a row lies in the current order, 0..1 (an estimate from the key
    // values, so that no count of the rows is ever needed), and the key
    // value that lies at a fraction.
    virtual double fraction(const BrowseRow &row) = 0;
    virtual QVariant keyAt(double fraction) = 0;

    // Editing. `reserveNextId` stores a new row with the next identifier
    // and returns it; `insert` stores an edited new row, `change` rewrites
    // a changed one, `cancelPrimed` gives the reserved row back, `remove`
    // asks and deletes. The row's position and values are updated with what
    // was stored.
    virtual BrowseEditResult reserveNextId(BrowseRow &row) = 0;
    virtual BrowseEditResult insert(BrowseRow &row) = 0;
    virtual void cancelPrimed() = 0;
    virtual BrowseEditResult change(BrowseRow &row, const BrowseRow &asRead) = 0;
    virtual BrowseEditResult remove(const BrowseRow &row) = 0;

    // Reading on another thread. A reading copy has this source's order and
    // conditions and reads on its own, on whichever thread calls it, without
    // showing messages; null when the source cannot be read elsewhere.
    virtual std::unique_ptr<BrowseSource> readingCopy() const { return nullptr; }
    // On a reading copy, from any thread: the read running stops soon and
    // gives what it has (the caller drops it).
    virtual void cancelReading() {}
    // On a reading copy: whether a read failed (the same read on the source
    // itself shows the message).
    virtual bool readFailed() const { return false; }
    // Takes over what a reading copy learnt of the current order (where it
    // begins and ends), when its order and conditions are still this
    // source's.
    virtual void adopt(const BrowseSource &copy) { (void)copy; }
};

} // namespace qm
