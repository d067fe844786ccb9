#pragma once
// The people file as the process manager reads it: in key order straight
// from the file, or, for an order on a field without a key, the selection
// read in identifier order and sorted on that field (ascending, letter case
// ignored, equal values in identifier order).

#include "reports/process_manager.h"

#include <memory>
#include <vector>

namespace qm {

class PeopleView : public ProcessView {
public:
    PeopleView();
    ~PeopleView() override;

    bool open(const ViewSetup &setup, QString *error) override;
    FileResult next(PeopleRecord &out) override;
    std::optional<PeopleRecord> first() override;
    std::optional<PeopleRecord> last() override;
    void close() override;

    // The field an order text names; empty when it names none.
    static std::optional<PeopleField> orderField(const QString &order);

private:
    PeopleSelection selection(bool backward) const;
    std::optional<PeopleRecord> readOne(bool backward);

    ViewSetup m_setup;
    PeopleOrder m_key = PeopleOrder::KeyId;
    std::unique_ptr<PeopleCursor> m_cursor;
    bool m_sorted = false;
    std::vector<PeopleRecord> m_rows;   // the sorted selection
    size_t m_at = 0;
};

} // namespace qm
