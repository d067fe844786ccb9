#pragma once
#include <QStringList>
namespace qm {
// Registers ExcelExportWindow with the frame.
void registerExportProcedures();
// The command-line export (`quillmere --export FILE.xls ...`); `args` are
// the program's arguments after its name. Returns the exit status.
int runExportCommandLine(const QStringList &args);
}
