// The record loop's short road: the people cursor's rows as stored bytes,
// and the stored UTF-8 cut, converted to code page 1252 and written into
// the text file without a QString. Wherever it is taken it must give the
// bytes of the long road through QString exactly.

#include "people/people.h"
#include "export/code_page.h"
#include "export/export_engine.h"
#include "export/export_lists.h"
#include "export/text_export_file.h"
#include "export_test_support.h"
#include "framework/core/scripted_presenter.h"
#include "gtest_qt_print.h"
#include "writer/excel_write.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::test {
namespace {

// Runs `sql` on the people file at `path` through a connection of its own,
// as another program would; the error's text, empty when it ran.
std::string execOnFile(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open " + path.toStdString();
    }
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    std::string why = rc == SQLITE_OK ? "" : (error ? error : "error " + std::to_string(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    return why;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

QString decoded(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// Checks one stored text cut to `units`: when the short road is taken, it
// keeps what the long road keeps and writes the same bytes. Returns whether
// it was taken.
bool shortRoadAgrees(const std::string &stored, int units)
{
    const std::optional<std::string_view> prefix = utf8Prefix(stored, units);
    if (!prefix)
        return false;
    const QString longRoad = decoded(stored).left(units);
    const QString shortRoad = decoded(*prefix);
    EXPECT_EQ(shortRoad, longRoad) << testing::PrintToString(stored) << " cut to " << units;
    EXPECT_EQ(shortRoad.toUtf8().toStdString(), std::string(*prefix))
        << testing::PrintToString(stored) << ": the bytes do not come back unchanged";
    std::string cp1252;
    appendCp1252FromUtf8(*prefix, cp1252);
    EXPECT_EQ(cp1252, toCp1252(longRoad)) << testing::PrintToString(stored);
    return true;
}

struct PrefixCase {
    const char *name;
    std::string stored;
    int units;
    bool shortRoad;       // taken?
    std::string prefix;   // then this
};

class Utf8Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Utf8Prefix, CutsWhereQStringCutsOrLeavesItToQString)
{
    const PrefixCase &c = GetParam();
    EXPECT_EQ(shortRoadAgrees(c.stored, c.units), c.shortRoad);
    if (c.shortRoad) {
        EXPECT_EQ(std::string(*utf8Prefix(c.stored, c.units)), c.prefix);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Export, Utf8Prefix,
    ::testing::Values(
        PrefixCase{"Ascii", "Smith", 30, true, "Smith"},
        PrefixCase{"AsciiCut", "Smithson", 5, true, "Smith"},
        PrefixCase{"Empty", "", 30, true, ""},
        PrefixCase{"TwoByteLetters", "J\xc3\xbcrgen", 3, true, "J\xc3\xbcr"},
        PrefixCase{"ThreeByteSigns", "\xe2\x82\xac\xe2\x80\x93x", 2, true, "\xe2\x82\xac\xe2\x80\x93"},
        PrefixCase{"PairKeptWhole", "a\xf0\x9f\x98\x80z", 3, true, "a\xf0\x9f\x98\x80"},
        PrefixCase{"PairCutInTwo", "a\xf0\x9f\x98\x80z", 2, false, ""},
        PrefixCase{"BadBytesAfterTheCutDoNotMatter", "ab\xff", 2, true, "ab"},
        PrefixCase{"LoneContinuation", "a\x80", 5, false, ""},
        PrefixCase{"Overlong", "\xc0\xaf", 5, false, ""},
        PrefixCase{"EncodedSurrogate", "\xed\xa0\x80", 5, false, ""},
        PrefixCase{"TruncatedSequence", "ab\xc3", 5, false, ""},
        PrefixCase{"AboveTheLastCharacter", "\xf4\x90\x80\x80", 5, false, ""},
        PrefixCase{"NulInside", bytes({'a', 0, 'b'}), 5, true, bytes({'a', 0, 'b'})}),
    [](const auto &info) { return std::string(info.param.name); });

// Every two- and three-byte form and a spread of four-byte forms, between
// ASCII letters and cut at each place: the short road agrees wherever it is
// taken, and it is taken for every well-formed character below U+10000.
TEST(Utf8Prefix, AgreesWithQStringForEveryShortForm)
{
    int taken = 0;
    int checked = 0;
    const auto check = [&](const std::string &sequence) {
        const std::string stored = "a" + sequence + "b";
        for (int units = 1; units <= 4; ++units) {
            taken += shortRoadAgrees(stored, units) ? 1 : 0;
            ++checked;
        }
    };
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second)
            check(bytes({lead, second}));
    }
    for (int lead = 0xE0; lead <= 0xEF; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            for (int third : {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF})
                check(bytes({lead, second, third}));
        }
    }
    for (int lead = 0xF0; lead <= 0xF7; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            for (int third : {0x41, 0x80, 0xA5, 0xBF})
                check(bytes({lead, second, third, 0x80}));
        }
    }
    EXPECT_GT(taken, 0);
    EXPECT_FALSE(HasFailure()) << checked << " texts checked";

