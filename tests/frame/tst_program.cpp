// The program body: start-up and shutdown order around the frame, the
// desktop setting (restored after a normal end and after a fatal one), and
// the INI file after a normal exit.

#include "app/frame_commands.h"
#include "app/main_window.h"
#include "people/people.h"
#include "app/program.h"
#include "framework/core/desktop_setting.h"
#include "framework/core/error_manager.h"
#include "framework/core/file_manager.h"
#include "framework/core/global_codes.h"
#include "framework/core/ini_manager.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/window/procedures.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace qm;

namespace {
// Runs runProgram() inside the test process, with a fake desktop setting and a scripted presenter
// handed in through ProgramSetup. The frameOpened callback runs while the frame is open: it
// samples global state into locals, then ends the run by triggering Exit or closing the frame. The
// checks after runProgram() compare those samples with what is left behind. FakeDesktop logs each
// write together with the state of the program at that moment, which turns the start-up and
// shutdown order into plain lists. The managers are process-wide singletons, so init() resets them
// before a test, and cleanup() leaves the temporary folder again.
class FakeDesktop : public DesktopSetting {
public:
    explicit FakeDesktop(int value) : value(value) {}
    int dragFullWindows() const override { return value; }
    // Each call appends one entry to all three lists, so index i describes the same write in sets,
    // iniRunning and frameOpenAtSet. Keep the appends paired, because the order check walks the
    // lists with one index.
    bool setDragFullWindows(int v) override
    {
        sets.append(v);
        value = v;
        // Where in the program body the change happens.
        iniRunning.append(IniManager::instance() != nullptr);
        // The fake has no pointer to the frame, so it scans the top-level widgets. A MainWindow
        // that exists but is not shown yet, or is already closed, counts as not open.
        bool frameOpen = false;
        for (QWidget *w : QApplication::topLevelWidgets())
            frameOpen = frameOpen || (qobject_cast<MainWindow *>(w) && w->isVisible());
        frameOpenAtSet.append(frameOpen);
        return true;
    }
    int value;
    QList<int> sets;
    QList<bool> iniRunning;
    QList<bool> frameOpenAtSet;
};

// What the program looked like while the frame ran.
struct WhileRunning {
    // No data row expects -1, so a callback that never ran fails the comparison.
    int dragFullWindows = -1;
    bool iniRunning = false;
    QString procedure;
    bool presenterInstalled = false;
    bool frameVisible = false;
};
} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row. The folder change matters
    // because the program writes its INI file to the current folder.
    void init()
    {
        ErrorManager::instance().reset();
        clearProcedures();
        m_cwd = QDir::currentPath();
        m_dir.reset(new QTemporaryDir);
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    void cleanup()
    {
        // Leave the folder before deleting it, since some platforms refuse to remove the current
        // directory of a process.
        QDir::setCurrent(m_cwd);
        m_dir.reset();
    }

    // Starting from 1, the program writes 0 and then 1. Starting from 0, the list must stay empty,
    // so even a redundant write of 0 fails.
    void normalRunSwitchesTheSettingOffAndBack_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("during");
        QTest::addColumn<QList<int>>("sets");
        QTest::newRow("on: off while running, on after Exit") << 1 << 0 << QList<int>{0, 1};
        QTest::newRow("off: never touched") << 0 << 0 << QList<int>{};
    }

    void normalRunSwitchesTheSettingOffAndBack()
    {
        QFETCH(int, initial);
        QFETCH(int, during);
        QFETCH(QList<int>, sets);
        FakeDesktop desktop(initial);
        ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
        WhileRunning seen;
        ProgramSetup setup;
        setup.desktop = &desktop;
        setup.presenter = &messages;
        // The samples are taken before Exit is triggered, because the trigger starts the shutdown
        // that the later checks are about.
        setup.frameOpened = [&](MainWindow &frame) {
            seen.dragFullWindows = desktop.value;
            seen.iniRunning = IniManager::instance() != nullptr;
            seen.procedure = ErrorManager::instance().procedure();
            seen.presenterInstalled = ErrorManager::instance().presenter() == &messages;
            seen.frameVisible = frame.isVisible();
            frame.command(FrameCommand::Exit)->trigger();
        };
        QCOMPARE(runProgram(setup), 0);

        QCOMPARE(seen.dragFullWindows, during);
        QVERIFY(seen.iniRunning);
        QCOMPARE(seen.procedure, QStringLiteral("Main"));
        QVERIFY(seen.presenterInstalled);
        QVERIFY(seen.frameVisible);
        // Taken down in reverse order.
        QCOMPARE(desktop.value, initial);
        QCOMPARE(desktop.sets, sets);
        // Switched off after the INI manager started and before the frame
        // opened; back on after the frame closed and before the INI manager
        // stopped.
        for (int i = 0; i < desktop.sets.size(); ++i) {
            QVERIFY(desktop.iniRunning.at(i));
            QVERIFY(!desktop.frameOpenAtSet.at(i));
        }
        QCOMPARE(IniManager::instance(), nullptr);
        // The presenter is a local of this test, so a pointer left in the singleton would dangle
        // once the test returns.
        QCOMPARE(ErrorManager::instance().presenter(), nullptr);
        QCOMPARE(ErrorManager::instance().procedure(), QString());
        QVERIFY(messages.messages().isEmpty());
    }

    void fatalEndRestoresTheSetting()
    {
        FakeDesktop desktop(1);
        ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
        int valueAtTheFatalEnd = -1;
        ProgramSetup setup;
        setup.desktop = &desktop;
        setup.presenter = &messages;
        setup.frameOpened = [&](MainWindow &frame) {
            QCOMPARE(desktop.value, 0);
            // A fatal message from the data layer ends the program.
            MessageArgs args;
            args.errorText = QStringLiteral("disk gone");
            // In Record mode the call returns instead of ending the process. The next line can
            // therefore see that the setting was restored during the fatal end itself, not later
            // when runProgram() unwinds.
            ErrorManager::instance().throwMessage(Msg::FileAccessError, args);
            valueAtTheFatalEnd = desktop.value;
            // The recorded fatal end leaves the frame open, so it is closed by hand to let
            // runProgram() return.
            frame.close();
        };
        runProgram(setup);
        QCOMPARE(messages.fatalEnds(), 1);
        QCOMPARE(messages.last().kind, MessageKind::Fatal);
        QVERIFY(messages.last().text.endsWith(QStringLiteral("  Press OK to end this application")));
        QCOMPARE(valueAtTheFatalEnd, 1);
        // Restored once, not again at the end.
        QCOMPARE(desktop.sets, (QList<int>{0, 1}));
    }

    void iniFileIsCreatedWithItsIndexAfterANormalExit()
    {
        // Proves that the file found later was made by this run.
        QVERIFY(!QFile::exists(QStringLiteral("quillmere.INI")));
        FakeDesktop desktop(0);
        ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
        ProgramSetup setup;
        setup.desktop = &desktop;
        setup.presenter = &messages;
        setup.frameOpened = [](MainWindow &frame) { frame.command(FrameCommand::Exit)->trigger(); };
        QCOMPARE(runProgram(setup), 0);

        const QString ini = m_dir->filePath(QStringLiteral("quillmere.INI"));
        QVERIFY(QFile::exists(ini));
        QSettings settings(ini, QSettings::IniFormat);
        QVERIFY(settings.childGroups().contains(QStringLiteral("__Dont_Touch_Me__")));
        // Values read from an INI file come back as text, hence the comparison with a string.
        QCOMPARE(settings.value(QStringLiteral("__Dont_Touch_Me__/Sectors")).toString(), QStringLiteral("0"));
        QVERIFY(messages.messages().isEmpty());
    }

    // On Windows the body is empty and the test passes without checking anything. Elsewhere
    // setup.desktop stays unset, unlike in the other runs.
    void aDesktopWithoutTheSettingIsLeftAlone()
    {
#ifndef _WIN32
        // Here the setting does not exist: it reads off and is never written.
        const auto system = systemDesktopSetting();
        QCOMPARE(system->dragFullWindows(), 0);
        ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
        ProgramSetup setup;
        setup.presenter = &messages;
        setup.frameOpened = [](MainWindow &frame) { frame.command(FrameCommand::Exit)->trigger(); };
        QCOMPARE(runProgram(setup), 0);
        QCOMPARE(system->dragFullWindows(), 0);
#endif
    }

    void theKeyCheckRunsBesideTheFrameOnly()
    {
        // While the frame runs, a first open must not wait for the full key
        // check; outside the program (tests, the command line) it waits.
        FakeDesktop desktop(0);
        ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
        ProgramSetup setup;
        setup.desktop = &desktop;
        setup.presenter = &messages;
        // Starts as the opposite of the expected value, so the test fails if the callback never
        // runs.
        KeyCheck whileRunning = KeyCheck::InTheOpen;
        setup.frameOpened = [&](MainWindow &frame) {
            whileRunning = PeopleFile::shared().fileManager().keyCheck();
            frame.command(FrameCommand::Exit)->trigger();
        };
        QCOMPARE(runProgram(setup), 0);
        QCOMPARE(whileRunning, KeyCheck::InTheBackground);
        // The shared people file outlives the run, so its mode must be back to waiting for
        // whatever uses it next.
        QCOMPARE(PeopleFile::shared().fileManager().keyCheck(), KeyCheck::InTheOpen);
    }

    // init() has emptied the registry, so the names found here come from this call to
    // registerProcedures().
    void theRealProceduresAreRegistered()
    {
        registerProcedures();
        for (const char *name : {"Browsepeople", "PrintPEO:KeyId", "PrintPEO:KeyLastName", "ExcelExportWindow"})
            QVERIFY2(isProcedureRegistered(QString::fromLatin1(name)), name);
    }

private:
    QString m_cwd;
    // Held by pointer so that each test gets a new folder; resetting it deletes the old one from
    // disk.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(ProgramTest)
#include "tst_program.moc"
