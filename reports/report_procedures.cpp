#include "reports/report_procedures.h"
namespace qm {
void registerReportProcedures() {}
}
