/*
 * Turns the program's arguments into one ProgramArguments value and then carries out whatever
 * needs no window. parseProgramArguments makes the decision without acting on it: it returns the
 * first problem it finds as a Refuse value, so nothing is opened or written while arguments are
 * still being checked. runWithoutWindow then takes that value, points the shared people file at
 * the chosen store and prints, exports, copies or refuses, giving an exit status. An empty result
 * from it means the windows are to start, by then with the requested folder as working directory.
 */
#include "app/command_line.h"

#include "people/people.h"
#include "people/people_copy.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

#ifndef QM_VERSION
// Used when the build defines no QM_VERSION; a definition from the build must be a string literal,
// because printf receives it for %s.
#define QM_VERSION "unknown"
#endif

namespace qm {

namespace {

constexpr int ExitOk = 0;
// Also the status when the start folder cannot be made or entered, not just for a refused
// argument.
constexpr int ExitUsage = 2;

const char *const UsageLine =
    "usage: quillmere --export FILE.xls [--fields LIST] [--order ORDER] [--filter FIELD=TEXT ...]"
    " (quillmere --help tells more)";

// The options the parser knows. A third constructor argument, the value's name, makes an option
// take a value; help, version and replace have none and are plain flags. The descriptions stay
// empty because helpText holds the printed text.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}};
    QCommandLineOption exportTo{QStringLiteral("export"), QString(), QStringLiteral("FILE.xls")};
    QCommandLineOption fields{QStringLiteral("fields"), QString(), QStringLiteral("LIST")};
    QCommandLineOption order{QStringLiteral("order"), QString(), QStringLiteral("ORDER")};
    QCommandLineOption filter{QStringLiteral("filter"), QString(), QStringLiteral("FIELD=TEXT")};
    QCommandLineOption database{QStringLiteral("database"), QString(), QStringLiteral("NAME")};
    QCommandLineOption copyPeople{QStringLiteral("copy-people"), QString(), QStringLiteral("FROM")};
    QCommandLineOption replace{QStringLiteral("replace")};

