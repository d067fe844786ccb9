// quillmere --export FILE.xls [--fields LIST] [--order ORDER] [--filter FIELD=TEXT ...]
//
// The same engine as the export window, without a window: the people file
// of the current directory is written to FILE.xls (or to an Office Open XML
// workbook when the name ends in .xlsx) and to people_exp.csv beside it.
// Messages go to standard error.

#include "export/export_procedures.h"

#include "export/export_engine.h"
#include "export/export_lists.h"
#include "framework/core/error_manager.h"
#include "framework/core/file_manager.h"
#include "writer/excel_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace qm {

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

const char *const Usage =
    "usage: quillmere --export FILE.xls [--fields LIST] [--order ORDER] [--filter FIELD=TEXT ...]"
    " (quillmere --help tells more)\n";

void printError(const QString &text)
{
    std::fprintf(stderr, "quillmere: %s\n", text.toLocal8Bit().constData());
}

// Messages of the people file (its recovery steps) go to standard error;
// questions get their default answer.
class StderrPresenter : public MessagePresenter {
public:
    Answer present(const QString &title, const QString &text, MessageKind kind) override
    {
        QString line = QString(text).replace(u'\n', u' ').replace(u'\r', u' ');
        // No OK button to press here: the export ends with status 1.
        if (kind == MessageKind::Fatal)
            line = line.left(line.lastIndexOf(QStringLiteral("  Press OK"))).trimmed() + QStringLiteral(" Nothing was exported.");
        printError(title + QStringLiteral(": ") + line);
        return (kind == MessageKind::Question || kind == MessageKind::QuestionWithCancel) ? Answer::Yes : Answer::Ok;
    }
};

// Messages go to standard error, and a fatal message of the people file
// ends the export with status 1 (the export failed), after the exit hooks.
class PresenterScope {
public:
    explicit PresenterScope(MessagePresenter *presenter) : m_previous(ErrorManager::instance().presenter())
    {
        ErrorManager::instance().setPresenter(presenter);
        m_previousFatal = ErrorManager::instance().setFatalHandler([] {
            std::fflush(nullptr);
            std::_Exit(ExitFailed);
        });
    }
    ~PresenterScope()
    {
        ErrorManager::instance().setFatalHandler(std::move(m_previousFatal));
        ErrorManager::instance().setPresenter(m_previous);
    }

private:
    MessagePresenter *m_previous;
    ErrorManager::Hook m_previousFatal;
};

// The field-list row of a name given as "PEO:LastName" or "LastName".
int fieldRow(const ExportLists &lists, const QString &name)
{
    const int row = lists.fieldRow(name);
    if (row >= 0)
        return row;
    for (std::size_t i = 0; i < lists.fields().size(); ++i) {
        const QString &label = lists.fields()[i].name;
        if (label.mid(label.indexOf(u':') + 1).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString fieldNames(const ExportLists &lists)
{
    QStringList names;
    for (const FieldRow &row : lists.fields())
        names << row.name;
    return names.join(QStringLiteral(", "));
}

// Applies the arguments to the lists; false after printing what is wrong.
bool apply(const ExportRequest &args, ExportLists &lists, int *keyRow)
{
    if (args.fields) {
        for (std::size_t i = 0; i < lists.fields().size(); ++i)
            lists.setSelected(int(i), FieldFlag::Skipped);
        for (const QString &name : *args.fields) {
            const int row = fieldRow(lists, name);
            if (row < 0) {
                printError(QStringLiteral("--fields: no field \"%1\" (the fields are %2)").arg(name, fieldNames(lists)));
                return false;
            }
            lists.setSelected(row, FieldFlag::Exported);
        }
    }

    QList<int> filtered;
    for (const auto &[name, text] : args.filters) {
        const int row = fieldRow(lists, name);
        if (row < 0) {
            printError(QStringLiteral("--filter: no field \"%1\" (the fields are %2)").arg(name, fieldNames(lists)));
            return false;
        }
        if (filtered.contains(row)) {
            printError(QStringLiteral("--filter: %1 has a filter already; join conditions with AND in one filter")
                           .arg(lists.fields()[std::size_t(row)].name));
            return false;
        }
        if (text.size() > ExportWidth::Text) {
            printError(QStringLiteral("--filter: the filter of %1 is longer than %2 characters")
                           .arg(lists.fields()[std::size_t(row)].name)
                           .arg(ExportWidth::Text));
            return false;
        }
        filtered << row;
        lists.setFilter(row, text);
    }

    *keyRow = -1;
    if (args.order.compare(u"record", Qt::CaseInsensitive) == 0) {
        *keyRow = 0;
    } else {
        for (qsizetype i = 1; i < lists.keys().size(); ++i) {
            if (lists.keys()[i].compare(args.order, Qt::CaseInsensitive) == 0)
                *keyRow = int(i);
        }
    }
    if (*keyRow < 0) {
        QStringList orders{QStringLiteral("record")};
        orders << lists.keys().mid(1);
        printError(QStringLiteral("--order: no order \"%1\" (the orders are %2)").arg(args.order, orders.join(u", ")));
        return false;
    }
    return true;
}

int exportPeople(const ExportRequest &args)
{
    StderrPresenter presenter;
    PresenterScope scope(&presenter);

    ExportLists lists;
    lists.fill();
    lists.rebuild(lists.tables().front().id);
    ExportChoice choice;
    choice.tableRow = 0;
    choice.sheetFile = args.sheetFile;
    if (!apply(args, lists, &choice.keyRow)) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }

    // A scripted export in the wrong directory must not create an empty
    // people file and export nothing from it.
    PeopleFile &people = PeopleFile::shared();
    if (!people.isOnServer() && !QFileInfo::exists(people.path())) {
        printError(QStringLiteral("there is no people file %1 in %2")
                       .arg(people.path(), QDir::toNativeSeparators(QDir::currentPath())));
        return ExitFailed;
    }
    // The export only reads: the file is never created, never given the
    // people table or its keys (nor is the server's table or anything of it), and keeps its journal mode. A database of
    // another program is not opened. The open checks the schema only; the
    // run checks the key it reads as it reads it (the table's side on
    // other cores). Record order reads no key.
    FileManager &manager = people.fileManager();
    const KeyCheck keyCheck = manager.keyCheck();
    manager.setKeyCheck(KeyCheck::ByTheRun);
    people.setReadingOnly(true);
    const bool opened = people.open();
    people.setReadingOnly(false);
    manager.setKeyCheck(keyCheck);
    if (!opened) {
        printError(QStringLiteral("%1 is not a people file that can be read; nothing was exported").arg(people.describe()));
        return ExitFailed;
    }

    auto writer = std::make_unique<ExcelWrite>();
    const ExportOutcome outcome = ExportEngine(lists, *writer, choice).run();
    // A damaged key: "Invalid Key". Nothing the run read is trusted (its
    // files were abandoned); the file is left as it is, for the program's
    // next start to rebuild.
    if (outcome.keysDamaged)
        manager.repairKeys();
    people.close();

    for (const QString &problem : outcome.problems)
        printError(problem);
    if (outcome.status != ExportOutcome::Status::Finished || !outcome.problems.isEmpty())
        return ExitFailed;
    std::printf("records exported: %lld (%s, %s)\n", static_cast<long long>(outcome.records),
                args.sheetFile.toLocal8Bit().constData(), outcome.textFile.toLocal8Bit().constData());
    return ExitOk;
}

} // namespace

int runExportCommandLine(const ExportRequest &request)
{
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillmere";
        static char *argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    return exportPeople(request);
}

} // namespace qm
