/*
 * Pairs the export window's procedure name with a factory that makes a new, parentless window.
 */
#include "export/export_procedures.h"

#include "export/export_window.h"
#include "framework/ui/window/procedures.h"

namespace qm {

void registerExportProcedures()
{
    registerProcedure(QString::fromLatin1(ProcedureName::ExcelExport),
                      [] { return new ExcelExportWindow; });
}

} // namespace qm
