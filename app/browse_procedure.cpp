/*
 * Registers a factory under the browse's procedure name; each call of the factory makes a new
 * window.
 */
#include "app/browse_procedure.h"

#include "app/browse_window.h"
#include "app/procedure_names.h"
#include "framework/ui/window/procedures.h"

namespace qm {

void registerBrowseProcedure()
{
    registerProcedure(QString::fromLatin1(ProcedureName::BrowsePeople),
                      [] { return static_cast<ProcedureWindow *>(new BrowsePeopleWindow); });
}

} // namespace qm
