/*
 * Binds two procedure names to factories, so that each run of a factory yields a newly allocated
 * report object for its caller.
 */
#include "reports/report_procedures.h"

#include "framework/ui/window/procedures.h"
#include "reports/new_style_report.h"
#include "reports/report_by_last_name.h"

namespace qm {

void registerReportProcedures()
{
    registerProcedure(QString::fromLatin1(ProcedureName::PrintByKeyId), [] { return new NewStyleReport; });
    registerProcedure(QString::fromLatin1(ProcedureName::PrintByLastName), [] { return new ReportByLastName; });
}

} // namespace qm
