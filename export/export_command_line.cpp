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
#include "writer/excel_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

namespace qm {

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

const char *const Usage =
    "usage: quillmere --export FILE.xls [--fields LIST] [--order ORDER] [--filter FIELD=TEXT ...]\n"
    "  --export FILE.xls     the spreadsheet to write (the name is used as given; a name\n"
    "                        ending in .xlsx writes an Office Open XML workbook);\n"
    "                        people_exp.csv is written in the current directory\n"
    "  --fields LIST         fields to export, separated by commas: PEO:Id, PEO:FirstName,\n"
    "                        PEO:LastName, PEO:Gender (or Id, FirstName, ...); default all.\n"
    "                        Columns keep the table's field order.\n"
    "  --order ORDER         record (default), PEO:KeyId or PEO:KeyLastName\n"
    "  --filter FIELD=TEXT   a filter as typed in the export window: the text after the\n"
    "                        first '=' follows the field's label, so --filter 'PEO:Id= >= 1000'\n"
    "                        exports the people with an Id of 1000 or more; one per field\n";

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
        printError(title + QStringLiteral(": ") + QString(text).replace(u'\n', u' '));
        return (kind == MessageKind::Question || kind == MessageKind::QuestionWithCancel) ? Answer::Yes : Answer::Ok;
    }
};

class PresenterScope {
public:
    explicit PresenterScope(MessagePresenter *presenter) : m_previous(ErrorManager::instance().presenter())
    {
        ErrorManager::instance().setPresenter(presenter);
    }
    ~PresenterScope() { ErrorManager::instance().setPresenter(m_previous); }

private:
    MessagePresenter *m_previous;
};

struct Arguments {
    QString sheetFile;
    std::optional<QStringList> fields;
    QString order = QStringLiteral("record");
    QList<QPair<QString, QString>> filters;
    bool help = false;
};

// Parses the arguments; an empty optional after printing what is wrong.
std::optional<Arguments> parse(const QStringList &args)
{
    Arguments parsed;
    bool haveExport = false;
    bool haveOrder = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString option = args[i];
        std::optional<QString> value;
        if (option.startsWith(u"--") && option.contains(u'=')) {
            value = option.mid(option.indexOf(u'=') + 1);
            option = option.left(option.indexOf(u'='));
        }
        auto takeValue = [&]() -> std::optional<QString> {
            if (value)
                return value;
            if (i + 1 >= args.size() || args[i + 1].startsWith(u"--")) {
                printError(QStringLiteral("%1 needs a value").arg(option));
                return std::nullopt;
            }
            return args[++i];
        };
        if (option == u"--help" || option == u"-h") {
            parsed.help = true;
        } else if (option == u"--export") {
            const std::optional<QString> file = takeValue();
            if (!file)
                return std::nullopt;
            if (haveExport) {
                printError(QStringLiteral("--export is given twice"));
                return std::nullopt;
            }
            if (file->trimmed().isEmpty()) {
                printError(QStringLiteral("--export needs the name of the spreadsheet file"));
                return std::nullopt;
            }
            parsed.sheetFile = *file;
            haveExport = true;
        } else if (option == u"--fields") {
            const std::optional<QString> list = takeValue();
            if (!list)
                return std::nullopt;
            if (parsed.fields) {
                printError(QStringLiteral("--fields is given twice"));
                return std::nullopt;
            }
            QStringList names;
            for (const QString &name : list->split(u',', Qt::SkipEmptyParts)) {
                if (!name.trimmed().isEmpty())
                    names << name.trimmed();
            }
            if (names.isEmpty()) {
                printError(QStringLiteral("--fields names no field"));
                return std::nullopt;
            }
            parsed.fields = names;
        } else if (option == u"--order") {
            const std::optional<QString> order = takeValue();
            if (!order)
                return std::nullopt;
            if (haveOrder) {
                printError(QStringLiteral("--order is given twice"));
                return std::nullopt;
            }
            parsed.order = *order;
            haveOrder = true;
        } else if (option == u"--filter") {
            const std::optional<QString> filter = takeValue();
            if (!filter)
                return std::nullopt;
            const qsizetype equals = filter->indexOf(u'=');
            if (equals <= 0) {
                printError(QStringLiteral("--filter \"%1\" is not FIELD=TEXT").arg(*filter));
                return std::nullopt;
            }
            parsed.filters.append({filter->left(equals).trimmed(), filter->mid(equals + 1)});
        } else {
            printError(QStringLiteral("unknown argument \"%1\"").arg(args[i]));
            return std::nullopt;
        }
    }
    if (!haveExport && !parsed.help) {
        printError(QStringLiteral("--export FILE.xls is missing"));
        return std::nullopt;
    }
    return parsed;
}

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
bool apply(const Arguments &args, ExportLists &lists, int *keyRow)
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

int exportPeople(const Arguments &args)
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
    if (!QFileInfo::exists(people.path())) {
        printError(QStringLiteral("there is no people file %1 in %2")
                       .arg(people.path(), QDir::toNativeSeparators(QDir::currentPath())));
        return ExitFailed;
    }
    if (!people.open()) {
        printError(QStringLiteral("the people file %1 could not be opened").arg(people.path()));
        return ExitFailed;
    }

    auto writer = std::make_unique<ExcelWrite>();
    ExportEngine engine(lists, *writer, choice);
    const ExportOutcome outcome = engine.run();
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

int runExportCommandLine(const QStringList &args)
{
    const std::optional<Arguments> parsed = parse(args);
    if (!parsed) {
        std::fputs(Usage, stderr);
        return ExitUsage;
    }
    if (parsed->help) {
        std::fputs(Usage, stdout);
        return ExitOk;
    }

    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillmere";
        static char *argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    return exportPeople(*parsed);
}

} // namespace qm
