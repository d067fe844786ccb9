// The command-line export: the same engine without a window, on the people
// file of the current directory.

#include "app/command_line.h"
#include "export_test_support.h"
#include "damage.h"
#include "people/people_key.h"
#include "gtest_qt_print.h"

#include "export/export_engine.h"
#include "export/export_lists.h"
#include "writer/excel_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::test {
namespace {

// The program's own dispatch of its arguments, short of opening a window.
int runExportCommandLine(const QStringList &args)
{
    // An empty optional means that the windows would open. The -1 used then differs from the 0, 1
    // and 2 the tests compare with, so the caller's own comparison fails as well.
    const std::optional<int> status = runWithoutWindow(parseProgramArguments(args));
    EXPECT_TRUE(status.has_value()) << "the arguments would open the windows: " << args.join(u' ').toStdString();
    return status.value_or(-1);
}

// The folder starts without a people file. Tests that need one call withPeople() first, and the
// tests for a missing file rely on its absence.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    void withPeople()
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the text in why is
        // then the first thing to look at.
        QString why;
        ASSERT_TRUE(openPeople(m_folder, samplePeople(), &why)) << why;
    }
    QString sheet() const { return m_folder.file("cli.xls"); }
    // Looks at two names only, the text file and cli.xls. A test that exports to another sheet
    // name has to check that name itself.
    bool nothingWritten() const { return !QFileInfo::exists(m_folder.textFile()) && !QFileInfo::exists(sheet()); }

    WorkFolder m_folder;
};

struct BadArguments {
    const char *name;
    QStringList args;
};

class CommandLineRefuses : public CommandLine, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(CommandLineRefuses, BadArgumentsWriteNothing)
{
    // The people file is there, so a refusal can come only from the arguments and not from missing
    // data.
    withPeople();
    QStringList args = GetParam().args;
    // The cases are built before any test's folder exists, so they hold the word SHEET in place of
    // a path. It is replaced in whichever argument it appears; cases without it, such as
    // BlankFile, stay as they are.
    args.replaceInStrings("SHEET", sheet());
    // Status 2 is for arguments that cannot be used; an export that was understood but failed
    // gives 1, as FailuresGiveStatusOne shows.
    EXPECT_EQ(runExportCommandLine(args), 2);
    EXPECT_TRUE(nothingWritten());
}

// In a filter the first equals sign ends the field name and the rest is the filter text: "PEO:Id=
// > 3" is the field PEO:Id with the text " > 3". "Id" and "PEO:Id" name the same field, so
// TwoFiltersOnOneField is a duplicate although the spellings differ. The text in FilterTooLong is
// " >= " and 80 digits, 84 characters in all.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRefuses,
    ::testing::Values(
        BadArguments{"NoExport", {"--fields", "PEO:Id"}},
        BadArguments{"ExportWithoutFile", {"--export"}},
        BadArguments{"OptionWhereTheFileShouldBe", {"--export", "--fields", "PEO:Id"}},
        BadArguments{"BlankFile", {"--export", "   "}},
        BadArguments{"UnknownOption", {"--export", "SHEET", "--colour", "red"}},
        BadArguments{"UnknownField", {"--export", "SHEET", "--fields", "PEO:Id,PEO:Age"}},
        BadArguments{"NoFieldNamed", {"--export", "SHEET", "--fields", ","}},
        BadArguments{"UnknownOrder", {"--export", "SHEET", "--order", "PEO:KeyGender"}},
        BadArguments{"FilterWithoutEquals", {"--export", "SHEET", "--filter", "PEO:Id"}},
        BadArguments{"FilterOnUnknownField", {"--export", "SHEET", "--filter", "PEO:Age= > 3"}},
        BadArguments{"TwoFiltersOnOneField", {"--export", "SHEET", "--filter", "Id= > 3", "--filter", "PEO:Id= < 9"}},
        BadArguments{"FilterTooLong", {"--export", "SHEET", "--filter", "PEO:Id= >= " + QString(80, u'1')}},
        BadArguments{"OrderTwice", {"--export", "SHEET", "--order", "record", "--order", "PEO:KeyId"}},
        BadArguments{"ExportTwice", {"--export", "SHEET", "--export=other.xls"}},
        BadArguments{"FieldsWithoutValue", {"--export", "SHEET", "--fields"}},
        BadArguments{"StrayArgument", {"--export", "SHEET", "PEO:Id"}},
        BadArguments{"TwoFolders", {"here", "there"}},
        BadArguments{"FilterWithoutExport", {"--filter", "PEO:Id= > 3"}}),
    [](const ::testing::TestParamInfo<BadArguments> &info) { return std::string(info.param.name); });

