// The export engine on a real people file: both files of every run, the
// text file byte for byte and the sheet as xlrd (.xls) or openpyxl (.xlsx)
// reads it.

#include "export/export_engine.h"
#include "export/code_page.h"
#include "export/export_lists.h"
#include "export/xlsx_sheet.h"
#include "export_test_support.h"
#include "gtest_qt_print.h"
#include "framework/core/picture.h"
#include "framework/core/scripted_presenter.h"
#include "writer/excel_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <tuple>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>


namespace qm::test {
namespace {

// AllFields, AllHeaders and the list from exportedValues() share one order, that of the table.
// expectFiles() uses one index for all three, so a new field must go to the same place in each.
const QStringList AllFields{"PEO:Id", "PEO:FirstName", "PEO:LastName", "PEO:Gender"};
const QStringList AllHeaders{"Id", "First Name", "Last Name", "Gender"};

// The kind of sheet follows from the extension of the name the save dialog answers; see
// sheetPath().
enum class SheetKind { Xls, Xlsx };

class ExportRun : public ::testing::Test {
protected:
    // The default lets plain TEST_F tests run with an .xls; derived fixtures pass their own kind.
    explicit ExportRun(SheetKind kind = SheetKind::Xls) : m_kind(kind) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QString why;
        // The people file is opened before the engine is used, because the engine reads from the
        // shared file. The lists are then filled and rebuilt for table 1. Until select() changes
        // it, every field is exported.
        ASSERT_TRUE(openPeople(m_folder, samplePeople(), &why)) << why;
        m_lists.fill();
        m_lists.rebuild(1);
        // The answer holds for every later run until a test sets another one.
        m_dialog.answer(sheetPath());
    }

    QString sheetPath() const { return m_folder.file(m_kind == SheetKind::Xlsx ? "out.xlsx" : "out.xls"); }

    void select(const QStringList &fields)
    {
        // Goes through every row, so an earlier selection does not linger. The mark 2 stands for
        // selected and 1 for not selected.
        for (std::size_t row = 0; row < m_lists.fields().size(); ++row)
            m_lists.setSelected(int(row), fields.contains(m_lists.fields()[row].name) ? 2 : 1);
    }
    // A filter stays set for later runs of the same test, as the lists are shared between them.
    void filter(const QString &field, const QString &text) { m_lists.setFilter(m_lists.fieldRow(field), text); }

    ExportOutcome run(int keyRow = 0)
    {
        // Each run gets a new engine on the same lists and writer. The choice names no sheet file,
        // so the engine asks the scripted save dialog.
        ExportChoice choice;
        choice.keyRow = keyRow;
        ExportEngine engine(m_lists, m_writer, choice);
        return engine.run();
    }

    // What both files must hold for these fields and these people.
    void expectFiles(const QStringList &fields, const std::vector<int> &ids)
    {
        QStringList headers;
        std::vector<int> columns;
        // Walks AllFields and not the argument, so the expected columns stand in table order
        // however the caller lists the fields.
        for (int i = 0; i < AllFields.size(); ++i) {
            if (fields.contains(AllFields[i])) {
                headers << AllHeaders[i];
                columns.push_back(i);
            }
        }
        // With no field selected this is still one line for the header and one for each person,
        // because the text file gets its lines even when the sheet has no cell.
        QByteArray text = textLine(headers);
        QList<QStringList> rows{headers};
        for (int id : ids) {
            const QStringList all = exportedValues(samplePerson(id));
            QStringList values;
            for (int c : columns)
                values << all[c];
            text += textLine(values);
            rows << values;
        }
        EXPECT_EQ(readBytes(m_folder.textFile()), text);
        // The two kinds differ in empty cells, in characters and in column widths, so the workbook
        // has its own check.
        if (m_kind == SheetKind::Xlsx) {
            expectWorkbook(rows, int(columns.size()));
            return;
        }

        const Sheet sheet = readSheet(sheetPath());
        ASSERT_EQ(sheet.error, QString());
        EXPECT_EQ(sheet.encoding, "cp1252");
        if (columns.empty()) {
            EXPECT_EQ(sheet.rows, 0) << "no field selected leaves no cell";
            return;
        }
        // These two must be ASSERTs, since the loops below index the cells by the expected size.
        ASSERT_EQ(sheet.rows, rows.size());
        ASSERT_EQ(sheet.columns, int(columns.size()));
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < sheet.columns; ++c) {
                const auto &cell = sheet.cells[r][c];
                ASSERT_TRUE(cell.has_value()) << "row " << r + 1 << " column " << c + 1;
                QString expected = rows[r][c];
                if (expected.isEmpty())
                    expected = QStringLiteral(" ");   // an empty label is stored as one blank
                // Of the sample letters outside ASCII only this one is replaced; the accented ones
                // fit code page 1252 and must come back unchanged.
                expected.replace(QChar(0x0141), u'?'); // code page 1252 has no L with stroke
                EXPECT_EQ(cell->text, expected) << "row " << r + 1;
                EXPECT_EQ(cell->kind, 1) << "every cell is a text label";
                EXPECT_EQ(cell->bold, r == 0) << "only the header row is bold";
                EXPECT_EQ(cell->fontName, "Arial");
                // The height is in twentieths of a point: 200 is the 10 points given to SetFont().
                EXPECT_EQ(cell->fontHeight, 200);
                EXPECT_EQ(cell->alignment, 1) << "left-aligned";
            }
        }
    }

    // The .xlsx of the same run: every text as it is (an empty one leaves
    // the cell empty), the header bold, each column as wide as its longest
    // text.
    void expectWorkbook(const QList<QStringList> &rows, int columns)
    {
        const Sheet sheet = readXlsx(sheetPath());
        ASSERT_EQ(sheet.error, QString());
        if (columns == 0) {
            EXPECT_EQ(sheet.rows, 0) << "no field selected leaves no cell";
            return;
        }
        ASSERT_EQ(sheet.rows, rows.size());
        ASSERT_EQ(sheet.columns, columns);
        for (int c = 0; c < columns; ++c) {
            int longest = 0;
            for (int r = 0; r < rows.size(); ++r) {
                // Counts whole code points. A QString's size would count a character outside the
                // basic plane twice and make the expected width too large.
                longest = std::max(longest, int(rows[r][c].toUcs4().size()));
                const auto &cell = sheet.cells[r][c];
                // The .xls holds one blank for an empty text, whereas here the cell must be
                // missing.
                if (rows[r][c].isEmpty()) {
                    EXPECT_FALSE(cell.has_value()) << "row " << r + 1 << " column " << c + 1;
                    continue;
                }
                ASSERT_TRUE(cell.has_value()) << "row " << r + 1 << " column " << c + 1;
                EXPECT_EQ(cell->text, rows[r][c]) << "row " << r + 1;
                EXPECT_EQ(cell->kind, 1) << "every cell is text";
                EXPECT_EQ(cell->bold, r == 0) << "only the header row is bold";
            }
            // One letter is enough for up to 26 columns: index 0 is A and index 3, the last field,
            // is D.
            const QString letter(QChar(u'A' + c));
            ASSERT_TRUE(sheet.columnWidths.contains(letter)) << "column " << c + 1 << " has a width";
            // libxlsxwriter stores a width with the padding of its pixels.
            EXPECT_NEAR(sheet.columnWidths[letter], XlsxSheet::columnWidth(longest), 1.0) << "column " << c + 1;
        }
    }

    SheetKind m_kind;
    // Declared before the lists and the writer, so it is destroyed after them and the folder
    // outlives whatever they still hold.
    WorkFolder m_folder;
    // Takes the messages the user would see, so a test can check that a run showed none.
    ScriptedPresenter m_messages;
    SaveDialogScript m_dialog;
    ExportLists m_lists;
    ExcelWrite m_writer;
};

