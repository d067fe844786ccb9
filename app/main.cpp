#include "app/command_line.h"
#include "app/program.h"
#include "app/start_trace.h"
#include "framework/ui/window/save_dialog_hook.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    qm::start_trace::begin();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // The help, the version and the command-line export open no window and
    // need no display: they run before any application object exists.
    const qm::ProgramArguments arguments = qm::parseProgramArguments(args);
    if (const std::optional<int> status = qm::runWithoutWindow(arguments))
        return *status;

    QApplication app(argc, argv);
    qm::start_trace::watchApplication();
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    qm::installSaveDialogHook();
    qm::registerProcedures();
    return qm::runProgram();
}
