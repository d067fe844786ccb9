#pragma once
// The save-file dialog that the program installs in its copy of the writer:
// a QFileDialog with the writer's title, filter and starting name, in save
// mode, asking before an existing file is replaced. The process's current
// directory is the same afterwards.

#include "writer/save_dialog.h"

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;

namespace qm {

// Installs the dialog in the writer (tabulon::setSaveDialogHook).
void installSaveDialogHook();

// Shows the dialog for one request; the chosen name or nullopt on cancel.
std::optional<std::string> runSaveDialog(const tabulon::SaveDialogRequest &request);

// Configures a dialog from a request (the writer's filter "Excel Xls | *.xls"
// becomes the name filter "Excel Xls (*.xls)", and the request's further
// types follow it). A name typed without a period under a further type gets
// that type's extension; under the first, the writer adds ".xls".
void configureSaveDialog(QFileDialog &dialog, const tabulon::SaveDialogRequest &request);

// Lets a test answer the dialog: called with the configured dialog instead
// of exec(); returns true for "Save" (with the file selected) or false for
// "Cancel". Null restores exec().
using SaveDialogRunner = std::function<bool(QFileDialog &dialog)>;
void setSaveDialogRunner(SaveDialogRunner runner);

} // namespace qm