    void addTo(QCommandLineParser &parser) const
    {
        // An option declared above but left out of this list would be refused by parse as unknown.
        for (const QCommandLineOption *option :
             {&help, &version, &exportTo, &fields, &order, &filter, &database, &copyPeople, &replace})
            parser.addOption(*option);
    }
};

// Starts from a fresh value, so a refusal carries none of the settings parsed before the problem
// was found.
ProgramArguments refuse(const QString &why)
{
    ProgramArguments refused;
    refused.action = ProgramArguments::Action::Refuse;
    refused.error = why;
    return refused;
}

// The value of an option given at most once; an error when it is given
// twice or when what follows it is another option (the value was forgotten).
std::optional<QString> singleValue(const QCommandLineParser &parser, const QString &name, QString *error)
{
    // An empty result has two meanings, option absent or option wrong, so callers must look at
    // error after the call. error is written only on failure and never cleared here.
    const QStringList values = parser.values(name);
    if (values.isEmpty())
        return std::nullopt;
    if (values.size() > 1) {
        *error = QStringLiteral("--%1 is given twice").arg(name);
        return std::nullopt;
    }
    // The parser hands over the next argument whatever it looks like: in "--fields --order record"
    // the value of --fields is "--order", and "record" is left as a loose argument.
    if (values.front().startsWith(u"--")) {
        *error = QStringLiteral("--%1 needs a value").arg(name);
        return std::nullopt;
    }
    return values.front();
}

// Called once --export is known to be set. It leaves database empty for the caller to fill, and
// reports a problem as a Refuse value in place of the request.
ProgramArguments parseExport(const QCommandLineParser &parser, const Options &options)
{
    ProgramArguments parsed;
    parsed.action = ProgramArguments::Action::Export;
    ExportRequest &request = parsed.exportRequest;
    QString error;

    const std::optional<QString> sheet = singleValue(parser, options.exportTo.names().front(), &error);
    if (!error.isEmpty())
        return refuse(error);
    // Trimming serves the test alone; the name is stored as typed, with any outer spaces.
    if (!sheet || sheet->trimmed().isEmpty())
        return refuse(QStringLiteral("--export needs the name of the spreadsheet file"));
    request.sheetFile = *sheet;

    if (const std::optional<QString> list = singleValue(parser, QStringLiteral("fields"), &error)) {
        QStringList names;
        // Blank pieces are dropped and the others trimmed, so "Id, ,LastName" gives Id and
        // LastName, while "," leaves no name and is refused below. Whether a name is a real field
        // is not checked here.
        for (const QString &name : list->split(u',', Qt::SkipEmptyParts)) {
            if (!name.trimmed().isEmpty())
                names << name.trimmed();
        }
        if (names.isEmpty())
            return refuse(QStringLiteral("--fields names no field"));
        request.fields = names;
    }
    // Outside the block on purpose: a bad --fields gives no list, so the block is skipped and just
    // this test notices the error.
    if (!error.isEmpty())
        return refuse(error);

    if (const std::optional<QString> order = singleValue(parser, QStringLiteral("order"), &error))
        request.order = *order;
    if (!error.isEmpty())
        return refuse(error);

    // --filter may be repeated, so it bypasses singleValue and needs its own test for a forgotten
    // value.
    for (const QString &filter : parser.values(QStringLiteral("filter"))) {
        // Only the first '=' separates, so the text may hold more of them. In "PEO:Id= >= 1000" it
        // is at index 6: left(6) gives "PEO:Id" and mid(7) gives " >= 1000", with its leading
        // space kept.
        const qsizetype equals = filter.indexOf(u'=');
        if (filter.startsWith(u"--"))
            return refuse(QStringLiteral("--filter needs a value"));
        // Covers both -1, no '=' at all, and 0, nothing before it. An empty text after the '=' is
        // accepted.
        if (equals <= 0)
            return refuse(QStringLiteral("--filter \"%1\" is not FIELD=TEXT").arg(filter));
        request.filters.append({filter.left(equals).trimmed(), filter.mid(equals + 1)});
    }
    return parsed;
}

void printLine(std::FILE *to, const QString &text)
{
    // The text goes in as an argument, not as the format, so a percent sign in a file name or
    // message prints as it is.
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

ProgramArguments parseProgramArguments(const QStringList &args)
{
    QCommandLineParser parser;
    // Makes "-export" mean "--export"; by default the parser would read it as a cluster of
    // one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    Options options;
    options.addTo(parser);
    // The parser skips the first entry as the program's name, and args comes without one, so
    // without this the first real argument would be lost.
    QStringList withName{QStringLiteral("quillmere")};
    withName += args;
    // parse reports a failure through its result, whereas process would print and end the program
    // itself. An unknown option is refused here even beside --help.
    if (!parser.parse(withName))
        return refuse(parser.errorText());

    // Help, then version, win over the checks below, so they answer even when other options
    // contradict each other. The values follow the member order of ProgramArguments, and folder,
    // the last one, keeps its default; a member inserted earlier shifts them.
    if (parser.isSet(options.help))
        return {ProgramArguments::Action::ShowHelp, {}, {}, {}, {}, {}, false};
    if (parser.isSet(options.version))
        return {ProgramArguments::Action::ShowVersion, {}, {}, {}, {}, {}, false};
    QString error;
    const std::optional<QString> database = singleValue(parser, QStringLiteral("database"), &error);
    if (!error.isEmpty())
        return refuse(error);
    if (database && database->trimmed().isEmpty())
        return refuse(QStringLiteral("--database needs a connection string or a file"));
    if (parser.isSet(options.copyPeople)) {
        // --copy-people FROM TO: FROM is the option's value, TO the one
        // argument that follows.
        ProgramArguments copy;
        copy.action = ProgramArguments::Action::CopyPeople;
        const std::optional<QString> from = singleValue(parser, QStringLiteral("copy-people"), &error);
        if (!error.isEmpty())
            return refuse(error);
        const QStringList rest = parser.positionalArguments();
        // With "--copy-people a.sqlite b.sqlite" the option takes a.sqlite and rest holds b.sqlite
        // alone; a third name makes the size 2 and is refused.
        if (!from || from->isEmpty() || rest.size() != 1 || rest.front().isEmpty())
            return refuse(QStringLiteral("--copy-people needs FROM and TO"));
        if (parser.isSet(options.exportTo))
            return refuse(QStringLiteral("--copy-people and --export are two runs"));
        copy.copyFrom = *from;
        copy.copyTo = rest.front();
        copy.replace = parser.isSet(options.replace);
        return copy;
    }
    if (parser.isSet(options.replace))
        return refuse(QStringLiteral("--replace belongs to --copy-people FROM TO, which is missing"));
    // The option wins over the environment. With neither, the string is empty and runWithoutWindow
    // leaves the people file's store as it is.
    const QString chosen = database ? *database : qEnvironmentVariable("QUILLMERE_DATABASE");
    ProgramArguments parsed;
    if (parser.isSet(options.exportTo)) {
        parsed = parseExport(parser, options);
        if (parsed.action == ProgramArguments::Action::Refuse)
            return parsed;
        parsed.database = chosen;
    }
    const QStringList rest = parser.positionalArguments();
    // One argument names the program's folder; an export or more arguments
    // take none.
    if (!rest.isEmpty() && (parsed.action == ProgramArguments::Action::Export || rest.size() > 1))
        return refuse(QStringLiteral("unexpected argument \"%1\"").arg(rest.back()));
    // Returns after the loose arguments were checked and before the loop below, which would refuse
    // the export's own options.
    if (parsed.action == ProgramArguments::Action::Export)
        return parsed;
    for (const QCommandLineOption *exportOnly : {&options.fields, &options.order, &options.filter}) {
        if (parser.isSet(*exportOnly))
            return refuse(QStringLiteral("--%1 belongs to --export FILE.xls, which is missing").arg(exportOnly->names().front()));
    }
    ProgramArguments start;
    start.database = chosen;
    if (!rest.isEmpty()) {
        if (rest.front().trimmed().isEmpty())
            return refuse(QStringLiteral("the folder's name is empty"));
        start.folder = rest.front();
    }
    return start;
}

QString helpText()
{
    return QStringLiteral(
        "usage: quillmere [FOLDER]\n"
        "       quillmere --export FILE.xls [--fields LIST] [--order ORDER] [--filter FIELD=TEXT ...]\n"
        "Without options: the people database in the current directory, with its windows;\n"
        "with FOLDER, the people file, the settings and the text export of FOLDER (made\n"
        "when it is missing).\n"
        "  --export FILE.xls     export without a window: writes FILE.xls (the name is used as\n"
        "                        given) and people_exp.csv in the current directory from the\n"
        "                        people file PEOPLE.sqlite there, which is only read; a name\n"
        "                        ending in .xlsx writes an Office Open XML workbook instead\n"
        "  --fields LIST         fields to export, separated by commas: PEO:Id, PEO:FirstName,\n"
        "                        PEO:LastName, PEO:Gender (or Id, FirstName, ...); default all.\n"
        "                        Columns keep the table's field order.\n"
        "  --order ORDER         record (default), PEO:KeyId or PEO:KeyLastName\n"
        "  --filter FIELD=TEXT   a filter as typed in the export window: the text after the\n"
        "                        first '=' follows the field's label, so --filter 'PEO:Id= >= 1000'\n"
        "                        exports the people with an Id of 1000 or more; one per field\n"
        "  --database NAME       the people table to use: a PostgreSQL connection string or\n"
        "                        URI (postgresql://HOST/DBNAME, 'host=... dbname=...', or\n"
        "                        postgresql: alone for libpq's PG* variables and ~/.pgpass),\n"
        "                        or a SQLite file; default QUILLMERE_DATABASE, else\n"
        "                        PEOPLE.sqlite in the current directory. Also for --export.\n"
        "  --copy-people FROM TO copies the people table from one store to another (a SQLite\n"
        "                        file or a server, either way) in one transaction on TO and\n"
        "                        prints the number of rows; TO must hold no people unless\n"
        "  --replace             is given, which replaces them\n"
        "  -h, --help            this text\n"
        "  -v, --version         the program's version\n"
        "Exit status: 0 done; 1 the export or the copy failed (or the export is incomplete);\n"
        "2 bad arguments; 3 the windows were ended by a fatal error of the people file.\n");
}

// Changes the directory of the whole process, so relative names used later resolve inside the
// folder. A second call with the same relative name would look for it inside the first.
QString enterFolder(const QString &folder)
{
    // The people file and the settings file are found in the working
    // directory: the program works in FOLDER, made when it is missing.
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder \"%1\" cannot be created").arg(folder);
    if (!QDir::setCurrent(folder))
        return QStringLiteral("the folder \"%1\" cannot be used").arg(folder);
    return QString();
}

std::optional<int> runWithoutWindow(const ProgramArguments &arguments)
{
    // Comes before the switch because the export and the windows both work on this shared people
    // file.
    if (!arguments.database.isEmpty())
        PeopleFile::shared().useDatabase(arguments.database);
    switch (arguments.action) {
    case ProgramArguments::Action::StartProgram:
        if (!arguments.folder.isEmpty()) {
            if (const QString problem = enterFolder(arguments.folder); !problem.isEmpty()) {
                printLine(stderr, QStringLiteral("quillmere: ") + problem);
                return ExitUsage;
            }
        }
        return std::nullopt;
    case ProgramArguments::Action::ShowHelp:
        // The text ends with its own line break, so it is written with fputs; printLine would add
        // an empty line.
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return ExitOk;
    case ProgramArguments::Action::ShowVersion:
        std::printf("quillmere %s\n", QM_VERSION);
        return ExitOk;
    case ProgramArguments::Action::Refuse:
        // An argument quoted in the error may contain line breaks; replacing them keeps the
        // message to one line.
        printLine(stderr, QStringLiteral("quillmere: ") + QString(arguments.error).replace(u'\n', u' '));
        std::fprintf(stderr, "%s\n", UsageLine);
        return ExitUsage;
    case ProgramArguments::Action::Export:
        return runExportCommandLine(arguments.exportRequest);
    case ProgramArguments::Action::CopyPeople: {
        const PeopleCopyOutcome copied = copyPeople(arguments.copyFrom, arguments.copyTo, arguments.replace);
        if (!copied.ok) {
            printLine(stderr, QStringLiteral("quillmere: the people were not copied: ") + copied.error);
            return 1;
        }
        std::printf("people copied: %lld\n", static_cast<long long>(copied.rows));
        return ExitOk;
    }
    }
    // Each action returns inside the switch; this satisfies the function's need for a result on
    // the remaining path.
    return std::nullopt;
}

} // namespace qm
