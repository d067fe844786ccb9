#include "framework/ui/window/save_dialog_hook.h"

#include "framework/core/error_manager.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

namespace qm {

namespace {
SaveDialogRunner &runner()
{
    static SaveDialogRunner r;
    return r;
}

// The name the writer will create: it appends ".xls" to a name that has no
// period anywhere.
QString nameTheWriterUses(const QString &chosen)
{
    if (chosen.contains(QLatin1Char('.')))
        return chosen;
    QString name = chosen;
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name + QStringLiteral(".xls");
}

// The dialog confirms replacing the name as typed; when the writer adds
// ".xls", the file it replaces is another one, so ask about that one too.
bool confirmAppendedName(const QString &chosen)
{
    const QString used = nameTheWriterUses(chosen);
    if (used == chosen || !QFileInfo::exists(used))
        return true;
    MessagePresenter *presenter = ErrorManager::instance().presenter();
    if (!presenter)
        return true;
    const QString text = QDir::toNativeSeparators(used) +
                         QStringLiteral(" already exists.\nDo you want to replace it?");
    return presenter->present(QStringLiteral("Save As"), text, MessageKind::Question) ==
           Answer::Yes;
}
} // namespace

void configureSaveDialog(QFileDialog &dialog, const tabulon::SaveDialogRequest &request)
{
    dialog.setWindowTitle(QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);

    QString text = QString::fromStdString(request.filterText).trimmed();
    QString pattern = QString::fromStdString(request.filterPattern).trimmed();
    if (text.isEmpty() && pattern.isEmpty()) {
        const QString whole = QString::fromStdString(request.filter);
        const qsizetype bar = whole.indexOf(QLatin1Char('|'));
        text = whole.left(bar).trimmed();
        pattern = bar < 0 ? QString() : whole.mid(bar + 1).trimmed();
    }
    if (!pattern.isEmpty())
        dialog.setNameFilter(text.isEmpty() ? pattern : text + QStringLiteral(" (") + pattern + QLatin1Char(')'));

    const QString start = QString::fromStdString(request.startName).trimmed();
    if (start.isEmpty()) {
        dialog.setDirectory(QDir::current());
    } else {
        const QFileInfo info(start);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
}

std::optional<std::string> runSaveDialog(const tabulon::SaveDialogRequest &request)
{
    // The writer may ask from an export's worker thread; dialogs belong to
    // the GUI thread.
    if (qApp && QThread::currentThread() != qApp->thread()) {
        std::optional<std::string> chosen;
        QMetaObject::invokeMethod(
            qApp, [&] { chosen = runSaveDialog(request); }, Qt::BlockingQueuedConnection);
        return chosen;
    }

    const QString cwd = QDir::currentPath();
    QFileDialog dialog(QApplication::activeWindow());
    configureSaveDialog(dialog, request);
    std::optional<std::string> chosen;
    for (;;) {
        const bool accepted = runner() ? runner()(dialog) : dialog.exec() == QDialog::Accepted;
        if (!accepted || dialog.selectedFiles().isEmpty())
            break;
        const QString name = QDir::toNativeSeparators(dialog.selectedFiles().first());
        if (request.confirmOverwrite && !confirmAppendedName(name)) {
            if (runner())
                break;   // a scripted dialog cannot be asked again
            continue;
        }
        chosen = name.toStdString();
        break;
    }
    QDir::setCurrent(cwd);
    return chosen;
}

void installSaveDialogHook()
{
    tabulon::setSaveDialogHook(&runSaveDialog);
}

void setSaveDialogRunner(SaveDialogRunner runner_)
{
    runner() = std::move(runner_);
}

} // namespace qm
