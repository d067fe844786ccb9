#pragma once
// The program's message presenter: a QMessageBox per message, modal to the
// active window. Notices and fatal messages have OK; questions Yes and No
// (and Cancel where asked), with Yes the default.

#include "framework/core/error_manager.h"

#include <QMessageBox>

namespace qm {

class MessageBoxPresenter : public MessagePresenter {
public:
    Answer present(const QString &title, const QString &text, MessageKind kind) override;

    // The buttons, default button and icon of a kind (what present() shows).
    static QMessageBox::StandardButtons buttons(MessageKind kind);
    static QMessageBox::StandardButton defaultButton(MessageKind kind);
    static QMessageBox::Icon icon(MessageKind kind);
    // The button Escape and the close box stand for.
    static QMessageBox::StandardButton escapeButton(MessageKind kind);
    // The answer a pressed button stands for.
    static Answer answerFor(QMessageBox::StandardButton button, MessageKind kind);
};

} // namespace qm
