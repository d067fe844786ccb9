#pragma once
// The one printer of the program. "Print Setup ..." sets it up and the
// reports print on it (and preview with its page settings).

#include <functional>

class QPrinter;
class QWidget;

namespace qm::ProgramPrinter {

// The program-wide printer (created on first use, on the GUI thread).
QPrinter &printer();

// Opens the printer set-up dialog on the program's printer. Returns true
// when the user accepted it.
bool setup(QWidget *parent);

// Replaces the set-up dialog (tests: no person to answer it). Null restores
// the real dialog.
using SetupDialog = std::function<bool(QPrinter &printer, QWidget *parent)>;
void setSetupDialog(SetupDialog dialog);

} // namespace qm::ProgramPrinter