    // Well-formed characters below U+10000 always take the short road.
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = QString(QChar(u'x')) + QChar(char16_t(c));
        const std::string stored = text.toUtf8().toStdString();
        ASSERT_TRUE(shortRoadAgrees(stored, 2)) << "U+" << std::hex << std::uint32_t(c);
    }
}

TEST(CodePage1252, EveryCharacterOfThePlaneAsFromUtf8)
{
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text{QChar(char16_t(c))};
        std::string shortRoad;
        appendCp1252FromUtf8(text.toUtf8().toStdString(), shortRoad);
        ASSERT_EQ(shortRoad, toCp1252(text)) << "U+" << std::hex << std::uint32_t(c);
        ASSERT_EQ(std::string(1, cp1252Byte(char16_t(c))), toCp1252(text));
    }
    std::string pair;
    appendCp1252FromUtf8("\xf0\x9f\x98\x80!", pair);
    EXPECT_EQ(pair, "?!");
}

// A line of UTF-8 elements is the line of the same texts as QStrings.
TEST(TextExportFile, Utf8ElementsMakeTheSameLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::string> texts{"O\"Hara \"\"", "", "\xc3\x89mile", "\xe2\x82\xac\xf0\x9f\x98\x80",
                                         std::string(1024, '"'), std::string(1024, 'z')};
    const QString utf8Path = dir.filePath("utf8.csv");
    const QString textPath = dir.filePath("text.csv");
    TextExportFile utf8File;
    TextExportFile textFile;
    ASSERT_TRUE(utf8File.create(utf8Path));
    ASSERT_TRUE(textFile.create(textPath));
    for (std::size_t count = 0; count <= texts.size(); ++count) {
        utf8File.beginLine();
        std::vector<QString> strings;
        for (std::size_t i = 0; i < count; ++i) {
            utf8File.addUtf8Element(texts[i]);
            strings.push_back(decoded(texts[i]));
        }
        utf8File.endLine();
        std::vector<QStringView> views(strings.begin(), strings.end());
        textFile.addLine(views.data(), int(views.size()));
    }
    // More than 40 elements: the line keeps the first 40.
    utf8File.beginLine();
    for (int i = 0; i < 45; ++i)
        utf8File.addUtf8Element(std::to_string(i));
    utf8File.endLine();
    std::vector<QString> numbers;
    for (int i = 0; i < 40; ++i)
        numbers.push_back(QString::number(i));
    std::vector<QStringView> numberViews(numbers.begin(), numbers.end());
    textFile.addLine(numberViews.data(), 40);
    ASSERT_TRUE(utf8File.close());
    ASSERT_TRUE(textFile.close());
    EXPECT_EQ(readBytes(utf8Path), readBytes(textPath));
    EXPECT_TRUE(readBytes(utf8Path).startsWith(textLine({})));
}

// --- a run over stored bytes that are not plain UTF-8 ----------------------------------

