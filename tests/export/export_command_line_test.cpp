// The command-line export: the same engine without a window, on the people
// file of the current directory.

#include "app/command_line.h"
#include "export_test_support.h"
#include "gtest_qt_print.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// The program's own dispatch of its arguments, short of opening a window.
int runExportCommandLine(const QStringList &args)
{
    const std::optional<int> status = runWithoutWindow(parseProgramArguments(args));
    EXPECT_TRUE(status.has_value()) << "the arguments would open the windows: " << args.join(u' ').toStdString();
    return status.value_or(-1);
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    void withPeople()
    {
        QString why;
        ASSERT_TRUE(openPeople(m_folder, samplePeople(), &why)) << why;
    }
    QString sheet() const { return m_folder.file("cli.xls"); }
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
    withPeople();
    QStringList args = GetParam().args;
    args.replaceInStrings("SHEET", sheet());
    EXPECT_EQ(runExportCommandLine(args), 2);
    EXPECT_TRUE(nothingWritten());
}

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
        BadArguments{"FilterWithoutExport", {"--filter", "PEO:Id= > 3"}}),
    [](const ::testing::TestParamInfo<BadArguments> &info) { return std::string(info.param.name); });

TEST_F(CommandLine, ExportsChosenFieldsOrderAndFilters)
{
    withPeople();
    EXPECT_EQ(runExportCommandLine({"--export", sheet(), "--fields", "LastName,PEO:Id", "--order", "PEO:KeyLastName",
                                    "--filter", "PEO:Gender= = 'F'", "--filter=PEO:Id= > 1"}),
              0);
    // Columns keep the table's field order; the L with stroke sorts among the L's.
    EXPECT_EQ(readBytes(m_folder.textFile()), textLine({"Id", "Last Name"}) + textLine({"10", "\u0141ukasz"}) +
                                                  textLine({"5", "Smith"}));
    const Sheet read = readSheet(sheet());
    ASSERT_EQ(read.error, QString());
    EXPECT_EQ(read.rows, 3);
    EXPECT_EQ(read.rowTexts(1), (QStringList{"10", "?ukasz"}));
}

TEST_F(CommandLine, ExportWithEqualsSignTakesTheFile)
{
    withPeople();
    EXPECT_EQ(runExportCommandLine({"--export=" + sheet(), "--order=PEO:KeyId"}), 0);
    EXPECT_EQ(readSheet(sheet()).rows, 7);
}

TEST_F(CommandLine, DefaultsToAllFieldsInRecordOrder)
{
    withPeople();
    EXPECT_EQ(runExportCommandLine({"--export", sheet()}), 0);
    QByteArray expected = textLine({"Id", "First Name", "Last Name", "Gender"});
    for (int id : sampleIds(PeopleOrder::Record))
        expected += textLine(exportedValues(samplePerson(id)));
    EXPECT_EQ(readBytes(m_folder.textFile()), expected);
    EXPECT_EQ(readSheet(sheet()).rows, 7);
}

TEST_F(CommandLine, FailuresGiveStatusOne)
{
    withPeople();
    // A filter the evaluator cannot read: nothing is written.
    EXPECT_EQ(runExportCommandLine({"--export", sheet(), "--filter", "PEO:LastName= = Smith"}), 1);
    EXPECT_TRUE(nothingWritten());
    // A sheet that cannot be created: the text file is still complete.
    EXPECT_EQ(runExportCommandLine({"--export", m_folder.file("missing/cli.xls")}), 1);
    EXPECT_EQ(readBytes(m_folder.textFile()).count("\r\n"), 7);
}

TEST_F(CommandLine, NeedsThePeopleFileOfTheCurrentDirectory)
{
    EXPECT_EQ(runExportCommandLine({"--export", sheet()}), 1);
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(QFileInfo::exists(m_folder.file("PEOPLE.sqlite"))) << "no empty people file is made";
}

#ifdef QM_QUILLMERE_PROGRAM
// The program itself, as a script runs it: on a machine without a display.
TEST_F(CommandLine, ProgramRunsWithoutWindow)
{
    withPeople();
    closePeople();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_folder.path());
    program.start(QStringLiteral(QM_QUILLMERE_PROGRAM), {"--export", "prog.xls", "--fields", "PEO:Id", "--order", "PEO:KeyId"});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << QString::fromLocal8Bit(program.readAllStandardError());
    QByteArray expected = textLine({"Id"});
    for (int id : sampleIds(PeopleOrder::KeyId))
        expected += textLine({QString::number(id)});
    EXPECT_EQ(readBytes(m_folder.textFile()), expected);
    EXPECT_EQ(readSheet(m_folder.file("prog.xls")).rows, 7);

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
    const Case cases[] = {
        {{"--help"}, "--export FILE.xls"},
        {{"-h"}, "Exit status:"},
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
        const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.args.join(u' ');
        EXPECT_EQ(program.exitCode(), 0) << c.args.join(u' ') << program.readAllStandardError().constData();
        EXPECT_TRUE(printed.contains(QString::fromLatin1(c.printed))) << c.args.join(u' ') << ": " << printed;
    }
    EXPECT_TRUE(nothingWritten());
    EXPECT_FALSE(QFileInfo::exists(m_folder.file("PEOPLE.sqlite")));
}
#endif

} // namespace
} // namespace qm::test
