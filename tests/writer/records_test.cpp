// Byte-exact records: each case writes between CreateXLSFile and
// CloseXLSFile and compares everything between the opening records and EOF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "writer/excel_write.h"
#include "writer_test_support.h"

using namespace writer_test;

namespace {

// Checks the bytes of single records and the date conversion. Each RecordCase pairs a call on the
// writer with the result it must return and the bytes it must leave, and cases() builds the table
// from small helpers for cell heads and formulas. WritesExactBytes opens a sheet, runs one case,
// closes the sheet and strips the fixed start and end before comparing. The format table and the
// dates have tests of their own below, the dates without any open file.
struct RecordCase {
    std::string name;
    std::function<std::int32_t(ExcelWrite &)> write;
    // The return value of the write alone. Closing must still succeed afterwards, even when the
    // write was refused.
    std::int32_t result;
    // What must stand between the opening records and EOF. It is empty for refused cells, so a
    // record written before the check would show up.
    Bytes body;
};

// GoogleTest finds this overload by the argument's type and prints the short name where it would
// otherwise dump the struct's raw bytes.
void PrintTo(const RecordCase &c, std::ostream *out) { *out << c.name; }

// Writes a cell of any kind, despite the name, with zero font and attributes and format 1, so the
// expected head can come from cellHead().
std::int32_t label(ExcelWrite &w, std::uint16_t col, std::uint16_t row, const tabulon::CellValue &v,
                   std::int32_t kind = tabulon::kLabelCell)
{
    return w.WriteValue(kind, 0, 0, 0, col, row, v, 1);
}

// Cell record head: opcode, length, row index, column index, attributes 00 00 00.
Bytes cellHead(std::string_view opcodeAndLength, std::uint16_t rowIndex, std::uint16_t colIndex)
{
    // Indexes are zero-based and go low byte first: row 65535 has index 65534 and appears as FE
    // FF. The first argument holds four bytes, two of opcode and two of length.
    return hex(opcodeAndLength) +
           Bytes{static_cast<std::uint8_t>(rowIndex), static_cast<std::uint8_t>(rowIndex >> 8),
                 static_cast<std::uint8_t>(colIndex), static_cast<std::uint8_t>(colIndex >> 8), 0, 0, 0};
}

std::string refList(int count)
{
    // Gives "=SUM(A1,A2)" for 2. For 20 references the text is 76 characters long, the 4C expected
    // when the formula falls back to a label.
    std::string text = "=SUM(";
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "," : "") + std::string("A") + std::to_string(i);
    return text + ")";
}

// The longest reference list still written as a formula. Each reference takes 4 bytes: 24, the row
// index, C0 and the column index. Nineteen of them and the 3 closing bytes, which hold the count
// 13 hex, make 79, the 4F ahead of the tokens. With 7 bytes of position and attributes, 8 zero
// bytes and 2 more, the record length is 96, or 60 hex.
Bytes listFormula19()
{
    Bytes tokens;
    for (int i = 0; i < 19; ++i)
        tokens = tokens + Bytes{0x24, static_cast<std::uint8_t>(i), 0xC0, 0x00};
    tokens = tokens + hex("42 13 04");
    return cellHead("06 00 60 00", 0, 1) + repeat(0, 8) + hex("02 4F") + tokens;
}

