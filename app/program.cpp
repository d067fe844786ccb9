#include "app/program.h"

#include "app/browse_procedure.h"
#include "app/main_window.h"
#include "app/start_trace.h"
#include "people/people.h"
#include "export/export_procedures.h"
#include "framework/core/desktop_setting.h"
#include "framework/core/error_manager.h"
#include "framework/core/file_manager.h"
#include "framework/core/global_codes.h"
#include "framework/core/ini_manager.h"
#include "framework/ui/window/busy_waiter.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/message_box_presenter.h"
#include "framework/ui/window/save_dialog_hook.h"
#include "reports/report_procedures.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>

static void initResourcesOutsideNamespace()
{
    Q_INIT_RESOURCE(quillmere);
}

namespace qm {

void initProgramResources()
{
    static bool done = false;
    if (!done) {
        initResourcesOutsideNamespace();
        done = true;
    }
}

void registerProcedures()
{
    registerReportProcedures();
    registerExportProcedures();
    registerBrowseProcedure();
}

namespace {
// Runs `Main` until the frame has closed.
void runFrame(const ProgramSetup &setup)
{
    MainWindow frame;
    start_trace::mark("frame made");
    QEventLoop loop;
    QObject::connect(&frame, &MainWindow::frameClosed, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    frame.show();
    start_trace::mark("frame shown");
    if (setup.frameOpened) {
        QPointer<MainWindow> guard(&frame);
        QMetaObject::invokeMethod(
            &frame, [guard, &setup] { if (guard) setup.frameOpened(*guard); },
            Qt::QueuedConnection);
    }
    loop.exec();
    // Children still open when the event loop was left (the application
    // quit) close here, through their own close handling.
    frame.close();
}
} // namespace

int runProgram(const ProgramSetup &setup)
{
    initProgramResources();
    QApplication::setFont(DialogUnits::windowFont());

    // 1. The error manager, with its presenter.
    MessageBoxPresenter boxes;
    ErrorManager &errors = ErrorManager::instance();
    errors.setPresenter(setup.presenter ? setup.presenter : &boxes);
    GlobalCodes::reset();

    // Waits for another station's lock keep the event loop running, with
    // the busy pointer on the waiting window.
    BusyWaiterInstall lockWaits;

    // 2. The people data layer. The event loop runs, so the key check of
    //    the first open need not hold up the first window.
    PeopleFile &people = PeopleFile::shared();
    people.buffer().clear();
    people.fileManager().setKeyCheck(KeyCheck::InTheBackground);

    // 3. The INI manager; it reads its section index at once.
    IniManager::start(setup.iniFile);

    // 4. Drag-full-windows off for the run (and back on through the fatal
    //    exit path too).
    std::unique_ptr<DesktopSetting> systemSetting;
    DesktopSetting *desktop = setup.desktop;
    if (!desktop) {
        systemSetting = systemDesktopSetting();
        desktop = systemSetting.get();
    }
    DragFullWindowsGuard dragFullWindows(*desktop);
    start_trace::mark("program objects");

    // 5. Main.
    runFrame(setup);

    // 6. The INI manager's update call.
    if (IniManager *ini = IniManager::instance())
        ini->update();

    // 7. The desktop setting as it was.
    dragFullWindows.restore();

    // 8. Stop the INI manager (it writes its section index back).
    IniManager::stop();

    // 9. Take the people data layer down: whatever a window left open.
    while (people.useCount() > 0)
        people.close();
    people.fileManager().setKeyCheck(KeyCheck::InTheOpen);

    // 10. Stop the error manager.
    errors.setPresenter(nullptr);
    return 0;
}

} // namespace qm
