/*
 * Runs one pass over a record source and reports how far it has come. The setters only store
 * choices; reset() compiles the filter, opens the view with the stored setup and zeroes the
 * counters, so it has to succeed before next() yields records. next() reads into one record held
 * for the manager's whole life, which the filter tests in place and record() exposes by reference.
 * Each accepted record updates the percentage, taken either from its last name's place between two
 * limits or from a count against an expected total.
 */
#include "reports/process_manager.h"

#include "framework/core/expression.h"

#include <algorithm>
#include <cmath>

namespace qm {

// ---------------------------------------------------------------- estimator

namespace {

// Ranks of characters in the last-name key's order (which folds letter case
// and otherwise compares character codes): everything below the digits, the
// digits, the letters, everything above them. The ranks never decrease as
// the codes grow, so a name's position never falls behind the key order.
int rank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < u'0') return 0;
    if (u <= u'9') return 1 + (u - u'0');
    if (u < u'A') return 10;
    if (u <= u'Z') return 11 + (u - u'A');
    if (u >= u'a' && u <= u'z') return 11 + (u - u'a');
    return 37;
}

constexpr int Base = 38;
constexpr int Places = 10;

} // namespace

// Reads the name as a fraction in base 38, one rank per place: "AB" gives 11/38 + 12/1444, about
// 0.298, which lies between "A" (0.289) and "B" (0.316). Names that agree in their first ten
// characters get the same position, and an empty name gets 0.
double LastNameStepEstimator::position(const QString &name)
{
    double value = 0;
    double scale = 1.0 / Base;
    const int n = std::min<int>(int(name.size()), Places);
    for (int i = 0; i < n; ++i) {
        value += rank(name[i]) * scale;
        scale /= Base;
    }
    return value;
}

void LastNameStepEstimator::setLimits(const QString &first, const QString &last)
{
    m_low = position(first);
    m_high = position(last);
}

int LastNameStepEstimator::percent(const QString &name) const
{
    if (m_high <= m_low)
        return 100;   // one name only: every record stands at its end
    const double share = (position(name) - m_low) / (m_high - m_low);
    // With limits "A" and "K", the name "F" has a share of 0.5 and gives 1 + 49 = 50; "K" itself
    // gives 100. The small addend keeps a rounding error from pushing a whole result down by one,
    // and the clamp holds names outside the limits to 1 or 100.
    const int pct = 1 + int(std::floor(share * 99.0 + 1e-9));
    return std::clamp(pct, 1, 100);
}

// ---------------------------------------------------------------- manager

struct ProcessManager::Impl {
    std::unique_ptr<ProcessView> view;
    ViewSetup setup;
    QString filterText;
    bool stepEstimator = false;
    int approximate = 25;
    std::function<void(int)> listener;

    LastNameStepEstimator estimator;
    PeopleRecord record;
    Bindings bindings;
    Expression filter;
    bool hasFilter = false;
    bool viewOpen = false;
    int read = 0;
    int percent = 0;
    QString error;

    // The filter is evaluated without being handed a record, so it depends on these bindings to
    // this one object; records must be read into it, not swapped for another.
    Impl() { bindPeopleRecord(bindings, record); }

    void updatePercent()
    {
        int pct;
        // By count, 7 records of an expected 25 give 28, and anything past 25 stays at 100. The
        // product is formed in 64 bits so a large count cannot overflow, and an expected count of
        // 0 is treated as 1.
        if (stepEstimator)
            pct = estimator.percent(record.lastName);
        else
            pct = int(std::min<qint64>(100, qint64(read) * 100 / std::max(1, approximate)));
        if (pct != percent) {
            percent = pct;
            if (listener)
                listener(pct);
        }
    }
};

ProcessManager::ProcessManager(std::unique_ptr<ProcessView> view) : m_impl(std::make_unique<Impl>())
{
    m_impl->view = std::move(view);
}

ProcessManager::~ProcessManager()
{
    close();
}

void ProcessManager::setKey(PeopleOrder key) { m_impl->setup.key = key; }
void ProcessManager::setOrder(const QString &field) { m_impl->setup.orderField = field; }
void ProcessManager::setRange(const QString &lastName) { m_impl->setup.lastNameRange = lastName; }
void ProcessManager::clearRange() { m_impl->setup.lastNameRange.reset(); }
void ProcessManager::setFilter(const QString &filter) { m_impl->filterText = filter.trimmed(); }
QString ProcessManager::filter() const { return m_impl->filterText; }
void ProcessManager::setStepEstimator(bool on) { m_impl->stepEstimator = on; }
void ProcessManager::setApproximateCount(int records) { m_impl->approximate = records; }
void ProcessManager::setPercentListener(std::function<void(int)> l) { m_impl->listener = std::move(l); }

bool ProcessManager::reset()
{
    Impl &d = *m_impl;
    close();
    d.read = 0;
    d.percent = 0;
    d.error.clear();
    d.hasFilter = !d.filterText.isEmpty();
    if (d.hasFilter) {
        QString why;
        // Compiled before the view is opened, so a bad filter leaves the view closed and next()
        // returns EndOfFile.
        d.filter = Expression::compile(d.filterText, d.bindings, &why);
        if (!d.filter.isValid()) {
            d.error = QStringLiteral("The filter %1 is not valid: %2").arg(d.filterText, why);
            return false;
        }
    }
    if (!d.view->open(d.setup, &d.error))
        return false;
    d.viewOpen = true;
    if (d.stepEstimator) {
        // The limits come from the view, which knows nothing of the filter, so a filtered run may
        // start above 1 percent and end below 100.
        const std::optional<PeopleRecord> first = d.view->first();
        const std::optional<PeopleRecord> last = d.view->last();
        d.estimator.setLimits(first ? first->lastName : QString(), last ? last->lastName : QString());
    }
    return true;
}

FileResult ProcessManager::next()
{
    Impl &d = *m_impl;
    if (!d.viewOpen)
        return FileResult::EndOfFile;
    for (;;) {
        const FileResult r = d.view->next(d.record);
        if (r != FileResult::Ok)
            return r;
        // A rejected record is not counted and does not move the percentage, but it has already
        // overwritten what record() shows.
        if (d.hasFilter && !d.filter.isTrue())
            continue;
        ++d.read;
        d.updatePercent();
        return FileResult::Ok;
    }
}

void ProcessManager::close()
{
    // The flag lets reset() and the destructor call this whether or not a view is open; the
    // counters and the error text stay readable afterwards.
    if (m_impl->viewOpen) {
        m_impl->view->close();
        m_impl->viewOpen = false;
    }
}

const PeopleRecord &ProcessManager::record() const { return m_impl->record; }
int ProcessManager::recordsRead() const { return m_impl->read; }
int ProcessManager::percent() const { return m_impl->percent; }
QString ProcessManager::errorText() const { return m_impl->error; }

} // namespace qm
