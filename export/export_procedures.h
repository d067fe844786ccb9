#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {
namespace ProcedureName {
inline constexpr const char *ExcelExport = "ExcelExportWindow";
inline constexpr const char *FilterWizard = "VXExFilterWiz";
}

// Registers ExcelExportWindow with the frame.
void registerExportProcedures();

// What `quillmere --export FILE.xls ...` asks for, as the command line
// gives it (the names are checked by the export).
struct ExportRequest {
    QString sheetFile;                        // used as given
    std::optional<QStringList> fields;        // all four when not given
    QString order = QStringLiteral("record");
    QList<QPair<QString, QString>> filters;   // field, text after the first "="
};

// The command-line export. Returns the exit status: 0 when both files hold
// every record, 1 when the export failed or is incomplete, 2 for names that
// are not fields or orders.
//
// It opens no window and needs no QApplication: call it before creating one
// (then it also runs where no display is). It creates a QCoreApplication of
// its own when none exists, and uses an existing application as it is.
int runExportCommandLine(const ExportRequest &request);
}
