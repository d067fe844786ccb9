// How fast the export's per-record work of the core runs: compiled filters
// evaluated over a million records, and the pictures that format each cell.

#include "framework/core/expression.h"
#include "framework/core/picture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Both the length of the record list and the item count per iteration given to SetItemsProcessed,
// so the items per second of each benchmark stay a per-record rate if it changes.
constexpr int kRecords = 1'000'000;

struct Record {
    std::int32_t id = 0;
    QString firstName, lastName, gender;
};

// Built on the first call and shared afterwards. Callers fetch it before their timed loop, so that
// building a million records is not measured.
const std::vector<Record> &records()
{
    static const std::vector<Record> all = [] {
        const QString last[] = {QStringLiteral("Smith"), QStringLiteral("Jones"), QStringLiteral("Brown"),
                                QStringLiteral("O'Hara"), QStringLiteral("Miller")};
        std::vector<Record> out(kRecords);
        // Ids start at 1 and the other fields cycle: i = 6 gives id 7, Name6, Jones, M. Even ids
        // are therefore F, and every fifth record is a Smith.
        for (int i = 0; i < kRecords; ++i)
            out[i] = {i + 1, QStringLiteral("Name%1").arg(i % 977), last[i % 5], i % 2 ? QStringLiteral("F") : QStringLiteral("M")};
        return out;
    }();
    return all;
}

// The export's loop: the record buffer is read, then the filter evaluated.
void filterOverRecords(benchmark::State &state, const char *filter)
{
    Record buffer;
    // The bindings take the addresses of the buffer's fields, so the loop must write into this
    // same buffer for the filter to see each record.
    qm::Bindings b;
    b.bind(QStringLiteral("PEO:Id"), &buffer.id);
    b.bind(QStringLiteral("PEO:FirstName"), &buffer.firstName);
    b.bind(QStringLiteral("PEO:LastName"), &buffer.lastName);
    b.bind(QStringLiteral("PEO:Gender"), &buffer.gender);
    const qm::Expression e = qm::Expression::compile(QString::fromLatin1(filter), b);
    if (!e.isValid()) {
        state.SkipWithError("filter does not compile");
        return;
    }
    const std::vector<Record> &all = records();
    std::int64_t passed = 0;
    for (auto _ : state) {
        for (const Record &r : all) {
            // The first name is not copied, as none of the three filters reads it; one that does
            // needs it copied here too.
            buffer.id = r.id;
            buffer.lastName = r.lastName;
            buffer.gender = r.gender;
            passed += e.isTrue();
        }
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Passes 8 records of the million, ids 3 to 10.
void idRange(benchmark::State &s) { filterOverRecords(s, "PEO:Id >= 3 AND PEO:Id <= 10"); }
void lastNameEquals(benchmark::State &s) { filterOverRecords(s, "PEO:LastName = 'Smith'"); }
void genderAndRange(benchmark::State &s) { filterOverRecords(s, "PEO:Gender = 'F' AND PEO:Id >= DEFORMAT('3',@S10)"); }

// The export asks for the result text ("1" passes).
void idRangeAsText(benchmark::State &state)
{
    // Only the id is bound and no strings are copied, so the difference from idRange is not the
    // text result alone.
    std::int32_t id = 0;
    qm::Bindings b;
    b.bind(QStringLiteral("PEO:Id"), &id);
    const qm::Expression e = qm::Expression::compile(QStringLiteral("PEO:Id >= 3 AND PEO:Id <= 10"), b);
    std::int64_t passed = 0;
    for (auto _ : state) {
        for (int i = 1; i <= kRecords; ++i) {
            id = i;
            passed += e.evaluate() == QLatin1String("1");
        }
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void formatCell(benchmark::State &state)
{
    // Built once outside the timed loop, which leaves only format() and the size of its result to
    // be measured.
    const qm::Picture picture(QStringLiteral("@S10"));
    std::int64_t chars = 0;
    for (auto _ : state) {
        for (int i = 1; i <= kRecords; ++i)
            chars += picture.format(i).size();
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(idRange)->Unit(benchmark::kMillisecond);
BENCHMARK(idRangeAsText)->Unit(benchmark::kMillisecond);
BENCHMARK(lastNameEquals)->Unit(benchmark::kMillisecond);
BENCHMARK(genderAndRange)->Unit(benchmark::kMillisecond);
BENCHMARK(formatCell)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
