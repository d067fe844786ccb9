// A sheet holds 65,535 rows (row numbers are 16 bits). With more records
// the sheet keeps the header and the first 65,534 of them, the text file
// keeps every record, and the user is told how many the sheet left out.
// SheetJS reads the sheet back (xlrd stops at 16,384 rows of this format).

#include "bench/people/people_generator.h"
#include "export/export_engine.h"
#include "export_test_support.h"
#include "gtest_qt_print.h"
#include "writer/excel_write.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

constexpr int People = 65540;

TEST(SheetLimit, KeepsHeaderAndFirstRowsAndSaysHowManyWereLeftOut)
{
    WorkFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(bench::generatePeople(folder.file("PEOPLE.sqlite"), People), QString());
    ASSERT_TRUE(PeopleFile::shared().open());
    SaveDialogScript dialog;
    dialog.answer(folder.file("big.xls"));

    ExportLists lists;
    lists.fill();
    lists.rebuild(1);
    for (int row = 1; row < 4; ++row)
        lists.setSelected(row, FieldFlag::Skipped);   // the Id alone
    ExcelWrite writer;
    ExportEngine engine(lists, writer, {});
    const ExportOutcome outcome = engine.run();

    EXPECT_EQ(outcome.records, People);
    EXPECT_EQ(outcome.rowsLeftOut, People - 65534);
    ASSERT_EQ(outcome.problems.size(), 1);
    EXPECT_TRUE(outcome.problems[0].contains("6 records were left out")) << outcome.problems[0];

    const QByteArray text = readBytes(folder.textFile());
    EXPECT_EQ(text.count("\r\n"), People + 1);
    EXPECT_TRUE(text.startsWith(textLine({"Id"}) + textLine({"1"})));
    EXPECT_TRUE(text.endsWith(textLine({QString::number(People)})));

    QProcess reader;
    reader.start(QStringLiteral(QM_NODE_PROGRAM),
                 {QStringLiteral(QM_READ_SHEET_COLUMN), folder.file("big.xls"), QStringLiteral(QM_SHEETJS_PREFIX)});
    ASSERT_TRUE(reader.waitForFinished(60000));
    ASSERT_EQ(reader.exitCode(), 0) << QString::fromUtf8(reader.readAllStandardError());
    const QJsonObject sheet = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(sheet.value("ref").toString(), "A1:A65535");
    const QJsonArray column = sheet.value("column").toArray();
    ASSERT_EQ(column.size(), 65535);
    EXPECT_EQ(column[0].toObject().value("v").toString(), "Id") << "the header row is not written over";
    EXPECT_EQ(column[1].toObject().value("v").toString(), "1");
    EXPECT_EQ(column[65534].toObject().value("v").toString(), "65534");
}

// More records than the sheet holds and a text file that cannot be written
// whole: the summary never says the text file holds every record.
TEST(SheetLimit, FailedTextFileIsNotSaidToHoldEveryRecord)
{
    WorkFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(bench::generatePeople(folder.file("PEOPLE.sqlite"), People), QString());
    closePeople();
    PeopleFile::shared().setPath(folder.file("PEOPLE.sqlite"));
    ASSERT_TRUE(PeopleFile::shared().open());
    SaveDialogScript dialog;
    dialog.answer(folder.file("big.xls"));
    ExportLists lists;
    lists.fill();
    lists.rebuild(1);
    for (int row = 1; row < 4; ++row)
        lists.setSelected(row, FieldFlag::Skipped);
    ExcelWrite writer;
    ExportOutcome outcome;
    {
        // About 1.2 MB of sheet fits, 8 MB of text does not.
        FileSizeLimit limit(4 << 20);
        ExportEngine engine(lists, writer, {});
        outcome = engine.run();
    }
    PeopleFile::shared().close();
    EXPECT_EQ(outcome.rowsLeftOut, People - 65534);
    ASSERT_EQ(outcome.problems.size(), 2) << outcome.problems.join(u'\n');
    EXPECT_TRUE(outcome.problems[0].contains("6 records were left out")) << outcome.problems[0];
    EXPECT_FALSE(outcome.problems.join(u' ').contains("holds every record")) << outcome.problems.join(u'\n');
    EXPECT_TRUE(outcome.problems[1].contains("File too large")) << outcome.problems[1];
    EXPECT_FALSE(QFileInfo::exists(folder.textFile()));
    EXPECT_GT(QFileInfo(folder.file("big.xls")).size(), 1000000);
}

} // namespace
} // namespace qm::test