// --- the table of runs ------------------------------------------------------

struct RunCase {
    const char *name;
    QStringList fields;
    // A map sorts by field name, so filters are set in that order and not as written. Every filter
    // has to pass, so the order does not change which people remain.
    std::map<QString, QString> filters;
    int keyRow;            // 0 record order, 1 PEO:KeyId, 2 PEO:KeyLastName
    std::vector<int> ids;  // people exported, in order
};

class ExportRunCases : public ExportRun, public ::testing::WithParamInterface<std::tuple<RunCase, SheetKind>> {
protected:
    // The parameter is already set when googletest constructs the fixture, so the kind of sheet
    // can be taken from it here.
    ExportRunCases() : ExportRun(std::get<1>(GetParam())) {}
};

TEST_P(ExportRunCases, WritesBothFiles)
{
    const RunCase &c = std::get<0>(GetParam());
    select(c.fields);
    for (const auto &[field, text] : c.filters)
        filter(field, text);
    const ExportOutcome outcome = run(c.keyRow);
    EXPECT_EQ(outcome.status, ExportOutcome::Status::Finished);
    EXPECT_EQ(outcome.problems, QStringList());
    // Counts people only; the header row is not a record.
    EXPECT_EQ(outcome.records, std::int64_t(c.ids.size()));
    // A run that goes well shows no message at all.
    EXPECT_EQ(m_messages.messages().size(), 0);
    expectFiles(c.fields, c.ids);
}

// The ids 5, 2, 7, 3, 10, 1: the order in which the sample people were stored.
const std::vector<int> ByRecord = sampleIds(PeopleOrder::Record);

// Each of the 13 runs is made for both kinds of sheet, 26 tests in all. A filter's text continues
// its field's name: " >= 3 AND PEO:Id <= 7" on PEO:Id reads as PEO:Id >= 3 AND PEO:Id <= 7. By id
// that keeps 3, 5 and 7. " >= 3" alone drops 2 and 1 from the record order and leaves 5, 7, 3, 10.
INSTANTIATE_TEST_SUITE_P(
    Engine, ExportRunCases,
    ::testing::Combine(::testing::Values(
        RunCase{"NoFieldSelected", {}, {}, 0, ByRecord},
        RunCase{"AllFieldsRecordOrder", AllFields, {}, 0, ByRecord},
        RunCase{"AllFieldsByKeyId", AllFields, {}, 1, sampleIds(PeopleOrder::KeyId)},
        RunCase{"AllFieldsByKeyLastName", AllFields, {}, 2, sampleIds(PeopleOrder::KeyLastName)},
        RunCase{"TwoFieldsWithoutGaps", {"PEO:LastName", "PEO:Gender"}, {}, 0, ByRecord},
        RunCase{"FilterOnUnselectedField", {"PEO:FirstName"}, {{"PEO:Id", " >= 3"}}, 0, {5, 7, 3, 10}},
        RunCase{"FilterWithoutLeadingSpace", {"PEO:Id"}, {{"PEO:Id", "=5"}}, 1, {5}},
        RunCase{"LaterFilterLeavesNoRow", {"PEO:Id", "PEO:LastName"}, {{"PEO:Gender", " = 'F'"}}, 0, {5, 10, 1}},
        RunCase{"EveryFilterMustPass", AllFields, {{"PEO:Id", " >= 1"}, {"PEO:Gender", " = 'X'"}}, 0, {}},
        RunCase{"RangeFromTheWizard", AllFields, {{"PEO:Id", " >= 3 AND PEO:Id <= 7"}}, 1, {3, 5, 7}},
        RunCase{"QuotedName", {"PEO:Id"}, {{"PEO:LastName", " = 'Adams'"}}, 0, {3}},
        // A filter reads whatever names it holds, not only its own field's.
        RunCase{"FilterReadsOtherFields", {"PEO:Id"},
                {{"PEO:Id", " >= 1 AND (PEO:LastName = 'Adams' OR UPPER(PEO:FirstName) = 'ANNA')"}}, 0, {5, 3}},
        RunCase{"BlankFilterIsNoFilter", {"PEO:Id"}, {{"PEO:LastName", "    "}}, 1, sampleIds(PeopleOrder::KeyId)}),
        ::testing::Values(SheetKind::Xls, SheetKind::Xlsx)),
    [](const ::testing::TestParamInfo<std::tuple<RunCase, SheetKind>> &info) {
        // googletest wants a different name for every test, so the second kind adds a suffix.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == SheetKind::Xlsx ? "Xlsx" : "");
    });

