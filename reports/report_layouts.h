#pragma once
// The report layouts of the two report procedures, in thousandths of an
// inch. Fields read the record (and counters) they are bound to when a band
// is printed, so the values must outlive the layout.

#include "people/people.h"
#include "framework/ui/report/report_engine.h"

#include <cstdint>

namespace qm {

// PrintPEO:KeyLastName's REPORT: titled, ruled four-column table.
ReportLayout lastNameReport(const PeopleRecord &record);

// PrintPEO:KeyId's REPORT ("Normal"): the same table under its own title.
ReportLayout newStyleReport(const PeopleRecord &record);
// REPORT1 ("2 Pass"): no header or footer; the first column reads the
// running number, "Of" and the total.
ReportLayout twoPassReport(const PeopleRecord &record, const std::int32_t &recordsPrinted,
                           const std::int32_t &totalRecordsPrinted);
// REPORT2 ("2-up"): first and last names in half-width bands, two per row.
ReportLayout twoUpReport(const PeopleRecord &record);

} // namespace qm