// The table behind RecordTest. A formula is either a range, stored as first and last row and then
// first and last column, or a list of single references. In a range without letters the cell's own
// column is used: "=SUM(1:10)" in column 3 gives rows 00 to 09 and column 02 twice. Text that fits
// neither form is kept as a label. Row heights are stored times 20, so 15 becomes 300, or 2C 01,
// and column widths times 256, which is why a width of 256 wraps to 00 00.
std::vector<RecordCase> cases()
{
    // Longer than the 255 that a one-byte length can hold. The lambdas capture it by value because
    // they run long after this function has returned.
    const std::string longText(300, 'x');
    // The part that survives the cut. A label cut this way has record length 263, 8 bytes ahead of
    // the text plus 255, stored as 07 01.
    const Bytes long255 = chars(std::string(255, 'x'));
    // The three attribute bytes are built from four arguments. In "Attributes" the fourth, 0x140,
    // keeps its low byte 40. The second, 192, is added to the format number less one: 192 + 23 is
    // D7. The third, 0x1FB, keeps FB. Integers are truncated and stored in two bytes from 0 to
    // 65535, so 40000 is 40 9C. Values outside that range become number records, still truncated:
    // -3.7 is written as -3.
    return {
        {"Nothing", [](ExcelWrite &) { return 0; }, 0, {}},
        // Cells.
        {"LabelSmith", [](ExcelWrite &w) { return w.WriteValue(2, 64, 1, 0, 3, 2, "Smith", 1); }, 0,
         hex("04 00 0D 00 01 00 02 00 00 40 01 05") + chars("Smith")},
        {"EmptyLabelIsOneBlank", [](ExcelWrite &w) { return label(w, 1, 1, ""); }, 0,
         cellHead("04 00 09 00", 0, 0) + hex("01 20")},
        {"BlankLabelIsOneBlank", [](ExcelWrite &w) { return label(w, 1, 1, "    "); }, 0,
         cellHead("04 00 09 00", 0, 0) + hex("01 20")},
        {"LabelLosesTrailingKeepsLeadingBlanks", [](ExcelWrite &w) { return label(w, 2, 3, "  Smith   "); }, 0,
         cellHead("04 00 0F 00", 2, 1) + hex("07") + chars("  Smith")},
        {"LabelCutTo255", [longText](ExcelWrite &w) { return label(w, 1, 1, longText); }, 0,
         cellHead("04 00 07 01", 0, 0) + hex("FF") + long255},
        {"NumberAsLabel", [](ExcelWrite &w) { return label(w, 1, 1, 12.5); }, 0,
         cellHead("04 00 0C 00", 0, 0) + hex("04") + chars("12.5")},
        {"Attributes", [](ExcelWrite &w) { return w.WriteValue(2, 192, 0x1FB, 0x140, 256, 65535, "a", 24); }, 0,
         hex("04 00 09 00 FE FF FF 00 40 D7 FB 01") + chars("a")},
        {"IntegerTruncates", [](ExcelWrite &w) { return label(w, 1, 1, 12.9, 0); }, 0,
         cellHead("02 00 09 00", 0, 0) + hex("0C 00")},
        {"IntegerAbove32767Unsigned", [](ExcelWrite &w) { return label(w, 1, 1, 40000, 0); }, 0,
         cellHead("02 00 09 00", 0, 0) + hex("40 9C")},
        {"IntegerFromText", [](ExcelWrite &w) { return label(w, 1, 1, " 65535", 0); }, 0,
         cellHead("02 00 09 00", 0, 0) + hex("FF FF")},
        {"IntegerAbove65535IsNumber", [](ExcelWrite &w) { return label(w, 1, 1, 70000.7, 0); }, 0,
         cellHead("03 00 0F 00", 0, 0) + hex("00 00 00 00 00 17 F1 40")},
        {"NegativeIntegerIsNumber", [](ExcelWrite &w) { return label(w, 1, 1, -3.7, 0); }, 0,
         cellHead("03 00 0F 00", 0, 0) + hex("00 00 00 00 00 00 08 C0")},
        {"Number", [](ExcelWrite &w) { return label(w, 2, 1, 1.5, 1); }, 0,
         cellHead("03 00 0F 00", 0, 1) + hex("00 00 00 00 00 00 F8 3F")},
        {"NumberFromText", [](ExcelWrite &w) { return label(w, 1, 1, "0.75", 1); }, 0,
         cellHead("03 00 0F 00", 0, 0) + hex("00 00 00 00 00 00 E8 3F")},
        {"NumberFromTextsLeadingNumber", [](ExcelWrite &w) { return label(w, 1, 1, " -.5 kg", 1); }, 0,
         cellHead("03 00 0F 00", 0, 0) + hex("00 00 00 00 00 00 E0 BF")},
        {"NumberFromWordIsZero", [](ExcelWrite &w) { return label(w, 1, 1, "Nancy", 1); }, 0,
         cellHead("03 00 0F 00", 0, 0) + repeat(0, 8)},
        {"NumberFromSignedWordIsZero", [](ExcelWrite &w) { return label(w, 1, 1, "-Infield", 1); }, 0,
         cellHead("03 00 0F 00", 0, 0) + repeat(0, 8)},
        {"IntegerFromWordIsZero", [](ExcelWrite &w) { return label(w, 1, 1, "inf", 0); }, 0,
         cellHead("02 00 09 00", 0, 0) + hex("00 00")},
        {"RangeFormulaA1A3", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(A1:A3)", 6); }, 0,
         hex("06 00 1B 00 00 00 00 00 00 00 00") + repeat(0, 8) + hex("02 0A 25 00 C0 02 C0 00 00 19 10 00")},
        {"RangeFormulaA1B3", [](ExcelWrite &w) { return label(w, 1, 4, "=SUM(A1:B3)", 6); }, 0,
         cellHead("06 00 1B 00", 3, 0) + repeat(0, 8) + hex("02 0A 25 00 C0 02 C0 00 01 19 10 00")},
        {"RangeFormulaOwnColumn", [](ExcelWrite &w) { return label(w, 3, 11, "=SUM(1:10)", 6); }, 0,
         cellHead("06 00 1B 00", 10, 2) + repeat(0, 8) + hex("02 0A 25 00 C0 09 C0 02 02 19 10 00")},
        {"ListFormulaLowerCaseColumns", [](ExcelWrite &w) { return label(w, 5, 1, "=SUM(b2,c10,d100)", 6); }, 0,
         cellHead("06 00 20 00", 0, 4) + repeat(0, 8) +
             hex("02 0F 24 01 C0 01 24 09 C0 02 24 63 C0 03 42 03 04")},
        {"ListFormulaTrailingBlanks", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(A1,2)  ", 6); }, 0,
         cellHead("06 00 1C 00", 0, 0) + repeat(0, 8) + hex("02 0B 24 00 C0 00 24 01 C0 00 42 02 04")},
        {"ListFormula19", [](ExcelWrite &w) { return label(w, 2, 1, refList(19), 6); }, 0, listFormula19()},
        {"ListFormula20IsLabel", [](ExcelWrite &w) { return label(w, 1, 1, refList(20), 6); }, 0,
         cellHead("04 00 54 00", 0, 0) + hex("4C") + chars(refList(20))},
        {"FormulaLowerCaseSumIsLabel", [](ExcelWrite &w) { return label(w, 1, 1, "=sum(A1:A3)", 6); }, 0,
         cellHead("04 00 13 00", 0, 0) + hex("0B") + chars("=sum(A1:A3)")},
        {"FormulaSingleReferenceIsLabel", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(A1)", 6); }, 0,
         cellHead("04 00 10 00", 0, 0) + hex("08") + chars("=SUM(A1)")},
        {"FormulaRow1000IsLabel", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(A1:A1000)", 6); }, 0,
         cellHead("04 00 16 00", 0, 0) + hex("0E") + chars("=SUM(A1:A1000)")},
        {"FormulaAverageIsLabel", [](ExcelWrite &w) { return label(w, 1, 1, "=AVERAGE(A1:A3)", 6); }, 0,
         cellHead("04 00 17 00", 0, 0) + hex("0F") + chars("=AVERAGE(A1:A3)")},
        {"FormulaRow0IsLabel", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(A0:A3)", 6); }, 0,
         cellHead("04 00 13 00", 0, 0) + hex("0B") + chars("=SUM(A0:A3)")},
        {"FormulaCommaIsNoColumn", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(,1:2)", 6); }, 0,
         cellHead("04 00 12 00", 0, 0) + hex("0A") + chars("=SUM(,1:2)")},
        {"FormulaTwoLettersIsLabel", [](ExcelWrite &w) { return label(w, 1, 1, "=SUM(AA1:B2)", 6); }, 0,
         cellHead("04 00 14 00", 0, 0) + hex("0C") + chars("=SUM(AA1:B2)")},
        {"UnknownKind3", [](ExcelWrite &w) { return label(w, 1, 1, "x", 3); }, tabulon::kUnknownCellKind, {}},
        {"UnknownKind4", [](ExcelWrite &w) { return label(w, 1, 1, "x", 4); }, tabulon::kUnknownCellKind, {}},
        {"UnknownKind5", [](ExcelWrite &w) { return label(w, 1, 1, "x", 5); }, tabulon::kUnknownCellKind, {}},
        {"UnknownKind7", [](ExcelWrite &w) { return label(w, 1, 1, "x", 7); }, tabulon::kUnknownCellKind, {}},
        {"Row0Refused", [](ExcelWrite &w) { return label(w, 1, 0, "x"); }, tabulon::kCellOutsideSheet, {}},
        {"Column0Refused", [](ExcelWrite &w) { return label(w, 0, 1, 5, 0); }, tabulon::kCellOutsideSheet, {}},
        {"Column257Refused", [](ExcelWrite &w) { return label(w, 257, 1, "=SUM(A1:A2)", 6); },
         tabulon::kCellOutsideSheet, {}},
        // A number given as a number takes a shorter way, under the same check.
        {"NumberRow0Refused", [](ExcelWrite &w) { return label(w, 1, 0, 1.5, 1); }, tabulon::kCellOutsideSheet, {}},
        {"NumberColumn0Refused", [](ExcelWrite &w) { return label(w, 0, 1, 1.5, 1); }, tabulon::kCellOutsideSheet, {}},
        {"NumberColumn257Refused", [](ExcelWrite &w) { return label(w, 257, 1, 1.5, 1); },
         tabulon::kCellOutsideSheet, {}},
        {"NumberColumn256Written", [](ExcelWrite &w) { return label(w, 256, 65535, 1.5, 1); }, 0,
         cellHead("03 00 0F 00", 65534, 255) + hex("00 00 00 00 00 00 F8 3F")},
        // Fonts and formats.
        {"FontArial", [](ExcelWrite &w) { return w.SetFont("Arial", 10, 1); }, 0,
         hex("31 00 0A 00 C8 00 01 00 05") + chars("Arial") + hex("45 00 02 00 FF 7F")},
        {"FontTrailingBlanksAndAttribute257", [](ExcelWrite &w) { return w.SetFont("Courier   ", 16, 257); }, 0,
         hex("31 00 0C 00 40 01 01 00 07") + chars("Courier") + hex("45 00 02 00 FF 7F")},
        {"FontNameCutTo255", [longText](ExcelWrite &w) { return w.SetFont(longText, 10, 0); }, 0,
         hex("31 00 04 01 C8 00 00 00 FF") + long255 + hex("45 00 02 00 FF 7F")},
        {"FormatEntryReplacedByEmpty",
         [](ExcelWrite &w) {
             // An entry ends at its first NUL, so clearing one byte empties it. Empty entries are
             // still written, each as a record with text length 0, which keeps the numbering of
             // later formats intact.
             for (auto &entry : w.PICTUREFORMAT)
                 entry[0] = '\0';
             std::snprintf(w.PICTUREFORMAT[1], sizeof w.PICTUREFORMAT[1], "%s", "0.0");
             w.WriteFormats();
             return 0;
         },
         0,
         hex("1F 00 02 00 17 00 1E 00 01 00 00 1E 00 04 00 03") + chars("0.0") + [] {
             Bytes rest;
             // 22 more empty records follow: 24 entries less the empty first one and "0.0", both
             // spelled out above.
             for (int i = 0; i < 22; ++i)
                 rest = rest + hex("1E 00 01 00 00");
             return rest;
         }()},
        {"FormatEntryFillingItsSlot",
         [](ExcelWrite &w) {
             // With no NUL in its 128 bytes, the entry must be bounded by the size of its slot.
             // Reading on would run into the next entry. The record length is 129, or 81 hex: one
             // length byte and 128 characters.
             std::memset(w.PICTUREFORMAT[0], 'x', sizeof w.PICTUREFORMAT[0]); // no NUL left
             for (int i = 1; i < 24; ++i)
                 w.PICTUREFORMAT[i][0] = '\0';
             w.WriteFormats();
             return 0;
         },
         0,
         hex("1F 00 02 00 17 00 1E 00 81 00 80") + repeat('x', 128) + [] {
             Bytes rest;
             // Only the first entry has text here, so 23 empty ones complete the 24.
             for (int i = 0; i < 23; ++i)
                 rest = rest + hex("1E 00 01 00 00");
             return rest;
         }()},
        // Sheet settings.
        {"ColumnWidth", [](ExcelWrite &w) { return w.SetColumnWidth(1, 3, 20); }, 0, hex("24 00 04 00 00 02 00 14")},
        {"ColumnWidth256IsZero", [](ExcelWrite &w) { return w.SetColumnWidth(2, 2, 256); }, 0,
         hex("24 00 04 00 01 01 00 00")},
        {"DefaultRowHeight", [](ExcelWrite &w) { return w.SetDefaultRowHeight(12); }, 0, hex("25 00 02 00 F0 00")},
        {"RowHeight", [](ExcelWrite &w) { return w.SetRowHeight(1, 15); }, 0,
         hex("08 00 10 00 00 00 00 00 00 01 2C 01") + repeat(0, 8)},
        {"MarginLeft", [](ExcelWrite &w) { return w.SetMargin(38, 0.75); }, 0,
         hex("26 00 08 00 00 00 00 00 00 00 E8 3F")},
        {"MarginBottom", [](ExcelWrite &w) { return w.SetMargin(tabulon::kBottomMargin, 1.0); }, 0,
         hex("29 00 08 00 00 00 00 00 00 00 F0 3F")},
        {"HeaderEmpty", [](ExcelWrite &w) { return w.SetHeader(""); }, 0, hex("14 00 01 00 00")},
        {"HeaderBlank", [](ExcelWrite &w) { return w.SetHeader("   "); }, 0, hex("14 00 01 00 00")},
        {"FooterCodesPassThrough", [](ExcelWrite &w) { return w.SetFooter("Page &P  "); }, 0,
         hex("15 00 08 00 07") + chars("Page &P")},
        {"HeaderCutTo255", [longText](ExcelWrite &w) { return w.SetHeader(longText); }, 0,
         hex("14 00 00 01 FF") + long255},
        {"GridLinesOn5", [](ExcelWrite &w) { w.PrintGridLines(5); return 0; }, 0, hex("2B 00 02 00 01 00")},
        {"ProtectOff", [](ExcelWrite &w) { return w.ProtectSpreadsheet(0); }, 0, hex("12 00 02 00 00 00")},
        {"ProtectOn", [](ExcelWrite &w) { return w.ProtectSpreadsheet(200); }, 0, hex("12 00 02 00 01 00")},
        // Page breaks, written sorted at closing.
        {"PageBreaks10_3_10",
         [](ExcelWrite &w) { w.InsertPageBreak(10); w.InsertPageBreak(3); w.InsertPageBreak(10); return 0; }, 0,
         hex("1B 00 08 00 03 00 02 00 09 00 09 00")},
        {"PageBreaks5_2", [](ExcelWrite &w) { w.InsertPageBreak(5); w.InsertPageBreak(2); return 0; }, 0,
         hex("1B 00 06 00 02 00 01 00 04 00")},
        {"PageBreaks20_5_20",
         [](ExcelWrite &w) { w.InsertPageBreak(20); w.InsertPageBreak(5); w.InsertPageBreak(20); return 0; }, 0,
         hex("1B 00 08 00 03 00 04 00 13 00 13 00")},
    };
}