// Rows stored by another program, bypassing the people file's checks: bytes
// that are not UTF-8, and a character of two UTF-16 units that a picture
// cuts in two. A run writes them as their texts read (U+FFFD in the text
// file, "?" in the sheet), on the long road.
TEST(ExportRunOverStoredBytes, OddBytesAreWrittenAsTheirTextsRead)
{
    WorkFolder folder;
    ASSERT_TRUE(folder.isValid());
    QString why;
    ASSERT_TRUE(openPeople(folder, {}, &why)) << why;
    const char *insert =
        "INSERT INTO people(id, first_name, last_name, gender, last_name_key) VALUES"
        " (1, CAST(X'41FF42' AS TEXT), 'Plain', CAST(X'F09F9880' AS TEXT), 'PLAIN'),"
        " (2, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaa' || CAST(X'F09F9880' AS TEXT), CAST(X'C0AF' AS TEXT), 'M', 'X'),"
        " (3, CAST(X'EDA080' AS TEXT) || ' \"q\" ', 'Zo' || CAST(X'C3AB' AS TEXT), 'F', 'ZO')";
    ASSERT_EQ(execOnFile(folder.file("PEOPLE.sqlite"), insert), "");

    ScriptedPresenter messages;
    SaveDialogScript dialog;
    const QString sheetPath = folder.file("out.xls");
    dialog.answer(sheetPath);
    ExportLists lists;
    lists.fill();
    lists.rebuild(1);
    ExcelWrite writer;
    const ExportOutcome outcome = ExportEngine(lists, writer, ExportChoice{}).run();
    closePeople();
    ASSERT_TRUE(outcome.succeeded()) << outcome.problems.join(u' ').toStdString();

    const QByteArray empties = QByteArray(";\"\"").repeated(36);
    const QByteArray replacement = "\xef\xbf\xbd";
    const QByteArray expected = "\"Id\";\"First Name\";\"Last Name\";\"Gender\"" + empties + "\r\n"
                                "\"1\";\"A" + replacement + "B\";\"Plain\";\"" + replacement + "\"" + empties + "\r\n"
                                "\"2\";\"" + QByteArray(29, 'a') + replacement + "\";\"" + replacement + replacement +
                                "\";\"M\"" + empties + "\r\n"
                                "\"3\";\"" + replacement + replacement + replacement + " \"\"q\"\"\";\"Zo\xc3\xab\";\"F\"" +
                                empties + "\r\n";
    EXPECT_EQ(readBytes(folder.textFile()), expected);

    const Sheet sheet = readSheet(sheetPath);
    ASSERT_EQ(sheet.error, QString());
    EXPECT_EQ(sheet.rowTexts(1), (QStringList{"1", "A?B", "Plain", "?"}));
    EXPECT_EQ(sheet.rowTexts(2), (QStringList{"2", QString(29, u'a') + "?", "??", "M"}));
    EXPECT_EQ(sheet.rowTexts(3), (QStringList{"3", "??? \"q\"", "Zo\u00eb", "F"}));
}

// --- the cursor's views -----------------------------------------------------------

class CursorViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        std::vector<PeopleRecord> people = samplePeople();
        people.push_back(PeopleRecord{90, QString::fromUtf8("\xf0\x9f\x98\x80 Emoji"), QStringLiteral("smith"), "M"});
        QString why;
        ASSERT_TRUE(openPeople(m_folder, people, &why)) << why;
    }
    void TearDown() override { closePeople(); }

    WorkFolder m_folder;
};

std::vector<StoredPerson> readRecords(const PeopleSelection &selection)
{
    PeopleCursor cursor(selection);
    std::vector<StoredPerson> rows;
    StoredPerson row;
    FileResult r;
    while ((r = cursor.next(row)) == FileResult::Ok)
        rows.push_back(row);
    EXPECT_EQ(r, FileResult::EndOfFile) << cursor.errorText().toStdString();
    return rows;
}

std::vector<StoredPerson> readViews(const PeopleSelection &selection)
{
    PeopleCursor cursor(selection);
    std::vector<StoredPerson> rows;
    PeopleRowView view;
    FileResult r;
    while ((r = cursor.nextView(view)) == FileResult::Ok) {
        rows.push_back(StoredPerson{view.position, PeopleRecord{view.id, decoded(view.firstName),
                                                                decoded(view.lastName), decoded(view.gender)}});
    }
    EXPECT_EQ(r, FileResult::EndOfFile) << cursor.errorText().toStdString();
    PeopleRowView after;
    EXPECT_EQ(cursor.nextView(after), FileResult::EndOfFile) << "the end stays the end";
    return rows;
}

struct ViewCase {
    const char *name;
    PeopleSelection selection;
};

class ViewsOfSelections : public CursorViews, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewsOfSelections, ReadWhatRecordsRead)
{
    const std::vector<StoredPerson> records = readRecords(GetParam().selection);
    const std::vector<StoredPerson> views = readViews(GetParam().selection);
    ASSERT_EQ(views.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(views[i].position, records[i].position) << i;
        EXPECT_EQ(views[i].record, records[i].record) << i;
    }
}

PeopleSelection selection(PeopleOrder order, bool backward = false, std::vector<PeopleCondition> conditions = {},
                          std::optional<QVariant> startKey = std::nullopt,
                          std::optional<std::int64_t> startAfter = std::nullopt)
{
    PeopleSelection s;
    s.order = order;
    s.backward = backward;
    s.conditions = std::move(conditions);
    s.startKey = std::move(startKey);
    s.startAfterPosition = startAfter;
    return s;
}

