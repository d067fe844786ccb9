#pragma once
// The names of the program's procedures: the frame and the browse here, the
// reports and the export with their modules. The menu starts procedures by
// these names and the error manager is told them.

#include "export/export_procedures.h"
#include "reports/report_procedures.h"

namespace qm::ProcedureName {
inline constexpr const char *Main = "Main";
inline constexpr const char *BrowsePeople = "Browsepeople";
}