TEST_F(CommandLine, FolderNamesWhereTheProgramWorks)
{
    // quillmere FOLDER: the windows open on the people file and settings of
    // FOLDER, made (with its parents) when missing; without it, here.
    EXPECT_TRUE(parseProgramArguments({}).folder.isEmpty());
    // Neither "people of 2026" nor "branch" exists yet, so two levels have to be made, and the
    // blanks in the name must survive.
    const QString folder = m_folder.file("people of 2026/branch");
    const ProgramArguments parsed = parseProgramArguments({folder});
    ASSERT_EQ(parsed.action, ProgramArguments::Action::StartProgram);
    EXPECT_EQ(parsed.folder, folder);
    const QString before = QDir::currentPath();
    // The empty result says that the windows should open, but the call has already made the folder
    // and moved the process into it.
    EXPECT_FALSE(runWithoutWindow(parsed).has_value());
    const QString now = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back before the comparison.
    // The new one has to be read first, on the line above.
    QDir::setCurrent(before);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, and then the two spellings differ for one and the same folder.
    EXPECT_EQ(QFileInfo(now).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());

    // A folder that cannot be made: a file is in the way.
    QFile blocker(m_folder.file("a file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "a file" is a plain file, so no folder can be made below it. The program gives status 2 and
    // stays in the directory where it was.
    EXPECT_EQ(runWithoutWindow(parseProgramArguments({m_folder.file("a file/below")})), std::optional<int>(2));
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(CommandLine, ExportsChosenFieldsOrderAndFilters)
{
    withPeople();
    // Filters combine: Gender = 'F' keeps 5, 10 and 1, and Id > 1 then drops 1. By last name, 10
    // comes before 5. Both spellings of an option are used, and fields are named with and without
    // their prefix. In "--filter=PEO:Id= > 1" the first equals sign ends the option and the second
    // ends the field name.
    EXPECT_EQ(runExportCommandLine({"--export", sheet(), "--fields", "LastName,PEO:Id", "--order", "PEO:KeyLastName",
                                    "--filter", "PEO:Gender= = 'F'", "--filter=PEO:Id= > 1"}),
              0);
    // Columns keep the table's field order; the L with stroke sorts among the L's.
    EXPECT_EQ(readBytes(m_folder.textFile()), textLine({"Id", "Last Name"}) + textLine({"10", "\u0141ukasz"}) +
                                                  textLine({"5", "Smith"}));
    const Sheet read = readSheet(sheet());
    ASSERT_EQ(read.error, QString());
    // The header and two people. Rows count from 0 in rowTexts(), so row 1 is the first person;
    // the sheet shows "?" for the letter that code page 1252 lacks.
    EXPECT_EQ(read.rows, 3);
    EXPECT_EQ(read.rowTexts(1), (QStringList{"10", "?ukasz"}));
}

TEST_F(CommandLine, ExportWithEqualsSignTakesTheFile)
{
    withPeople();
    // The order is given with an equals sign too. The sheet has 7 rows: the header and the six
    // sample people.
    EXPECT_EQ(runExportCommandLine({"--export=" + sheet(), "--order=PEO:KeyId"}), 0);
    EXPECT_EQ(readSheet(sheet()).rows, 7);
}

TEST_F(CommandLine, DefaultsToAllFieldsInRecordOrder)
{
    withPeople();
    EXPECT_EQ(runExportCommandLine({"--export", sheet()}), 0);
    // Without --fields the header names every field, and without --order the people come in record
    // order, which is not the order of their ids.
    QByteArray expected = textLine({"Id", "First Name", "Last Name", "Gender"});
    for (int id : sampleIds(PeopleOrder::Record))
        expected += textLine(exportedValues(samplePerson(id)));
    EXPECT_EQ(readBytes(m_folder.textFile()), expected);
    EXPECT_EQ(readSheet(sheet()).rows, 7);
}

TEST_F(CommandLine, FailuresGiveStatusOne)
{
    // Smith without quotes passes the parsing of arguments, because the text of a filter is read
    // only when the export begins. That is why the status is 1 and not 2.
    withPeople();
    // A filter the evaluator cannot read: nothing is written.
    EXPECT_EQ(runExportCommandLine({"--export", sheet(), "--filter", "PEO:LastName= = Smith"}), 1);
    EXPECT_TRUE(nothingWritten());
    // A sheet that cannot be created: the text file is still complete.
    EXPECT_EQ(runExportCommandLine({"--export", m_folder.file("missing/cli.xls")}), 1);
    // The folder "missing" is not made for the sheet. The run still reads all records, so the text
    // file has 7 line ends, the header and six people, although the status is 1.
    EXPECT_EQ(readBytes(m_folder.textFile()).count("\r\n"), 7);
}

TEST_F(CommandLine, NeedsThePeopleFileOfTheCurrentDirectory)
{
    // withPeople() is left out on purpose. SQLite can create a database merely by opening it, so
    // the test also checks that no PEOPLE.sqlite appears.
    EXPECT_EQ(runExportCommandLine({"--export", sheet()}), 1);
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(QFileInfo::exists(m_folder.file("PEOPLE.sqlite"))) << "no empty people file is made";
}

#ifdef QM_QUILLMERE_PROGRAM
// The program itself, as a script runs it: on a machine without a display.
TEST_F(CommandLine, ProgramRunsWithoutWindow)
{
    withPeople();
    // The test closes its own connection, so the program is alone at the file, as it would be when
    // a script runs it.
    closePeople();
    QProcess program;
    // The test's own environment may name a platform or a display. With these three variables
    // removed, a run that tried to open a window would have nothing to connect to.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    // The program finds the people file in its working directory, and the relative name prog.xls
    // ends up there too.
    program.setWorkingDirectory(m_folder.path());
    program.start(QStringLiteral(QM_QUILLMERE_PROGRAM), {"--export", "prog.xls", "--fields", "PEO:Id", "--order", "PEO:KeyId"});
    // The limit is in milliseconds. On a timeout the test stops here, since the exit code of a
    // process that is still running means nothing.
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << QString::fromLocal8Bit(program.readAllStandardError());
    QByteArray expected = textLine({"Id"});
    for (int id : sampleIds(PeopleOrder::KeyId))
        expected += textLine({QString::number(id)});
    EXPECT_EQ(readBytes(m_folder.textFile()), expected);
    EXPECT_EQ(readSheet(m_folder.file("prog.xls")).rows, 7);

    // The same QProcess is started again, which is possible once the first run has ended;
    // environment and working directory still apply.
    program.start(QStringLiteral(QM_QUILLMERE_PROGRAM), {"--export", "prog.xls", "--order", "sideways"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(errors.contains("--order: no order \"sideways\"")) << errors;
    EXPECT_TRUE(errors.contains("usage: quillmere --export")) << errors;
    EXPECT_EQ(errors.count(u'\n'), 2) << "one line for the message, one for the usage: " << errors;
}

// What prints and ends needs no display either, nor a people file.
TEST_F(CommandLine, ProgramRunsWithoutWindowForHelpAndVersion)
{
    struct Case {
        QStringList args;
        const char *printed;
    };
    // Each case pairs arguments with a piece of text that must be printed. In the last one the
    // export would be complete without --help, but help wins and the status is 0.
    const Case cases[] = {
        {{"--help"}, "--export FILE.xls"},
        {{"-h"}, "Exit status:"},
        {{"--help"}, "3 the windows were ended by a fatal error"},
        {{"--version"}, "quillmere 1."},
        {{"--export", "sheet.xls", "--help"}, "--filter FIELD=TEXT"},
    };
    for (const Case &c : cases) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(m_folder.path());
        program.start(QStringLiteral(QM_QUILLMERE_PROGRAM), c.args);
        ASSERT_TRUE(program.waitForFinished(30000));
        // Help and version go to standard output, whereas refusals go to standard error, so a
        // script can tell them apart.
        const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
        // The exit code counts only after a normal exit, so a crash is ruled out first.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.args.join(u' ');
        EXPECT_EQ(program.exitCode(), 0) << c.args.join(u' ') << program.readAllStandardError().constData();
        EXPECT_TRUE(printed.contains(QString::fromLatin1(c.printed))) << c.args.join(u' ') << ": " << printed;
    }
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(QFileInfo::exists(m_folder.file("PEOPLE.sqlite")));
}

// The program as a script starts it in the test's folder, without a display.
class Program {
public:
    // Environment and folder are set once and hold for every later start. One object can run the
    // program several times, one run after the other.
    explicit Program(const WorkFolder &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder.path());
    }
    // Returns as soon as the start is under way; the test that kills the program uses this to act
    // while it runs. run() waits for the end.
    void start(const QStringList &args) { m_process.start(QStringLiteral(QM_QUILLMERE_PROGRAM), args); }
    // Runs to the end; the exit status.
    int run(const QStringList &args)
    {
        start(args);
        // An EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns int.
        EXPECT_TRUE(m_process.waitForFinished(60000));
        // Reading empties the process's buffer, so the text is kept in m_errors, where errors()
        // can return it any number of times until the next run() replaces it.
        m_errors = QString::fromLocal8Bit(m_process.readAllStandardError());
        // A killed or crashed program gives -1, which no expected status equals.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString errors() const { return m_errors; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_errors;
};

void writeText(const QString &path, const QByteArray &bytes)
{
    // The file object closes the file when it goes out of scope, so the bytes are written out
    // before the program under test starts.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the folder holds besides the people file and its companions.
QStringList outputsIn(const WorkFolder &folder)
{
    // Hidden and System are needed to see leftovers: names that begin with a dot, pipes and links
    // without a target. The names come back sorted, so a test can compare the whole list.
    QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString &name) { return name.startsWith(u"PEOPLE.sqlite"); });
    return names;
}

// Every message is one line of its own.
void expectOneLinePerMessage(const QString &errors)
{
    // Skipping empty parts drops the piece after the last line end, so a text that ends with a
    // newline does not fail.
    for (const QString &line : errors.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(u"quillmere: ") || line.startsWith(u"usage: ")) << line;
}

// A database as SQLite's own API leaves it: its tables, its journal mode.
struct DatabaseState {
    QStringList tables;
    QString journalMode;
    // Compares tables and journal mode member by member, so a test can compare the state before
    // and after a run in one step.
    bool operator==(const DatabaseState &) const = default;
};

// With change the SQL runs before the state is read, so the result already includes it; without it
// the function only looks. The CREATE flag lets a case build its database from nothing.
DatabaseState databaseState(const QString &path, const char *change = nullptr)
{
    DatabaseState state;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    if (change) {
        EXPECT_EQ(sqlite3_exec(db, change, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    // Collects the first column of each row. If the statement cannot be prepared it stays null:
    // the loop is skipped, finalizing null does nothing, and the list is empty.
    auto column = [&](const char *sql) {
        QStringList values;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return values;
    };
    state.tables = column("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    state.journalMode = column("PRAGMA journal_mode").value(0);
    // SQLite refuses to close a connection with open statements, so column() finalizes each one
    // before this point.
    sqlite3_close(db);
    return state;
}

// peopleFile and prepare together choose the starting file: neither gives a zero-length file,
// prepare alone a foreign database, and both a people file changed afterwards.
struct ReadOnlyCase {
    const char *name;
    const char *prepare;   // SQL run on PEOPLE.sqlite before the export (null: a zero-length file)
    bool peopleFile;       // made by quillmere first
    int status;
};

class ProgramReads : public CommandLine, public ::testing::WithParamInterface<ReadOnlyCase> {};

// The export never creates, extends or converts the file it reads.
TEST_P(ProgramReads, ProgramRunsWithoutWindowAndOnlyReadsThePeopleFile)
{
    const ReadOnlyCase &c = GetParam();
    const QString people = m_folder.file("PEOPLE.sqlite");
    if (c.peopleFile) {
        withPeople();
        // SQLite can leave write-ahead logging only when no other connection is open, so the file
        // is closed before prepare changes its journal mode.
        closePeople();
    } else if (!c.prepare) {
        writeText(people, QByteArray());
    }
    DatabaseState before;
    if (c.prepare)
        before = databaseState(people, c.prepare);
    // Taken after prepare has run, since that step itself changes the file. From here on the bytes
    // must stay the same.
    const QByteArray bytes = readBytes(people);

    Program program(m_folder);
    EXPECT_EQ(program.run({"--export", "sheet.xls"}), c.status) << program.errors();
    expectOneLinePerMessage(program.errors());
    if (c.status != 0) {
        EXPECT_TRUE(program.errors().contains("Nothing was exported")) << program.errors();
        EXPECT_EQ(outputsIn(m_folder), QStringList());
    }
    // The bytes are compared before databaseState() opens the file again, so only the program can
    // have caused a difference.
    EXPECT_EQ(readBytes(people), bytes);
    if (c.prepare) {
        // Read through SQLite, this also takes in what a write-ahead log would add, which the
        // bytes of the main file alone do not show.
        EXPECT_EQ(databaseState(people), before);
    } else if (!c.peopleFile) {
        // SQLite takes a zero-length file for an empty database and would fill it at the first
        // write, so its size must still be 0.
        EXPECT_EQ(QFileInfo(people).size(), 0);
    }
}

// The foreign database is sound SQLite but has no people table. Only the real people file gives
// status 0, although its journal mode was changed.
INSTANTIATE_TEST_SUITE_P(
    Files, ProgramReads,
    ::testing::Values(
        ReadOnlyCase{"ZeroLengthFile", nullptr, false, 1},
        ReadOnlyCase{"AnotherProgramsDatabase", "CREATE TABLE things(x); PRAGMA journal_mode=DELETE;", false, 1},
        ReadOnlyCase{"PeopleFileInRollbackMode", "PRAGMA journal_mode=DELETE;", true, 0}),
    [](const ::testing::TestParamInfo<ReadOnlyCase> &info) { return std::string(info.param.name); });

// A second export in the same folder, in another process, while the first
// holds the text file: refused, and nothing of it is written.
TEST_F(CommandLine, ProgramRunsWithoutWindowButNotBesideAnotherExport)
{
    withPeople();
    writeText(m_folder.textFile(), "previous export\r\n");
    ExportLists lists;
    lists.fill();
    lists.rebuild(lists.tables().front().id);
    ExcelWrite writer;
    ExportChoice choice;
    choice.sheetFile = m_folder.file("first.xls");
    ExportEngine first(lists, writer, choice);
    // From begin() until finish() this engine, in the test's own process, holds the text file; the
    // program started below meets it from outside.
    ASSERT_TRUE(first.begin());

    Program second(m_folder);
    EXPECT_EQ(second.run({"--export", "second.xls"}), 1);
    EXPECT_TRUE(second.errors().contains("Can't create file ./people_exp.csv")) << second.errors();
    expectOneLinePerMessage(second.errors());
    // The second run stops at the text file, before it creates its sheet.
    EXPECT_FALSE(QFileInfo::exists(m_folder.file("second.xls")));
    // The first run has begun too, yet the old text is still there: the new one takes its place
    // only when the run finishes.
    EXPECT_EQ(readBytes(m_folder.textFile()), "previous export\r\n");

    // The order is begin(), readRecords(), finish(). Only the last completes the files and gives
    // the outcome.
    first.readRecords();
    EXPECT_TRUE(first.finish().succeeded());
    EXPECT_EQ(readBytes(m_folder.textFile()).count("\r\n"), 1 + int(samplePeople().size()));
    EXPECT_EQ(readSheet(m_folder.file("first.xls")).rows, 1 + int(samplePeople().size()));
    // Once the first has finished, the folder is free again.
    EXPECT_EQ(second.run({"--export", "second.xls"}), 0) << second.errors();
    EXPECT_EQ(outputsIn(m_folder), (QStringList{"first.xls", "people_exp.csv", "second.xls"}));
}

TEST_F(CommandLine, ProgramRunsWithoutWindowAndNeverCutsAName)
{
    withPeople();
    closePeople();
    // The name has 304 characters with its extension, and the usual Linux file systems allow 255
    // bytes. The system must refuse it; a name cut to fit would show up as an extra entry in the
    // folder below.
    const QString tooLong = QString(300, u'n') + ".xls";
    Program program(m_folder);
    EXPECT_EQ(program.run({"--export", tooLong}), 1);
    EXPECT_TRUE(program.errors().contains("File name too long")) << program.errors();
    expectOneLinePerMessage(program.errors());
    // The text file is still written; no shorter name is.
    EXPECT_EQ(outputsIn(m_folder), QStringList{"people_exp.csv"});
}

// A run killed at a point the test chooses: the sheet is a pipe the test
// opens and never reads, so the export stops for good at its first full
// buffer, in the middle of the records. Then kill -9.
TEST_F(CommandLine, ProgramRunsWithoutWindowAndKilledLeavesThePreviousFiles)
{
    // 8000 people make a sheet far larger than a pipe holds, so the program cannot finish while
    // nobody reads. The remainder by 97 repeats the last names, from Last0 to Last96.
    std::vector<PeopleRecord> many;
    for (int id = 1; id <= 8000; ++id) {
        PeopleRecord person;
        person.id = id;
        person.firstName = QStringLiteral("First%1").arg(id);
        person.lastName = QStringLiteral("Last%1").arg(id % 97);
        person.gender = id % 2 ? QStringLiteral("F") : QStringLiteral("M");
        many.push_back(person);
    }
    QString why;
    ASSERT_TRUE(openPeople(m_folder, many, &why)) << why;
    closePeople();
    writeText(m_folder.textFile(), "previous export\r\n");
    writeText(m_folder.file("sheet.xls"), "previous sheet");
    const QString pipe = m_folder.file("pipe.xls");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The reading end is opened first, so the program finds a reader when it opens the pipe to
    // write. O_NONBLOCK lets this call return at once although no writer is there yet.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    Program program(m_folder);
    program.start({"--export", "pipe.xls"});
    // The process id used by the kill below is valid only once the program has started.
    ASSERT_TRUE(program.process().waitForStarted());
    // poll() gives 1 as soon as bytes arrive and 0 after 60 seconds without any. The bytes are
    // never read, so the pipe fills up and the program stays stuck.
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 60000), 1) << "the export reached its first full buffer";
    EXPECT_EQ(program.process().state(), QProcess::Running);
    ::kill(pid_t(program.process().processId()), SIGKILL);
    ASSERT_TRUE(program.process().waitForFinished(30000));
    // The end must come from the signal. A normal exit would mean that the export had finished or
    // given up by itself.
    EXPECT_EQ(program.process().exitStatus(), QProcess::CrashExit);
    ::close(reader);

    EXPECT_EQ(readBytes(m_folder.textFile()), "previous export\r\n");
    EXPECT_EQ(readBytes(m_folder.file("sheet.xls")), "previous sheet");

    // The next run replaces both and leaves nothing else behind.
    ASSERT_TRUE(QFile::remove(pipe));
    // The program is run again in the same folder, so this also covers whatever the killed run
    // left there.
    EXPECT_EQ(program.run({"--export", "sheet.xls", "--fields", "Id"}), 0) << program.errors();
    // The header and 8000 people.
    EXPECT_EQ(readBytes(m_folder.textFile()).count("\r\n"), 8001);
    EXPECT_EQ(readSheet(m_folder.file("sheet.xls")).rows, 8001);
    EXPECT_EQ(outputsIn(m_folder), (QStringList{"people_exp.csv", "sheet.xls"}));
}

// The program on a file whose key was damaged behind its back: a run in the
// damaged key's order finds it at the key's end, says "Invalid Key" and
// leaves no file of its own (the export only reads, so the key is rebuilt
// at the program's next start). Record order reads no key and exports what
// the table holds.
struct DamagedKey {
    const char *name;
    const char *order;
    const char *index;
    // In the cases that spell the bytes out, from and to have the same length, five bytes each, so
    // an entry changes its value and not its size.
    QByteArray from, to;
    // True when the chosen order goes through the damaged key, and the run must then fail; false
    // when it must succeed in spite of the damage.
    bool keyRead;
};

class ProgramOnDamagedKeys : public CommandLine, public ::testing::WithParamInterface<DamagedKey> {};

TEST_P(ProgramOnDamagedKeys, ProgramRunsWithoutWindowAndExportsTheSoundRows)
{
    const DamagedKey &c = GetParam();
    withPeople();
    closePeople();
    const QString data = m_folder.file("PEOPLE.sqlite");
    // The file is closed by now, so the damage is done on disk with no open connection in this
    // process.
    damageIndex(data, c.index, c.from, c.to);
    // Uses the sqlite3 command-line tool, which must be in the search path. For a sound file it
    // prints "ok" and a line end.
    auto integrity = [&] {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {data, "PRAGMA integrity_check;"});
        shell.waitForFinished(30000);
        return QString::fromLocal8Bit(shell.readAllStandardOutput());
    };
    ASSERT_NE(integrity(), QStringLiteral("ok\n")) << "really damaged";

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_folder.path());
    program.start(QStringLiteral(QM_QUILLMERE_PROGRAM), {"--export", "prog.xls", "--order", c.order});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), c.keyRead ? 1 : 0) << errors;
    EXPECT_EQ(errors.contains(QStringLiteral("Invalid Key: people key file is invalid. Key must be rebuilt.")), c.keyRead)
        << errors;
    // Checked in every case: even a successful export must not repair the key as a side effect.
    EXPECT_NE(integrity(), QStringLiteral("ok\n")) << "the export leaves the file as it is";
    if (c.keyRead) {
        EXPECT_FALSE(QFileInfo::exists(m_folder.textFile()));
        EXPECT_FALSE(QFileInfo::exists(m_folder.file("prog.xls")));
        // With a damaged key in use there are no files to compare. What follows is for runs that
        // do not read the key.
        return;
    }

    // Turns the order's name back into the value sampleIds() takes, and anything else counts as
    // record order. Of the present cases only "record" gets this far.
    const PeopleOrder order = QByteArray(c.order) == "PEO:KeyId" ? PeopleOrder::KeyId
                            : QByteArray(c.order) == "PEO:KeyLastName" ? PeopleOrder::KeyLastName : PeopleOrder::Record;
    QByteArray expected = textLine({"Id", "First Name", "Last Name", "Gender"});
    for (int id : sampleIds(order))
        expected += textLine(exportedValues(samplePerson(id)));
    EXPECT_EQ(readBytes(m_folder.textFile()), expected);
    EXPECT_EQ(readSheet(m_folder.file("prog.xls")).rows, 7);
}

// Entries of the id key: a header of 3 bytes, then the id and the stored
// position as one-byte integers (Id 7 is stored third; 8 still sorts
// between 5 and 10, but is not its row's).
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOnDamagedKeys,
    ::testing::Values(
        DamagedKey{"LastNameKeyRead", "PEO:KeyLastName", "people_key_last_name", lastNameKey(QStringLiteral("Adams")),
                   lastNameKey(QStringLiteral("Zdams")), true},
        DamagedKey{"LastNameTextRead", "PEO:KeyLastName", "people_key_last_name", "Adams", "Zdams", true},
        DamagedKey{"IdKeyRead", "PEO:KeyId", "people_key_id", QByteArray("\x03\x01\x01\x07\x03", 5),
                   QByteArray("\x03\x01\x01\x08\x03", 5), true},
        DamagedKey{"RecordOrderReadsNoKey", "record", "people_key_last_name", "Adams", "Zdams", false}),
    [](const ::testing::TestParamInfo<DamagedKey> &info) { return std::string(info.param.name); });
#endif

} // namespace
} // namespace qm::test