// Each case gets a fresh temporary folder, so all of them can use the same file name.
class RecordTest : public ::testing::TestWithParam<RecordCase> {
protected:
    TempDir m_dir;
};

TEST_P(RecordTest, WritesExactBytes)
{
    const RecordCase &c = GetParam();
    const std::string name = m_dir.file("sheet.xls");
    ExcelWrite writer;
    ASSERT_EQ(writer.CreateXLSFile(name), 0);
    // A mismatch is noted without leaving the test, so the close below still runs. The open sheet
    // is shared by all writers, and leaving it open would make the next case fail to create its
    // own.
    EXPECT_EQ(c.write(writer), c.result);
    // Page breaks reach the file only here, sorted and with duplicates kept. Breaks at 10, 3 and
    // 10 give a count of 3 and the row indexes 2, 9 and 9.
    ASSERT_EQ(writer.CloseXLSFile(), 0);

    Bytes file = readFile(name);
    // Guards the iterator arithmetic below, which would step outside a file shorter than 18 bytes.
    ASSERT_GE(file.size(), kOpening.size() + kEof.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 14), kOpening);
    EXPECT_EQ(Bytes(file.end() - 4, file.end()), kEof);
    Bytes body(file.begin() + 14, file.end() - 4);
    EXPECT_EQ(toHex(body), toHex(c.body));
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Writer, RecordTest, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