// --- single behaviours ----------------------------------------------------------

TEST_F(ExportRun, TextFileBytesForAllFields)
{
    // The first two lines spelled out: 40 quoted elements, CR LF.
    ASSERT_TRUE(run().succeeded());
    // Four fields and 36 empty elements make the 40 of every line.
    const QByteArray empties = QByteArray(";\"\"").repeated(36);
    // A quote inside a value is doubled, as in O"Brien, and an empty value is still quoted. The
    // accented capital is two bytes of UTF-8; the "m" after it is no hexadecimal digit, so the
    // escape ends there.
    const QByteArray expected = "\"Id\";\"First Name\";\"Last Name\";\"Gender\"" + empties + "\r\n"
                                "\"5\";\"Anna\";\"Smith\";\"F\"" + empties + "\r\n"
                                "\"2\";\"\";\"O\"\"Brien\";\"M\"" + empties + "\r\n"
                                "\"7\";\"\xc3\x89mile\";\"zola\";\"M\"" + empties + "\r\n";
    // Only the beginning is compared here: the header and the first three people. The other tests
    // compare the whole file.
    EXPECT_TRUE(readBytes(m_folder.textFile()).startsWith(expected));
}

TEST_F(ExportRun, UnreadableFilterStopsBeforeAnyFile)
{
    // A word without quotes cannot be read: the user is told which filter and
    // why, and neither file is touched.
    QFile old(m_folder.textFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous export\r\n");
    old.close();
    // Smith without quotes is neither a text nor a known name, so the filter cannot be evaluated.
    filter("PEO:LastName", " = Smith");
    const ExportOutcome outcome = run();
    EXPECT_EQ(outcome.status, ExportOutcome::Status::NotStarted);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_TRUE(outcome.problems[0].contains("PEO:LastName")) << outcome.problems[0];
    // The message quotes the filter as typed, with its leading blank, so the user can find it.
    EXPECT_TRUE(outcome.problems[0].contains("\" = Smith\"")) << outcome.problems[0];
    EXPECT_EQ(readBytes(m_folder.textFile()), "previous export\r\n");
    EXPECT_FALSE(QFileInfo::exists(sheetPath()));
    // Filters are checked before the user is asked for a file name.
    EXPECT_EQ(m_dialog.calls(), 0);
}

// The entries of the folder beside the people file and its companions.
QStringList outputsIn(const WorkFolder &folder)
{
    // Lists hidden and special entries too, so a temporary file left by a run would show up in the
    // comparisons.
    QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString &name) { return name.startsWith(u"PEOPLE.sqlite"); });
    return names;
}

TEST_F(ExportRun, CancelledDialogLeavesThePreviousTextFile)
{
    // An answer without a name is the user closing the dialog. It also holds for the second run
    // below.
    m_dialog.answer(std::nullopt);
    // No text file before: none after.
    ExportOutcome outcome = run();
    EXPECT_EQ(outcome.status, ExportOutcome::Status::Cancelled);
    EXPECT_EQ(outcome.problems, QStringList());
    // Cancelling must take back whatever the run had prepared, so the folder is as empty as
    // before.
    EXPECT_EQ(outputsIn(m_folder), QStringList());

    // A text file before: the same bytes after.
    QFile previous(m_folder.textFile());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous export\r\n");
    previous.close();
    outcome = run();
    EXPECT_EQ(outcome.status, ExportOutcome::Status::Cancelled);
    EXPECT_EQ(readBytes(m_folder.textFile()), "previous export\r\n");
    EXPECT_EQ(outputsIn(m_folder), QStringList{"people_exp.csv"});
}

// Every way of naming the people file as an output is refused before
// anything is written.
struct PeopleFileName {
    const char *name;
    const char *sheet;       // what the save dialog answers, in the folder
    const char *link;        // made first: a link of this name ...
    const char *linkTarget;  // ... to this file
    bool hardLink;
    const char *named;       // the file the message names
};

