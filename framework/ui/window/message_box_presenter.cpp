/*
 * Turns a message kind into a QMessageBox and the pressed button back into an Answer. The static
 * functions are plain mappings from the kind to icon, buttons, default and escape button;
 * present() combines them, after moving to the GUI thread if needed, and translates the outcome
 * with answerFor().
 */
#include "framework/ui/window/message_box_presenter.h"

#include <QApplication>
#include <QThread>

namespace qm {

QMessageBox::StandardButtons MessageBoxPresenter::buttons(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Question:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageKind::QuestionWithCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageKind::Notice:
    case MessageKind::NoticeWithoutIcon:
    case MessageKind::Fatal:
        break;
    }
    // The kinds that break out of the switch get OK alone, and so would a kind added later without
    // its own case.
    return QMessageBox::Ok;
}

QMessageBox::StandardButton MessageBoxPresenter::defaultButton(MessageKind kind)
{
    return kind == MessageKind::Question || kind == MessageKind::QuestionWithCancel
               ? QMessageBox::Yes
               : QMessageBox::Ok;
}

QMessageBox::Icon MessageBoxPresenter::icon(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Notice:
        return QMessageBox::Information;
    case MessageKind::NoticeWithoutIcon:
        return QMessageBox::NoIcon;
    case MessageKind::Question:
    case MessageKind::QuestionWithCancel:
        return QMessageBox::Question;
    case MessageKind::Fatal:
        break;
    }
    return QMessageBox::Critical;
}

QMessageBox::StandardButton MessageBoxPresenter::escapeButton(MessageKind kind)
{
    // Escape and the close box give the least committing answer.
    switch (kind) {
    case MessageKind::Question:
        return QMessageBox::No;
    case MessageKind::QuestionWithCancel:
        return QMessageBox::Cancel;
    case MessageKind::Notice:
    case MessageKind::NoticeWithoutIcon:
    case MessageKind::Fatal:
        break;
    }
    return QMessageBox::Ok;
}

// A button outside the four cases is replaced by the kind's escape button and mapped again. The
// recursion ends after one step, because escapeButton() returns only No, Cancel or OK.
Answer MessageBoxPresenter::answerFor(QMessageBox::StandardButton button, MessageKind kind)
{
    switch (button) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Ok:
        return Answer::Ok;
    default:
        // Closed with Escape or the close box.
        return answerFor(escapeButton(kind), kind);
    }
}

Answer MessageBoxPresenter::present(const QString &title, const QString &text, MessageKind kind)
{
    // Message boxes live on the GUI thread only; a worker thread's message
    // is shown there while the worker waits for the answer.
    if (QThread::currentThread() != qApp->thread()) {
        Answer answer = Answer::Ok;
        // The lambda may capture locals by reference because this call returns only after it has
        // run. The GUI thread must not be waiting for the worker at that moment, or both stop for
        // good.
        QMetaObject::invokeMethod(
            qApp, [&] { answer = present(title, text, kind); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    QMessageBox box(icon(kind), title, text, buttons(kind), QApplication::activeWindow());
    // The default and escape buttons must be among those from buttons(): a Question has Yes and
    // No, with Yes as default and No for Escape.
    box.setDefaultButton(defaultButton(kind));
    box.setEscapeButton(escapeButton(kind));
    return answerFor(QMessageBox::StandardButton(box.exec()), kind);
}

} // namespace qm
