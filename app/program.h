#pragma once
// The program body: sets up the program-wide objects in order, runs the
// frame `Main` until it closes, and takes everything down in reverse order.

#include <QString>
#include <functional>

namespace qm {

class DesktopSetting;
class MainWindow;
class MessagePresenter;

struct ProgramSetup {
    // The desktop's drag-full-windows setting (the system's when null).
    DesktopSetting *desktop = nullptr;
    // The message presenter (message boxes when null).
    MessagePresenter *presenter = nullptr;
    // The INI file, without a directory: it lives in the working directory.
    QString iniFile = QStringLiteral("quillmere.INI");
    // Called from the event loop once the frame is open (tests drive it).
    std::function<void(MainWindow &)> frameOpened;
};

// Makes the program's resources (icons, help pages) available. Called by
// runProgram(); tests that build windows without it call it themselves.
void initProgramResources();

// Registers every procedure the frame's menu starts.
void registerProcedures();

// Runs the ten steps of the program body; returns the exit status. Needs a
// QApplication.
int runProgram(const ProgramSetup &setup = {});

} // namespace qm
