#include "export/export_procedures.h"
namespace qm {
void registerExportProcedures() {}
int runExportCommandLine(const QStringList &) { return 2; }
}