// Each case reaches the people file, or one of SQLite's files beside it, in another way. The check
// therefore has to see through spellings and links and cannot just compare names.
class OutputIsThePeopleFile : public ExportRun, public ::testing::WithParamInterface<PeopleFileName> {};

TEST_P(OutputIsThePeopleFile, IsRefusedAndNothingIsTouched)
{
    const PeopleFileName &c = GetParam();
    QFile previous(m_folder.textFile());
    // When the case puts a link at the text file's own name, no earlier export can stand there.
    if (QString::fromLatin1(c.link) != u"people_exp.csv") {
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        previous.write("previous export\r\n");
        previous.close();
    }
    if (*c.link) {
        const QString link = m_folder.file(QString::fromLatin1(c.link));
        const QString target = m_folder.file(QString::fromLatin1(c.linkTarget));
        // Both calls take the target first. The symbolic link holds the bare name, which is looked
        // up from the folder the link is in; the hard link needs the full path of an existing
        // file.
        ASSERT_EQ(c.hardLink ? ::link(QFile::encodeName(target), QFile::encodeName(link))
                             : ::symlink(c.linkTarget, QFile::encodeName(link)),
                  0);
    }
    // The spelling "sub/../PEOPLE.sqlite" leads to the file only if sub exists.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("sub")));
    // Taken after the link and sub are made, so the later comparison shows only what the run did.
    const QStringList before = outputsIn(m_folder);
    const QByteArray people = readBytes(m_folder.file(QStringLiteral("PEOPLE.sqlite")));
    ASSERT_GT(people.size(), 0);

    // An answer that begins with a slash is used as it is; any other is placed in the test's
    // folder.
    m_dialog.answer(QString::fromLatin1(c.sheet).startsWith(u'/') ? QString::fromLatin1(c.sheet)
                                                                  : m_folder.file(QString::fromLatin1(c.sheet)));
    const ExportOutcome outcome = run();
    EXPECT_EQ(outcome.status, ExportOutcome::Status::NotStarted);
    ASSERT_EQ(outcome.problems.size(), 1);
    // The message names the output the user chose, for example link.xls, and not the file behind
    // it.
    EXPECT_TRUE(outcome.problems[0].contains(QString::fromLatin1(c.named))) << outcome.problems[0];
    EXPECT_TRUE(outcome.problems[0].contains(u"is the people file")) << outcome.problems[0];

    EXPECT_EQ(readBytes(m_folder.file(QStringLiteral("PEOPLE.sqlite"))), people);
    EXPECT_EQ(outputsIn(m_folder), before) << "nothing created, nothing removed";
    if (QString::fromLatin1(c.link) != u"people_exp.csv") {
        EXPECT_EQ(readBytes(m_folder.textFile()), "previous export\r\n");
    }
    // The file is still whole: every person is read back.
    PeopleFile::shared().close();
    // Closing and opening again makes the count come from the file on disk and not from an open
    // connection.
    ASSERT_TRUE(PeopleFile::shared().open());
    EXPECT_EQ(PeopleFile::shared().count(), std::int64_t(samplePeople().size()));
}

// SQLite may keep committed changes in the write-ahead log for a while, so a sheet written over
// that file could lose people just as one written over the database itself.
INSTANTIATE_TEST_SUITE_P(
    Export, OutputIsThePeopleFile,
    ::testing::Values(
        PeopleFileName{"SheetByItsName", "PEOPLE.sqlite", "", "", false, "PEOPLE.sqlite"},
        PeopleFileName{"SheetThroughAnotherFolderSpelling", "sub/../PEOPLE.sqlite", "", "", false, "PEOPLE.sqlite"},
        PeopleFileName{"SheetAsTheWriteAheadLog", "PEOPLE.sqlite-wal", "", "", false, "PEOPLE.sqlite-wal"},
        PeopleFileName{"SheetAsTheSharedMemory", "PEOPLE.sqlite-shm", "", "", false, "PEOPLE.sqlite-shm"},
        PeopleFileName{"SheetAsTheRollbackJournal", "PEOPLE.sqlite-journal", "", "", false, "PEOPLE.sqlite-journal"},
        PeopleFileName{"SheetThroughALink", "link.xls", "link.xls", "PEOPLE.sqlite", false, "link.xls"},
        PeopleFileName{"SheetAsAHardLink", "hard.xls", "hard.xls", "PEOPLE.sqlite", true, "hard.xls"},
        PeopleFileName{"TextFileALink", "out.xls", "people_exp.csv", "PEOPLE.sqlite", false, "./people_exp.csv"},
        PeopleFileName{"TextFileAHardLink", "out.xls", "people_exp.csv", "PEOPLE.sqlite", true, "./people_exp.csv"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExportRun, LinkPlantedAtTheTextFileIsReplacedNotFollowed)
{
    const QString elsewhere = m_folder.file(QStringLiteral("sub/mine.txt"));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("sub")));
    QFile mine(elsewhere);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    // On this platform QFile::link() makes a symbolic link. Writing through it would destroy
    // mine.txt in another folder.
    ASSERT_TRUE(QFile::link(elsewhere, m_folder.textFile()));
    ASSERT_TRUE(run().succeeded());
    EXPECT_EQ(readBytes(elsewhere), "mine");
    // The finished text takes the place of the link itself, so afterwards an ordinary file has
    // that name.
    EXPECT_FALSE(QFileInfo(m_folder.textFile()).isSymLink());
    expectFiles(AllFields, sampleIds(PeopleOrder::Record));
    // No temporary file was made beside the link's target either.
    EXPECT_EQ(QDir(m_folder.file(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden), QStringList{"mine.txt"});
}

TEST_F(ExportRun, TwoRunsInARow)
{
    ASSERT_TRUE(run().succeeded());
    const QString second = m_folder.file(QStringLiteral("second.xls"));
    m_dialog.answer(second);
    select({"PEO:Id"});
    // Key row 1 is the order by id, so the first person in the second sheet is 1.
    ASSERT_TRUE(run(1).succeeded());
    // The second dialog starts from the first run's name; the text file is
    // replaced, and both sheets stay.
    ASSERT_EQ(m_dialog.startNames().size(), 2);
    EXPECT_EQ(m_dialog.startNames()[1], sheetPath());
    // The first sheet keeps all four columns: the narrower second run has not touched it.
    EXPECT_EQ(readSheet(sheetPath()).columns, 4);
    const Sheet sheet = readSheet(second);
    EXPECT_EQ(sheet.columns, 1);
    EXPECT_EQ(sheet.rowTexts(1), QStringList{"1"});
    QByteArray text = textLine({"Id"});
    for (int id : sampleIds(PeopleOrder::KeyId))
        text += textLine({QString::number(id)});
    EXPECT_EQ(readBytes(m_folder.textFile()), text);
}

TEST_F(ExportRun, SheetThatCannotBeCreatedIsReported)
{
    // The folder in this path does not exist, and the export does not make it.
    const QString missing = m_folder.file(QStringLiteral("no such folder/out.xls"));
    m_dialog.answer(missing);
    const ExportOutcome outcome = run();
    // Finished means that all records were read; it does not mean that both files are good.
    // Callers have to look at problems as well, or at succeeded().
    EXPECT_EQ(outcome.status, ExportOutcome::Status::Finished);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_TRUE(outcome.problems[0].contains(missing)) << outcome.problems[0];
    EXPECT_TRUE(outcome.problems[0].contains("No such file or directory")) << outcome.problems[0];
    // The text file is still written in full.
    EXPECT_EQ(readBytes(m_folder.textFile()).count("\r\n"), 1 + int(samplePeople().size()));
}

TEST_F(ExportRun, TextFileThatCannotBeCreated)
{
    // A folder at the text file's name cannot be replaced by a file, so the run cannot begin.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("people_exp.csv")));
    const ExportOutcome outcome = run();
    EXPECT_EQ(outcome.status, ExportOutcome::Status::NotStarted);
    EXPECT_EQ(outcome.problems, QStringList{"Can't create file ./people_exp.csv"});
    EXPECT_EQ(m_dialog.calls(), 0) << "the run ends before the save dialog";
    EXPECT_EQ(outputsIn(m_folder), QStringList{"people_exp.csv"}) << "no file is left behind";
}

TEST_F(ExportRun, FullDiskIsReportedForEitherFile)
{
    // Every write to this Linux device fails as if the disk were full. Other systems may not have
    // it, and then the test is skipped.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    // The sheet on a full disk: the text file is complete, the sheet is not.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), m_folder.file(QStringLiteral("full.xls"))));
    m_dialog.answer(m_folder.file(QStringLiteral("full.xls")));
    ExportOutcome outcome = run();
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_TRUE(outcome.problems[0].contains("full.xls")) << outcome.problems[0];
    EXPECT_TRUE(outcome.problems[0].contains("No space left on device")) << outcome.problems[0];
    // One problem with either file is enough for succeeded() to be false.
    EXPECT_FALSE(outcome.succeeded());

    // The text file meets the system's limit on a file's size: the limit
    // lies between what the sheet and what the text file need, measured on
    // a run without it.
    m_dialog.answer(sheetPath());
    select({"PEO:Id"});
    ASSERT_TRUE(run().succeeded());
    const qint64 sheetSize = QFileInfo(sheetPath()).size();
    const qint64 textSize = QFileInfo(m_folder.textFile()).size();
    // The limit set below is the middle of the two sizes. With a gap of more than 64 bytes it lies
    // at least 32 bytes above the sheet's size and still below the text file's, so only the text
    // file can hit it.
    ASSERT_LT(sheetSize + 64, textSize);
    QFile previous(m_folder.textFile());
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly | QIODevice::Truncate));
    previous.write("previous export\r\n");
    previous.close();
    // The sheet of the measuring run is removed, so the one read at the end can come only from the
    // limited run.
    ASSERT_TRUE(QFile::remove(sheetPath()));
    {
        // The limit lasts only for these braces. The checks after them run without it.
        FileSizeLimit limit((sheetSize + textSize) / 2);
        outcome = run();
    }
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_TRUE(outcome.problems[0].contains("./people_exp.csv")) << outcome.problems[0];
    EXPECT_TRUE(outcome.problems[0].contains("File too large")) << outcome.problems[0];
    // The new text replaces the old one only when it is complete, so a failed write leaves the old
    // file.
    EXPECT_EQ(readBytes(m_folder.textFile()), "previous export\r\n") << "the previous text file stays";
    EXPECT_EQ(readSheet(sheetPath()).rows, 1 + int(samplePeople().size()));
    EXPECT_EQ(outputsIn(m_folder), (QStringList{"full.xls", "out.xls", "people_exp.csv"})) << "no temporary file is left";
}

