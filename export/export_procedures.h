#pragma once
#include <QStringList>
namespace qm {
// Registers ExcelExportWindow with the frame.
void registerExportProcedures();
// The command-line export (`quillmere --export FILE.xls ...`); `args` are
// the program's arguments after its name. Returns the exit status: 0 when
// both files hold every record, 1 when the export failed or is incomplete,
// 2 for bad arguments.
//
// It opens no window and needs no QApplication: call it before creating one
// (then it also runs where no display is). It creates a QCoreApplication of
// its own when none exists, and uses an existing application as it is.
int runExportCommandLine(const QStringList &args);
}
