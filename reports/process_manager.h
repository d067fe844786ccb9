#pragma once
// The process manager: reads a view of the people file one record at a time
// for a report, in a sort order, within an optional range on PEO:LastName,
// through an optional filter, and keeps the count of records read and the
// percentage done. It has no widgets; the progress window listens to it.

#include "framework/ui/report/report_process.h"
#include "people/people.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

// What a view reads: a key, or an order text naming one field ("PEO:Gender",
// ascending), and an optional range of PEO:LastName values equal to one name.
struct ViewSetup {
    PeopleOrder key = PeopleOrder::KeyId;
    QString orderField;                    // empty: the key decides
    std::optional<QString> lastNameRange;
};

// The file side of a view. The people module's reader implements it; tests
// may hand in any source of records.
class ProcessView {
public:
    virtual ~ProcessView() = default;
    // Positions before the first record of the selection. False (with a
    // reason) when the selection cannot be read.
    virtual bool open(const ViewSetup &setup, QString *error) = 0;
    // The next record; EndOfFile after the last one.
    virtual FileResult next(PeopleRecord &out) = 0;
    // The first and the last record of the selection, for the step
    // estimator; empty when the selection has none.
    virtual std::optional<PeopleRecord> first() = 0;
    virtual std::optional<PeopleRecord> last() = 0;
    virtual void close() = 0;
};

// The last-name step estimator: whole percentages from 1 to 100 that grow
// with a name's place between the first and the last name of the selection,
// compared in upper case as the last-name key orders them.
class LastNameStepEstimator {
public:
    void setLimits(const QString &first, const QString &last);
    int percent(const QString &name) const;
    // Where a name lies on the key's scale, from 0 upwards.
    static double position(const QString &name);

private:
    double m_low = 0;
    double m_high = 0;
};

class ProcessManager : public ReportProcess {
public:
    explicit ProcessManager(std::unique_ptr<ProcessView> view);
    ~ProcessManager() override;

    // Set-up.
    void setKey(PeopleOrder key);                     // a sort order on a key
    void setOrder(const QString &field);              // an order text; empty: the key
    void setRange(const QString &lastName);           // PEO:LastName equal to it
    void clearRange();
    // The filter text over the record's labels; empty removes it. An
    // expression that does not compile makes the next reset fail.
    void setFilter(const QString &filter);
    QString filter() const;
    void setStepEstimator(bool lastNameSteps);        // off: approximate count
    void setApproximateCount(int records);            // default 25

    // Called with the new percentage whenever it changes after a read.
    void setPercentListener(std::function<void(int)> listener) override;

    // Applies order, range and filter and positions before the first record;
    // the count of records read and the percentage go back to 0. False
    // (errorText() says why) when the view cannot be read or the filter is bad.
    bool reset() override;
    // Reads the next record that passes the filter into record(). Counts it
    // and updates the percentage. EndOfFile after the last one.
    FileResult next() override;
    void close();

    const PeopleRecord &record() const;
    int recordsRead() const override;
    int percent() const;
    QString errorText() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm
