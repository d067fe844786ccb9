#pragma once
// Cut, Copy and Paste of the frame's Edit menu, acting on the widget that
// has the keyboard focus.

class QWidget;

namespace qm {

enum class EditCommand { Cut, Copy, Paste };

// Performs the command on `widget` (the focus widget when null). Text
// editors cut, copy and paste their selection; a list copies the text of
// its current cell. Returns false when the widget offers nothing for it.
bool performEdit(EditCommand command, QWidget *widget = nullptr);

} // namespace qm
