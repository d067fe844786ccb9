// The save-file dialog of the writer.
//
// CreateXLSFile with an empty name asks the host program for the name of the
// sheet. The writer never shows a window itself: a host that has a user
// interface installs a hook, and without one an empty name behaves as a
// cancelled dialog (CreateXLSFile returns -1). The hook belongs to the loaded
// copy of the writer it is installed in: the program's own copy and the
// Tabulon library each keep their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tabulon_api.h"

namespace tabulon {

// What the writer asks of the dialog.
struct SaveDialogRequest {
    std::string title;          // "Save As"
    std::string filter;         // "Excel Xls | *.xls": shown text, a bar, the pattern
    std::string filterText;     // "Excel Xls", the text before the bar
    std::string filterPattern;  // "*.xls", the pattern after the bar
    std::string startName;      // the previous output file name, or empty
    bool confirmOverwrite = true;  // ask before an existing file is replaced
    // The dialog leaves the process's current directory as it found it.
    // Further types offered after the first, each "text | pattern" ("Excel
    // Xlsx | *.xlsx"). CreateXLSFile offers none; a host that writes more
    // kinds of file asks with them through askSaveDialog.
    std::vector<std::string> moreFilters;
};

// Returns the full name the user chose (used whole, never cut), or
// std::nullopt when the user cancelled.
using SaveDialogHook = std::function<std::optional<std::string>(const SaveDialogRequest &)>;

// Installs the hook of this copy of the writer; an empty function removes it.
TABULON_API void setSaveDialogHook(SaveDialogHook hook);

// True when a hook is installed in this copy of the writer.
TABULON_API bool hasSaveDialogHook();

// The request CreateXLSFile makes when it is given no name: "Save As", the
// one filter "Excel Xls | *.xls", starting from the last output file name.
TABULON_API SaveDialogRequest sheetSaveRequest();

// Asks this copy's hook as CreateXLSFile does and gives the name the writer
// would use: the whole name (never cut), with ".xls" appended when it has
// no "." anywhere. std::nullopt when the user cancelled or no hook is installed.
TABULON_API std::optional<std::string> askSaveDialog(const SaveDialogRequest &request);

} // namespace tabulon