TEST_F(ExportRun, OnlyOneRunAtATime)
{
    ExportEngine first(m_lists, m_writer, {});
    ASSERT_TRUE(first.begin());
    EXPECT_TRUE(ExportEngine::isRunInProgress());

    // The second engine has its own writer and lists, so only the run in progress can be the
    // reason for the refusal.
    ExcelWrite otherWriter;
    ExportLists otherLists;
    otherLists.fill();
    otherLists.rebuild(1);
    ExportEngine second(otherLists, otherWriter, {});
    EXPECT_FALSE(second.begin());
    // finish() can also be called after a refused begin() and is how the caller learns why.
    const ExportOutcome refused = second.finish();
    EXPECT_EQ(refused.status, ExportOutcome::Status::NotStarted);
    ASSERT_EQ(refused.problems.size(), 1);
    EXPECT_TRUE(refused.problems[0].contains("in progress"));
    EXPECT_EQ(m_dialog.calls(), 1) << "the refused run asks for no file";

    first.readRecords();
    // The first run is unharmed by the refused one and writes both files in full.
    EXPECT_TRUE(first.finish().succeeded());
    EXPECT_FALSE(ExportEngine::isRunInProgress());
    expectFiles(AllFields, ByRecord);
}

TEST_F(ExportRun, ValuesAreCutToTheirPicture)
{
    // "@S10" holds ten positions: the smallest Id loses its last digit, as
    // the picture formats it.
    PeopleFile::shared().buffer() = PeopleRecord{INT32_MIN, "Max", "Min", "M"};
    ASSERT_EQ(PeopleFile::shared().insert(), FileResult::Ok);
    select({"PEO:Id"});
    // No sample person has a negative id, so the filter leaves only the new one.
    filter("PEO:Id", " < 0");
    ASSERT_TRUE(run().succeeded());
    // The value is -2147483648, eleven characters with its sign. Ten positions keep "-214748364",
    // and the same cut must show in both files.
    const QString expected = formatPicture(QVariant(INT32_MIN), "@S10").trimmed();
    EXPECT_EQ(expected, "-214748364");
    EXPECT_EQ(readBytes(m_folder.textFile()), textLine({"Id"}) + textLine({expected}));
    EXPECT_EQ(readSheet(sheetPath()).rowTexts(1), QStringList{expected});
}

TEST_F(ExportRun, CodePage1252ReachesTheSheet)
{
    // The text file keeps UTF-8; the sheet gets code page 1252 with "?" for
    // what it cannot hold (checked cell by cell in expectFiles).
    select({"PEO:FirstName", "PEO:LastName"});
    ASSERT_TRUE(run(1).succeeded());
    const Sheet sheet = readSheet(sheetPath());
    // Row 6 in the order 1, 2, 3, 5, 7, 10 is the person with id 10.
    EXPECT_EQ(sheet.rowTexts(6), (QStringList{"Zo\u00eb", "?ukasz"}));
    // Here the same name keeps its first letter, as two bytes of UTF-8.
    EXPECT_TRUE(readBytes(m_folder.textFile()).contains("\"Zo\xc3\xab\";\"\xc5\x81ukasz\""));
}

TEST_F(ExportRun, SheetIsExactlyTheWritersCalls)
{
    // The .xls is what these calls on a writer of its own give, byte for
    // byte: four fonts, the formats, bold left-aligned header labels, plain
    // left-aligned data labels in code page 1252.
    ASSERT_TRUE(run().succeeded());
    const QString reference = m_folder.file("reference.xls");
    ExcelWrite writer;
    ASSERT_EQ(writer.CreateXLSFile(QFile::encodeName(reference).toStdString()), 0);
    // Fonts, formats and cells are written in this order because the files are compared as bytes;
    // another order of calls could give a different file that looks the same.
    writer.SetFont("Arial", 10, 0);
    writer.SetFont("Arial", 10, tabulon::kBold);
    writer.SetFont("Arial", 10, tabulon::kBold | tabulon::kUnderline);
    writer.SetFont("Courier", 16, tabulon::kBold | tabulon::kItalic);
    writer.WriteFormats();
    QList<QStringList> rows{AllHeaders};
    for (int id : ByRecord)
        rows << exportedValues(samplePerson(id));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            // The writer counts columns and rows from 1, hence the + 1 on both. Only the second
            // argument tells the header row from the data rows.
            ASSERT_EQ(writer.WriteValue(tabulon::kLabelCell, r == 0 ? 64 : 0, 1, 0, std::uint16_t(c + 1),
                                        std::uint16_t(r + 1), toCp1252(rows[r][c]), 1),
                      0);
        }
    }
    // The file must be closed before its bytes are read back.
    ASSERT_EQ(writer.CloseXLSFile(), 0);
    EXPECT_EQ(readBytes(sheetPath()), readBytes(reference));
}

// --- the .xlsx beside the .xls ---------------------------------------------------

class ExportWorkbook : public ExportRun {
protected:
    // All tests of this fixture get out.xlsx as the dialog's answer unless they set another.
    ExportWorkbook() : ExportRun(SheetKind::Xlsx) {}
};

TEST_F(ExportWorkbook, KeepsEveryCharacterThatCodePage1252Lacks)
{
    select({"PEO:FirstName", "PEO:LastName"});
    ASSERT_TRUE(run(1).succeeded());
    const Sheet sheet = readXlsx(sheetPath());
    ASSERT_EQ(sheet.error, QString());
    // The same person as in the .xls test, now with the first letter kept.
    EXPECT_EQ(sheet.rowTexts(6), (QStringList{"Zo\u00eb", "\u0141ukasz"}));
    EXPECT_FALSE(QFileInfo::exists(m_folder.file("out.xls"))) << "only the chosen kind of sheet is written";
}