TEST(Formats, BuiltInTableIs382Bytes)
{
    TempDir dir;
    ExcelWrite writer;
    EXPECT_STREQ(writer.PICTUREFORMAT[0], "General");
    EXPECT_STREQ(writer.PICTUREFORMAT[12], "dd/mm/yy");
    EXPECT_STREQ(writer.PICTUREFORMAT[23], "@");
    EXPECT_STREQ(writer.PICTUREFORMAT[5], "#,##0\\ \"$\";\\-#,##0\\ \"$\"");
    // The lengths add up to 256. With 5 bytes ahead of each of the 24 texts and 6 for the leading
    // count record, that makes the 382 bytes checked below.
    const std::size_t lengths[24] = {7, 1, 4, 5, 8, 23, 28, 29, 34, 2, 5, 8, 8, 12, 8, 7, 11, 14, 5, 8, 15, 8, 5, 1};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(std::strlen(writer.PICTUREFORMAT[i]), lengths[i]) << "entry " << i + 1;

    ASSERT_EQ(writer.CreateXLSFile(dir.file("f.xls")), 0);
    writer.WriteFormats();
    ASSERT_EQ(writer.CloseXLSFile(), 0);
    Bytes file = readFile(dir.file("f.xls"));
    ASSERT_EQ(file.size(), 14u + 382u + 4u);
    // Takes the 6-byte count record and the first entry, 5 bytes plus the 7 letters of "General".
    // The count says 17 hex, which is 23, one less than the number of entries.
    Bytes start(file.begin() + 14, file.begin() + 14 + 18);
    EXPECT_EQ(start, hex("1F 00 02 00 17 00 1E 00 08 00 07") + chars("General"));
    // The last record is the "@" entry.
    EXPECT_EQ(Bytes(file.end() - 10, file.end() - 4), hex("1E 00 02 00 01 40"));
}

