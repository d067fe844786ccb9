#include "app/program.h"
#include "export/export_procedures.h"
#include "framework/ui/save_dialog_hook.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // The command-line export runs without any window.
    if (args.contains(QStringLiteral("--export"))) {
        QApplication app(argc, argv);
        return qm::runExportCommandLine(args);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    qm::installSaveDialogHook();
    qm::registerProcedures();
    return qm::runProgram();
}
