#include "app/program.h"
#include "export/export_procedures.h"
#include "framework/ui/window/save_dialog_hook.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // The command-line export opens no window and needs no display: it
    // sets up its own core application.
    if (args.contains(QStringLiteral("--export")))
        return qm::runExportCommandLine(args);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    qm::installSaveDialogHook();
    qm::registerProcedures();
    return qm::runProgram();
}