TEST(Formats, ConstructRestoresTheBuiltInTable)
{
    ExcelWrite writer;
    std::snprintf(writer.PICTUREFORMAT[0], sizeof writer.PICTUREFORMAT[0], "%s", "x");
    // Called on an object that is already built, so it must refill the table rather than keep what
    // the caller changed.
    writer.Construct();
    EXPECT_STREQ(writer.PICTUREFORMAT[0], "General");
}

struct DateCase {
    // A running day number, in which 36163 is 1 January 1900 and 72687 is 1 January 2000.
    std::int32_t date;
    // Hundredths of a second since midnight plus 1, with 0 for no time at all. Noon is 4320000
    // hundredths after midnight, hence 4320001, and the fraction of the day is (time - 1) /
    // 8640000.
    std::int32_t time;
    double serial;
};

class DateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTest, ConvertsToTheSpreadsheetSerial)
{
    ExcelWrite writer; // needs no open file
    EXPECT_DOUBLE_EQ(writer.TillerDateTimeToXLS(GetParam().date, GetParam().time), GetParam().serial);
}

// The serial is the day number less 36162 up to 28 February 1900 and less 36161 from 1 March on.
// Serial 60 is skipped because spreadsheets count a 29 February 1900 that did not exist: 36221
// gives 59, 36222 gives 61. The last time of day, 8640000, must stay just below the next whole
// day.
INSTANTIATE_TEST_SUITE_P(
    Writer, DateTest,
    ::testing::Values(DateCase{72687, 1, 36526.0},            // 1 January 2000, midnight
                      DateCase{72687, 0, 36526.0},            // no time
                      DateCase{72687, 4320001, 36526.5},      // noon
                      DateCase{72687, 8640000, 36526.0 + 8639999.0 / 8640000.0},
                      DateCase{36163, 1, 1.0},                // 1 January 1900
                      DateCase{36221, 0, 59.0},               // 28 February 1900
                      DateCase{36222, 0, 61.0},               // 1 March 1900
                      DateCase{36162, 0, 0.0}));

} // namespace
