#pragma once
// The program's command line: one parser for every option, read before any
// window or display is needed.
//
//   quillmere [FOLDER]               starts the program's windows, on the
//                                    people file and settings of FOLDER
//                                    (created when missing)
//   quillmere --help | --version     prints and ends (status 0)
//   quillmere --export FILE.xls ...  the export without a window
//   quillmere --copy-people FROM TO  copies the people table between stores
//   --database NAME                  the store: a PostgreSQL connection
//                                    string or URI, or a SQLite file
//                                    (QUILLMERE_DATABASE when not given)
//
// Exit statuses of the command line (also documented in the README):
//   0  done: the help or version was printed, or both export files hold
//      every exported person
//   1  the export failed or is incomplete (also after a fatal file error)
//   2  bad arguments: nothing was read or written
// The program with windows ends with 0, or with 3 after a fatal message.

#include "export/export_procedures.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

struct ProgramArguments {
    enum class Action {
        StartProgram,   // no option that ends the program: open the frame
        ShowHelp,
        ShowVersion,
        Export,
        CopyPeople,
        Refuse          // bad arguments; `error` says what is wrong
    };
    Action action = Action::StartProgram;
    QString error;
    ExportRequest exportRequest;   // for Export
    // The people store for the program and the export: --database, else
    // the environment's QUILLMERE_DATABASE; empty for PEOPLE.sqlite.
    QString database;
    // For CopyPeople: FROM and TO as --database takes them.
    QString copyFrom;
    QString copyTo;
    bool replace = false;
    // For StartProgram: the folder that holds the people file, the settings
    // and the text export; empty for the current directory.
    QString folder;
};

// Reads the arguments that follow the program's name. Needs no application
// object.
ProgramArguments parseProgramArguments(const QStringList &args);

// Runs what needs no window: the help, the version, the export, the copy,
// or the refusal of bad arguments (one line on standard error, then the
// usage line). Gives the exit status; nullopt when the program's windows are
// to start. First points the people file at the chosen store.
std::optional<int> runWithoutWindow(const ProgramArguments &arguments);

// Makes `folder` (with its parents) when it is missing and makes it the
// working directory; what went wrong otherwise, empty when it worked.
QString enterFolder(const QString &folder);

// The help text `--help` prints.
QString helpText();

} // namespace qm
