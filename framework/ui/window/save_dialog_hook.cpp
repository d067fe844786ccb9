#include "framework/ui/window/save_dialog_hook.h"

#include "framework/core/error_manager.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>

namespace qm {

namespace {
// Icons and type names from the file's name only. Qt's own provider reads
// the first bytes of every file in the folder to tell its type; opening and
// closing the people file that way drops the locks this process holds on it
// (POSIX locks belong to the process, not to the descriptor), and another
// station could then remove the write-ahead log that this one still writes.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo &info) const override
    {
        return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QFileIconProvider::type(info);
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

NameOnlyIconProvider *nameOnlyProvider()
{
    static auto *const provider = new NameOnlyIconProvider;   // outlives every dialog
    return provider;
}

// Gives every file dialog of the program the provider above, also those Qt
// makes itself (the printer dialog's choice of an output file). A dialog is
// polished before its event loop runs, and the folder's files are looked
// at only from that loop.
class FileDialogPolisher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *dialog = qobject_cast<QFileDialog *>(watched))
                dialog->setIconProvider(nameOnlyProvider());
        }
        return false;
    }
};

SaveDialogRunner &runner()
{
    static SaveDialogRunner r;
    return r;
}

// "Excel Xls | *.xls" as the dialog shows it: "Excel Xls (*.xls)".
QString nameFilter(QString text, QString pattern)
{
    text = text.trimmed();
    pattern = pattern.trimmed();
    if (pattern.isEmpty())
        return QString();
    return text.isEmpty() ? pattern : text + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

QString nameFilter(const std::string &whole)
{
    const QString both = QString::fromStdString(whole);
    const qsizetype bar = both.indexOf(QLatin1Char('|'));
    return nameFilter(both.left(bar), bar < 0 ? QString() : both.mid(bar + 1));
}

// The extension of a name filter's pattern: ".xlsx" of "Excel Xlsx (*.xlsx)".
QString filterExtension(const QString &filter)
{
    const qsizetype star = filter.lastIndexOf(QStringLiteral("*."));
    if (star < 0)
        return QString();
    QString extension = filter.mid(star + 1);
    extension.chop(extension.endsWith(QLatin1Char(')')) ? 1 : 0);
    return extension.trimmed();
}

// The name the file is created under: a name with no period anywhere gets
// the extension of the type chosen in the dialog, as the writer gives ".xls"
// to such a name.
QString nameTheWriterUses(const QString &chosen, const QString &extension)
{
    if (chosen.contains(QLatin1Char('.')))
        return chosen;
    QString name = chosen;
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name + (extension.isEmpty() ? QStringLiteral(".xls") : extension);
}

// The dialog confirms replacing the name as typed; when an extension is
// added, the file it replaces is another one, so ask about that one too.
bool confirmAppendedName(const QString &chosen, const QString &used)
{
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
    dialog.setIconProvider(nameOnlyProvider());

    QStringList filters;
    QString first = nameFilter(QString::fromStdString(request.filterText), QString::fromStdString(request.filterPattern));
    if (first.isEmpty())
        first = nameFilter(request.filter);
    if (!first.isEmpty())
        filters << first;
    for (const std::string &more : request.moreFilters) {
        const QString filter = nameFilter(more);
        if (!filter.isEmpty())
            filters << filter;
    }
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);

    const QString start = QString::fromStdString(request.startName).trimmed();
    // A dialog that starts from a file of a further type shows that type.
    for (const QString &filter : filters) {
        const QString extension = filterExtension(filter);
        if (filter != filters.first() && !extension.isEmpty() && start.endsWith(extension, Qt::CaseInsensitive))
            dialog.selectNameFilter(filter);
    }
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
        QString name = QDir::toNativeSeparators(dialog.selectedFiles().first());
        // The first type's extension is the writer's to add.
        const bool otherType = !dialog.nameFilters().isEmpty() && dialog.selectedNameFilter() != dialog.nameFilters().first();
        const QString used = nameTheWriterUses(name, otherType ? filterExtension(dialog.selectedNameFilter()) : QString());
        if (request.confirmOverwrite && !confirmAppendedName(name, used)) {
            if (runner())
                break;   // a scripted dialog cannot be asked again
            continue;
        }
        if (otherType)
            name = used;
        chosen = name.toStdString();
        break;
    }
    QDir::setCurrent(cwd);
    return chosen;
}

void installSaveDialogHook()
{
    tabulon::setSaveDialogHook(&runSaveDialog);
    static FileDialogPolisher *polisher = nullptr;
    if (qApp && !polisher) {
        polisher = new FileDialogPolisher(qApp);
        qApp->installEventFilter(polisher);
    }
}

void setSaveDialogRunner(SaveDialogRunner runner_)
{
    runner() = std::move(runner_);
}

} // namespace qm