TEST_F(ExportWorkbook, DialogOffersBothKindsAndRemembersTheName)
{
    // The save dialog offers .xls first and .xlsx after it; the next run's
    // dialog starts from the workbook's name, and a .xls chosen then is the
    // writer's file again.
    std::vector<tabulon::SaveDialogRequest> requests;
    // This hook takes the place of the fixture's scripted dialog and keeps each request. The
    // request is stored first, so a size of 1 means the first run, which gets the .xlsx name; the
    // second gets "second".
    tabulon::setSaveDialogHook([&](const tabulon::SaveDialogRequest &request) -> std::optional<std::string> {
        requests.push_back(request);
        return QFile::encodeName(requests.size() == 1 ? sheetPath() : m_folder.file("second")).toStdString();
    });
    ASSERT_TRUE(run().succeeded());
    ASSERT_TRUE(run().succeeded());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].filter, "Excel Xls | *.xls");
    EXPECT_EQ(requests[0].moreFilters, std::vector<std::string>{"Excel Xlsx | *.xlsx"});
    // The name goes through the file system's encoding and back, as the dialog works with plain
    // bytes.
    EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(requests[1].startName)), sheetPath());
    // "second" has no period: the writer's rule gives it ".xls".
    EXPECT_EQ(readSheet(m_folder.file("second.xls")).rows, 1 + int(samplePeople().size()));
    // The workbook is still whole after the second run wrote a sheet of the other kind.
    EXPECT_EQ(readXlsx(sheetPath()).rows, 1 + int(samplePeople().size()));
}

TEST_F(ExportWorkbook, ColumnsAreFittedWithinBounds)
{
    const QString longName = QString(30, u'W');
    // A new person is put into the shared buffer and then inserted; the run reads the person back
    // like any other.
    PeopleFile::shared().buffer() = PeopleRecord{99, longName, "X", "M"};
    ASSERT_EQ(PeopleFile::shared().insert(), FileResult::Ok);
    ASSERT_TRUE(run().succeeded());
    const Sheet sheet = readXlsx(sheetPath());
    ASSERT_EQ(sheet.error, QString());
    // Column B holds the first names, where the 30 letters are the longest text. Column D has
    // values of one letter at most, so its header "Gender" with 6 letters sets the width.
    EXPECT_NEAR(sheet.columnWidths.value("B"), XlsxSheet::columnWidth(30), 1.0);
    EXPECT_NEAR(sheet.columnWidths.value("D"), XlsxSheet::columnWidth(6), 1.0) << "as wide as its header";
    // Both ends are limited: a very long text gets the widest column allowed, and an empty column
    // still gets the narrowest.
    EXPECT_EQ(XlsxSheet::columnWidth(255), XlsxSheet::WidestColumn);
    EXPECT_EQ(XlsxSheet::columnWidth(0), XlsxSheet::NarrowestColumn);
}

TEST(XlsxSheetRows, TheLastRowIsTheWorkbooksLast)
{
    WorkFolder folder;
    XlsxSheet sheet;
    ASSERT_EQ(sheet.create(folder.file("rows.xlsx")), 0);
    EXPECT_EQ(sheet.writeText(1, 1, u"Id", true), 0);
    // Rows may be skipped, so the last row can be tested without writing a million of them.
    EXPECT_EQ(sheet.writeText(XlsxSheet::LastRow, 1, u"last", false), 0);
    // A cell outside the sheet is refused with a result of its own, and close() still succeeds
    // afterwards. Columns count from 1, so column 0 is outside as well.
    EXPECT_EQ(sheet.writeText(XlsxSheet::LastRow + 1, 1, u"beyond", false), XlsxSheet::OutsideSheet);
    EXPECT_EQ(sheet.writeText(XlsxSheet::LastRow, 0, u"no column", false), XlsxSheet::OutsideSheet);
    EXPECT_EQ(sheet.close(), 0);
    EXPECT_EQ(XlsxSheet::LastRow, 1048576) << "a header and 1,048,575 data rows";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rows.xlsx"})
        << "no temporary file stays behind";
}

// A workbook that meets a limit on file size (as on a full disk) while its
// rows go out: the failure is told with its reason, the previous file of
// that name is left as it was, and nothing else stays behind.
[[noreturn]] void writeWorkbookUnderAFileSizeLimit(const QString &path)
{
    // By default this signal ends the process at the limit. When it is ignored, the write fails
    // with EFBIG and the sheet can report that.
    std::signal(SIGXFSZ, SIG_IGN);
    // 64 KiB for both the soft and the hard limit. It holds for the whole process, so this
    // function may run only in the child process of the death test.
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    XlsxSheet sheet;
    std::int32_t result = sheet.create(path);
    // Up to 80,000 cells, more than enough to pass the limit; both loops stop at the first
    // failure.
    for (std::int32_t row = 1; result == 0 && row <= 20000; ++row) {
        for (int column = 1; result == 0 && column <= 4; ++column)
            result = sheet.writeText(row, column, u"some text to fill the rows", row == 1);
    }
    // close() must report the failure again. A caller that looked only at its result would
    // otherwise take the workbook for complete.
    const std::int32_t closed = sheet.close();
    std::fprintf(stderr, "write: %s; close: %s\n", qPrintable(sheet.describeError(result)),
                 qPrintable(sheet.describeError(closed)));
    // Ends the child at once, without destructors or exit handlers, so it does not remove the
    // folder that the parent still checks.
    std::_Exit(result == EFBIG && closed == EFBIG ? 0 : 1);
}