using Op = PeopleCondition::Op;
INSTANTIATE_TEST_SUITE_P(
    Export, ViewsOfSelections,
    ::testing::Values(
        ViewCase{"RecordOrder", selection(PeopleOrder::Record)},
        ViewCase{"RecordOrderBackward", selection(PeopleOrder::Record, true)},
        ViewCase{"KeyId", selection(PeopleOrder::KeyId)},
        ViewCase{"KeyLastNameBackward", selection(PeopleOrder::KeyLastName, true)},
        ViewCase{"TextCondition",
                 selection(PeopleOrder::KeyLastName, false, {{PeopleField::LastName, Op::Contains, QStringLiteral("mi")}})},
        ViewCase{"NumberCondition",
                 selection(PeopleOrder::KeyId, false, {{PeopleField::Id, Op::GreaterEqual, QVariant(3)}})},
        // A start after a row on a key with ties reads in two phases.
        ViewCase{"StartAfterATie", selection(PeopleOrder::KeyLastName, false, {}, QVariant(QStringLiteral("SMITH")), 1)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CursorViews, ACursorReadsOneWayOnly)
{
    PeopleCursor cursor(selection(PeopleOrder::KeyId));
    StoredPerson first;
    ASSERT_EQ(cursor.next(first), FileResult::Ok);
    PeopleRowView view;
    EXPECT_EQ(cursor.nextView(view), FileResult::Failed);
    EXPECT_FALSE(cursor.errorText().isEmpty());
    StoredPerson second;
    EXPECT_EQ(cursor.next(second), FileResult::Failed) << "the cursor is over";

    PeopleCursor views(selection(PeopleOrder::KeyId));
    ASSERT_EQ(views.nextView(view), FileResult::Ok);
    EXPECT_EQ(view.id, first.record.id);
    EXPECT_EQ(views.next(first), FileResult::Failed);
}

// --- the whole table read by two readers at once ---------------------------------

// More rows than one run of the order, with runs of record order left empty
// and others thinned by deletes, and many equal last names: the rows of the
// two readers, merged, are the file's rows in the order, each once, exactly
// as one cursor reads them.
class ExportInParts : public ::testing::TestWithParam<PeopleOrder> {};

TEST_P(ExportInParts, TheOrderIsTheOrderOfOneCursor)
{
    WorkFolder folder;
    ASSERT_TRUE(folder.isValid());
    QString why;
    ASSERT_TRUE(openPeople(folder, {}, &why)) << why;
    // The last-name key of these names is the name itself: only its
    // order matters here, and equal names are many.
    const char *change =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
        " INSERT INTO people(id, first_name, last_name, gender, last_name_key)"
        " SELECT 100000 - i, 'F\"' || i, 'L' || char(233) || (i * 7919 % 1000),"
        " CASE i % 3 WHEN 0 THEN 'M' WHEN 1 THEN 'F' ELSE '' END, CAST('L' || (i * 7919 % 1000) AS BLOB) FROM n;"
        "DELETE FROM people WHERE pos BETWEEN 16385 AND 32768 OR pos % 7 = 0 OR pos BETWEEN 49000 AND 49200;"
        "COMMIT;";
    ASSERT_EQ(execOnFile(folder.file("PEOPLE.sqlite"), change), "");
    QByteArray expected = textLine({"Id", "First Name", "Last Name", "Gender"});
    std::int64_t rows = 0;
    {
        PeopleSelection selection;
        selection.order = GetParam();
        PeopleCursor cursor(selection);
        StoredPerson person;
        while (cursor.next(person) == FileResult::Ok) {
            expected += textLine(exportedValues(person.record));
            ++rows;
        }
    }
    ASSERT_GT(rows, 25000);

    ScriptedPresenter messages;
    SaveDialogScript dialog;
    dialog.answer(folder.file("out.xls"));
    ExportLists lists;
    lists.fill();
    lists.rebuild(1);
    ExportChoice choice;
    choice.keyRow = GetParam() == PeopleOrder::Record ? 0 : int(lists.keys().indexOf(PeopleFile::keyDescription(GetParam())));
    ASSERT_GE(choice.keyRow, 0);
    ExcelWrite writer;
    const ExportOutcome outcome = ExportEngine(lists, writer, choice).run();
    closePeople();
    ASSERT_TRUE(outcome.succeeded()) << outcome.problems.join(u' ').toStdString();
    EXPECT_EQ(outcome.records, rows);
    EXPECT_EQ(readBytes(folder.textFile()), expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, ExportInParts,
                         ::testing::Values(PeopleOrder::Record, PeopleOrder::KeyId, PeopleOrder::KeyLastName),
                         [](const ::testing::TestParamInfo<PeopleOrder> &info) {
                             return info.param == PeopleOrder::Record ? "Record"
                                  : info.param == PeopleOrder::KeyId  ? "KeyId"
                                                                      : "KeyLastName";
                         });

} // namespace
} // namespace qm::test
