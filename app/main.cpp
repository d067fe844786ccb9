#include "app/command_line.h"
#include "app/program.h"
#include "app/start_trace.h"
#include "framework/ui/window/save_dialog_hook.h"

#include <QApplication>
#include <QStringList>

#ifdef QM_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <thread>
#endif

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

#ifdef QM_HAVE_FONTCONFIG
    // Fontconfig reads its configuration (some ninety files, 4-5 ms) when Qt
    // first measures a text, in the frame's constructor. Read on a thread of
    // its own while Qt connects to the display, it is ready by then.
    std::thread fonts([] { FcInit(); });
    QApplication app(argc, argv);
    fonts.join();
#else
    QApplication app(argc, argv);
#endif
    qm::start_trace::watchApplication();
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    qm::installSaveDialogHook();
    qm::registerProcedures();
    return qm::runProgram();
}