TEST(XlsxSheetDisk, AFailedWriteKeepsThePreviousFile)
{
    WorkFolder folder;
    const QString path = folder.file("full.xlsx");
    QFile previous(path);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous workbook");
    previous.close();
    // Runs in a child process. Both its exit code and the text it printed on standard error have
    // to match.
    EXPECT_EXIT(writeWorkbookUnderAFileSizeLimit(path), ::testing::ExitedWithCode(0),
                "write: File too large; close: File too large");
    EXPECT_EQ(readBytes(path), "previous workbook");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.xlsx"});
}

// --- sheets that cannot be written, of either kind ----------------------------

struct SheetFailure {
    // What stands in the way of the sheet. Missing needs no preparation, since its folder simply
    // does not exist.
    enum Situation { Missing, HeldByAnother, FolderInTheWay, FullDisk };
    const char *name;
    SheetKind kind;
    const char *file;     // in the work folder
    Situation situation;
    // Text that the reported problem must contain, the system's own wording or the export's.
    const char *reason;
};

class SheetFailures : public ExportRun, public ::testing::WithParamInterface<SheetFailure> {
protected:
    SheetFailures() : ExportRun(GetParam().kind) {}
};

TEST_P(SheetFailures, AreReportedAndTheTextFileIsWritten)
{
    const SheetFailure &c = GetParam();
    const QString name = m_folder.file(c.file);
    // Stays -1 unless the case holds a lock, and then there is nothing to close.
    int holder = -1;
    if (c.situation == SheetFailure::FolderInTheWay) {
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(c.file));
    }
    if (c.situation == SheetFailure::FullDisk) {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            GTEST_SKIP() << "no /dev/full";
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), name));
    }
    if (c.situation == SheetFailure::HeldByAnother) {
        QFile previous(name);
        ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
        previous.write("previous sheet");
        previous.close();
        // A flock() lock belongs to the opened file and not to the process, so this descriptor
        // stands for another program although the test itself holds it. LOCK_NB makes the test
        // fail instead of waiting if the lock cannot be had.
        holder = ::open(QFile::encodeName(name).constData(), O_RDWR);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    m_dialog.answer(name);
    const ExportOutcome outcome = run();
    // Closing releases the lock. It comes before the checks, because a failed ASSERT would leave
    // the test with the descriptor open.
    if (holder >= 0)
        ::close(holder);
    EXPECT_EQ(outcome.status, ExportOutcome::Status::Finished);
    ASSERT_EQ(outcome.problems.size(), 1);
    // For the full disk only the short name is looked for in the message; the other cases want the
    // whole path.
    EXPECT_TRUE(outcome.problems[0].contains(c.situation == SheetFailure::FullDisk ? QString(c.file) : name))
        << outcome.problems[0];
    EXPECT_TRUE(outcome.problems[0].contains(c.reason)) << outcome.problems[0];
    EXPECT_EQ(readBytes(m_folder.textFile()).count("\r\n"), 1 + int(samplePeople().size()));
    if (c.situation == SheetFailure::HeldByAnother) {
        // A sheet held by another writer must not be emptied before the lock is noticed.
        EXPECT_EQ(readBytes(name), "previous sheet");
    }
    // Nothing half-written stays behind: only the people file, the text file
    // and what the case made.
    for (const QString &left : QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Only the last part of the sheet's name is compared, for example out.xls for "no such
        // folder/out.xls". Folders are not listed here, so the one made by FolderInTheWay needs no
        // exception.
        EXPECT_TRUE(left.startsWith(u"PEOPLE.sqlite") || left == u"people_exp.csv" || left == QFileInfo(name).fileName())
            << left.toStdString();
    }
}

// Each of the four situations is tried with both kinds of sheet and expects the same reason, so
// the user reads the same words whichever kind was chosen.
INSTANTIATE_TEST_SUITE_P(
    Engine, SheetFailures,
    ::testing::Values(
        SheetFailure{"NoSuchFolder", SheetKind::Xls, "no such folder/out.xls", SheetFailure::Missing,
                     "No such file or directory"},
        SheetFailure{"NoSuchFolderXlsx", SheetKind::Xlsx, "no such folder/out.xlsx", SheetFailure::Missing,
                     "No such file or directory"},
        SheetFailure{"HeldByAnotherWriter", SheetKind::Xls, "held.xls", SheetFailure::HeldByAnother,
                     "held by another writer"},
        SheetFailure{"HeldByAnotherWriterXlsx", SheetKind::Xlsx, "held.xlsx", SheetFailure::HeldByAnother,
                     "held by another writer"},
        SheetFailure{"FullDisk", SheetKind::Xls, "full.xls", SheetFailure::FullDisk, "No space left on device"},
        SheetFailure{"FullDiskXlsx", SheetKind::Xlsx, "full.xlsx", SheetFailure::FullDisk, "No space left on device"},
        SheetFailure{"FolderInTheWay", SheetKind::Xls, "folder.xls", SheetFailure::FolderInTheWay, "Is a directory"},
        SheetFailure{"FolderInTheWayXlsx", SheetKind::Xlsx, "folder.xlsx", SheetFailure::FolderInTheWay,
                     "Is a directory"}),
    [](const ::testing::TestParamInfo<SheetFailure> &info) { return std::string(info.param.name); });

} // namespace
} // namespace qm::test
