// ExcelWrite: the object, the file's opening and closing, formats, fonts,
// sheet settings and the date conversion. Cells are in excel_cells.cpp.
#include "excel_write.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "writer_state.h"

namespace tabulon::detail {

// Turns each sheet setting into one or more binary records and hands them to an Appender, which
// feeds the output file held in g_writer. A Record is given its identifier and body length up
// front, so the bytes put into it, plus text appended after it, must add up to that length.
// CreateXLSFile settles the name, creates the file and writes the opening records; the setters
// then append in call order. Page breaks alone are queued in g_writer until CloseXLSFile writes
// them before the end record. Because g_writer is shared, closing or abandoning must empty that
// queue, or its breaks would land in the next sheet.
WriterState g_writer TABULON_INTERNAL;

// Shifting out the low byte first fixes the file's byte order whatever the host's: 1.0 has the
// bits 0x3FF0000000000000 and becomes six zero bytes, then F0, 3F.
void Record::putDouble(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        put8(static_cast<std::uint32_t>(bits >> (8 * i)) & 0xFF);
}

// The caller must leave room for size bytes in m_bytes; they go after what is already there, so
// calls must follow the field order.
void Record::putBytes(const void *data, std::size_t size)
{
    std::memcpy(m_bytes + m_size, data, size);
    m_size += size;
}

} // namespace tabulon::detail

using tabulon::detail::Appender;
using tabulon::detail::g_writer;
using tabulon::detail::Record;
using tabulon::detail::recordText;
using tabulon::detail::withoutTrailingBlanks;

namespace tabulon {

// An empty hook uninstalls the dialog; CreateXLSFile with a blank name then returns kCancelled.
void setSaveDialogHook(SaveDialogHook hook) { g_writer.saveDialog = std::move(hook); }

bool hasSaveDialogHook() { return static_cast<bool>(g_writer.saveDialog); }

// The name is stored before the file is created, so after a failed creation this returns the name
// that failed. A cancelled dialog leaves the earlier name.
std::string outputFileName() { return g_writer.outputName; }

void setOutputGuard(OutputGuard guard) { g_writer.outputGuard = std::move(guard); }

std::int32_t abandonSheet()
{
    if (!g_writer.file.isOpen())
        return kNoFileOpen;
    g_writer.file.abandon();
    g_writer.pageBreaks.clear();
    return kOk;
}

// Zero and the writer's own negative codes are matched first; positive codes are errno values,
// hence the generic category. An unlisted negative code such as -9 gives "error -9".
std::string describeError(std::int32_t code)
{
    switch (code) {
    case kOk: return "no error";
    case kCancelled: return "the save dialog was cancelled";
    case kFileAlreadyOpen: return "a sheet is already open";
    case kNoFileOpen: return "no sheet is open";
    case kCellOutsideSheet: return "the cell lies outside the sheet";
    case kFileLocked: return "the file is held by another writer";
    case kUnknownCellKind: return "unknown kind of cell";
    case kProtectedFile: return "the file is one the program keeps its data in";
    case kTooManyPageBreaks: return "more page breaks than a sheet can hold";
    default: break;
    }
    if (code > 0)
        return std::generic_category().message(code);
    return "error " + std::to_string(code);
}

} // namespace tabulon

namespace {

// The built-in number formats, entry 1 first.
constexpr const char *kBuiltInFormats[tabulon::kFormatCount] = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "#,##0\\ \"$\";\\-#,##0\\ \"$\"",
    "#,##0\\ \"$\";[Red]\\-#,##0\\ \"$\"",
    "#,##0.00\\ \"$\";\\-#,##0.00\\ \"$\"",
    "#,##0.00\\ \"$\";[Red]\\-#,##0.00\\ \"$\"",
    "0%",
    "0.00%",
    "0.00E+00",
    "dd/mm/yy",
    "dd/\\ mmm\\ yy",
    "dd/\\ mmm",
    "mmm\\ yy",
    "h:mm\\ AM/PM",
    "h:mm:ss\\ AM/PM",
    "hh:mm",
    "hh:mm:ss",
    "dd/mm/yy\\ hh:mm",
    "##0.0E+0",
    "mm:ss",
    "@",
};

// Record identifiers, each passed as a Record's first argument. The margin records have none here
// because SetMargin's caller supplies the identifier.
constexpr std::uint16_t kBof = 0x0009;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kFontColor = 0x0045;
constexpr std::uint16_t kFormatCountRecord = 0x001F;
constexpr std::uint16_t kFormat = 0x001E;
constexpr std::uint16_t kColWidth = 0x0024;
constexpr std::uint16_t kDefaultRowHeight = 0x0025;
constexpr std::uint16_t kRow = 0x0008;
constexpr std::uint16_t kHeader = 0x0014;
constexpr std::uint16_t kFooter = 0x0015;
constexpr std::uint16_t kPrintGridLines = 0x002B;
constexpr std::uint16_t kProtect = 0x0012;
constexpr std::uint16_t kPageBreaks = 0x001B;
constexpr std::uint16_t kEof = 0x000A;

// The HORIZONTALPAGEBREAKS record's length (2n + 2) is 16 bits.
constexpr std::size_t kMaxPageBreaks = 32766;

// Rows before 1 March 1900 follow the spreadsheet's serials, which count
// 1 January 1900 as day 1; from 1 March 1900 on they count the 29 February
// 1900 that never was, one day more.
constexpr std::int32_t kStandardDate1Jan1900 = 36163;
// 59 is January's 31 days plus February's 28, giving 36222.
constexpr std::int32_t kStandardDate1Mar1900 = kStandardDate1Jan1900 + 59;
// Hundredths of a second: 24 x 60 x 60 x 100.
constexpr std::int64_t kTicksPerDay = 8640000;

// The body is a length byte and the text, so "Total" gives a record length of 6 and a length byte
// of 5. recordText's cut to 255 characters is what lets the count fit one byte. An empty text
// still writes a record, with count 0.
std::int32_t writeTextRecord(std::uint16_t opcode, std::string_view text)
{
    std::string_view t = recordText(text);
    Record head(opcode, static_cast<std::uint16_t>(t.size() + 1));
    head.put8(static_cast<std::uint32_t>(t.size()));
    return Appender()(head)(t).result();
}

std::int32_t writeFlag(std::uint16_t opcode, std::uint8_t on)
{
    Record r(opcode, 2);
    r.put16(on != 0 ? 1 : 0);
    return Appender()(r).result();
}

// The name the dialog chose gets ".xls" when it has no "." anywhere. Names
// are never cut: one the system cannot hold is refused when it is created.
std::string withExtension(std::string name)
{
    // The whole path is searched, so "out.d/sheet" keeps its name because of the folder's dot.
    if (name.find('.') != std::string::npos)
        return name;
    // Blanks go before the extension is added, so "report  " becomes "report.xls" with no gap
    // inside.
    return std::string(withoutTrailingBlanks(name)) + ".xls";
}

} // namespace

namespace tabulon {

// The last used name is offered as the start name, which is empty before the first sheet.
SaveDialogRequest sheetSaveRequest()
{
    SaveDialogRequest request;
    request.title = "Save As";
    request.filter = "Excel Xls | *.xls";
    request.filterText = "Excel Xls";
    request.filterPattern = "*.xls";
    request.startName = g_writer.outputName;
    request.confirmOverwrite = true;
    return request;
}

// A missing hook, a cancelled dialog and a blank answer all give nullopt, so a caller needs one
// test and a returned name is not blank.
std::optional<std::string> askSaveDialog(const SaveDialogRequest &request)
{
    if (!g_writer.saveDialog)
        return std::nullopt;
    std::optional<std::string> chosen = g_writer.saveDialog(request);
    if (!chosen || withoutTrailingBlanks(*chosen).empty())
        return std::nullopt;
    return withExtension(std::move(*chosen));
}

} // namespace tabulon

ExcelWrite::ExcelWrite() { Construct(); }

void ExcelWrite::Construct()
{
    // Zeroing first guarantees the terminator: strncpy copies at most 127 bytes and adds no NUL
    // when it fills them, so the slot's last byte stays 0. Entries the caller replaced are lost.
    std::memset(PICTUREFORMAT, 0, sizeof PICTUREFORMAT);
    for (int i = 0; i < tabulon::kFormatCount; ++i)
        std::strncpy(PICTUREFORMAT[i], kBuiltInFormats[i], tabulon::kFormatSlotSize - 1);
}

double ExcelWrite::TillerDateTimeToXLS(std::int32_t standardDate, std::int32_t standardTime)
{
    std::int64_t days = standardDate;
    // 1 January 1900 gives 36163 - 36162 = 1. 28 February, 36221, gives 59, and 1 March, 36222,
    // gives 36222 - 36161 = 61, so serial 60 is skipped.
    days -= (standardDate >= kStandardDate1Mar1900) ? kStandardDate1Jan1900 - 2
                                                    : kStandardDate1Jan1900 - 1;
    // Standard time is one too high, with 0 for none, so 0 and 1 both mean midnight. Noon is
    // 4320001, which gives 4320000 ticks, or 0.5 day.
    std::int64_t ticks = standardTime >= 1 ? standardTime - 1 : 0;
    // One division of exact integers: the result is the double nearest to
    // the true serial.
    return static_cast<double>(days * kTicksPerDay + ticks) / static_cast<double>(kTicksPerDay);
}

std::int32_t ExcelWrite::CreateXLSFile(std::string_view fileName)
{
    // Tested before the dialog, so the user isn't asked for a name that can't be used, and the
    // open sheet's outputName isn't overwritten.
    if (g_writer.file.isOpen())
        return tabulon::kFileAlreadyOpen;

    std::string_view given = withoutTrailingBlanks(fileName);
    if (!given.empty()) {
        g_writer.outputName.assign(given);
    } else {
        std::optional<std::string> chosen = tabulon::askSaveDialog(tabulon::sheetSaveRequest());
        if (!chosen)
            return tabulon::kCancelled;
        g_writer.outputName = std::move(*chosen);
    }

    std::int32_t rc = g_writer.file.create(g_writer.outputName, g_writer.outputGuard);
    if (rc != 0)
        return rc;

    Record bof(kBof, 4);
    bof.put16(7);
    bof.put16(0x0010);
    Record codePage(kCodePage, 2);
    codePage.put16(0x8001);
    rc = Appender()(bof)(codePage).result();
    // Flushing now makes a failure to write the opening records show in this call; the file is
    // then abandoned, so an error never leaves a sheet open.
    if (rc == 0)
        rc = g_writer.file.flush();
    if (rc != 0) {
        g_writer.file.abandon();
        return rc;
    }
    return 0;
}

std::int32_t ExcelWrite::CloseXLSFile()
{
    if (!g_writer.file.isOpen())
        return tabulon::kNoFileOpen;

    Appender append;
    std::vector<std::uint16_t> &breaks = g_writer.pageBreaks;
    // More breaks than the record's length can count: the sheet is finished
    // without them (a wrapped length would make the file unreadable).
    const bool tooManyBreaks = breaks.size() > kMaxPageBreaks;
    // The largest count, 32766, gives a length of 65534; one more would give 65536, which is 0 in
    // 16 bits. Duplicate breaks are kept and counted.
    if (!breaks.empty() && !tooManyBreaks) {
        std::sort(breaks.begin(), breaks.end());
        std::size_t n = breaks.size();
        Record head(kPageBreaks, static_cast<std::uint16_t>(2 * n + 2));
        head.put16(static_cast<std::uint32_t>(n));
        append(head);
        for (std::uint16_t row : breaks) {
            // Low byte first, as elsewhere in the format: a stored row of 299 (0x012B) is written
            // as 2B, 01.
            const unsigned char bytes[2] = {static_cast<unsigned char>(row & 0xFF),
                                            static_cast<unsigned char>(row >> 8)};
            append(bytes, 2);
        }
    }
    Record eof(kEof, 0);
    append(eof);

    // The file is released even when a write failed: the unfinished sheet
    // is removed and the previous file of that name stays as it was, and
    // holding it open would only block the next sheet.
    std::int32_t closed = g_writer.file.close();
    breaks.clear();
    // The first cause wins: a failed append is reported before a failed close, and the page-break
    // refusal only when both succeeded.
    if (append.result() != 0)
        return append.result();
    if (closed != 0)
        return closed;
    return tooManyBreaks ? tabulon::kTooManyPageBreaks : tabulon::kOk;
}

// Nothing checks for an open sheet: the break waits in the shared list, and sorting at close makes
// the order of calls irrelevant. A break above row 11 is stored as 10.
void ExcelWrite::InsertPageBreak(std::int32_t row)
{
    // Unsigned: the low 16 bits of row - 1 for every row, INT_MIN included.
    g_writer.pageBreaks.push_back(static_cast<std::uint16_t>(static_cast<std::uint32_t>(row) - 1u));
}

void ExcelWrite::PrintGridLines(std::uint8_t on) { writeFlag(kPrintGridLines, on); }

std::int32_t ExcelWrite::ProtectSpreadsheet(std::uint8_t on) { return writeFlag(kProtect, on); }

std::int32_t ExcelWrite::SetColumnWidth(std::uint8_t firstColumn, std::uint8_t lastColumn,
                                        std::int16_t width)
{
    Record r(kColWidth, 4);
    // Column 1 is stored as 0. An argument of 0 wraps to 255, the stored index of column 256,
    // which the 8-bit argument cannot express itself.
    r.put8((firstColumn - 1) & 0xFF);
    r.put8((lastColumn - 1) & 0xFF);
    // A width of 10 is stored as 2560. From 256 characters up the product no longer fits 16 bits
    // and its high part is dropped.
    r.put16(static_cast<std::uint32_t>(width * 256) & 0xFFFF);
    return Appender()(r).result();
}

std::int32_t ExcelWrite::SetDefaultRowHeight(std::int16_t height)
{
    Record r(kDefaultRowHeight, 2);
    // 13 points are stored as 260. The largest height that fits is 3276 points; 3277 x 20 = 65540
    // would be stored as 4.
    r.put16(static_cast<std::uint32_t>(height * 20) & 0xFFFF);
    return Appender()(r).result();
}

std::int32_t ExcelWrite::SetFont(std::string_view fontName, std::int16_t height,
                                 std::int32_t attributes)
{
    std::string_view name = recordText(fontName);
    // The 5 bytes besides the name are height (2), attributes, a zero and the name's length.
    // "Arial" at 10 points in bold gives length 10, height 200, attributes 1 and name length 5.
    Record font(kFont, static_cast<std::uint16_t>(name.size() + 5));
    font.put16(static_cast<std::uint32_t>(height * 20) & 0xFFFF);
    font.put8(static_cast<std::uint32_t>(attributes) & 0xFF);
    font.put8(0);
    font.put8(static_cast<std::uint32_t>(name.size()));
    // The colour record goes directly after the font it applies to, so both are written in one
    // chain and no other record can come between them.
    Record color(kFontColor, 2);
    color.put16(0x7FFF);
    return Appender()(font)(name)(color).result();
}

std::int32_t ExcelWrite::SetFooter(std::string_view footerText)
{
    return writeTextRecord(kFooter, footerText);
}

std::int32_t ExcelWrite::SetHeader(std::string_view headerText)
{
    return writeTextRecord(kHeader, headerText);
}

// marginCode becomes the record's identifier unchecked, so it must be one of the four margin
// codes; another value would write a record of a different kind.
std::int32_t ExcelWrite::SetMargin(std::int32_t marginCode, double inches)
{
    Record r(static_cast<std::uint16_t>(marginCode & 0xFFFF), 8);
    r.putDouble(inches);
    return Appender()(r).result();
}

std::int32_t ExcelWrite::SetRowHeight(std::uint16_t row, std::int16_t height)
{
    // Four 16-bit fields and eight zero bytes make up the 16; a field added or dropped must change
    // this length too.
    Record r(kRow, 16);
    r.put16((row - 1) & 0xFFFF);
    r.put16(0);
    r.put16(256);
    r.put16(static_cast<std::uint32_t>(height * 20) & 0xFFFF);
    for (int i = 0; i < 8; ++i)
        r.put8(0);
    return Appender()(r).result();
}

void ExcelWrite::WriteFormats()
{
    Appender append;
    Record count(kFormatCountRecord, 2);
    count.put16(23);
    append(count);
    // A format's index is its position among these records, so an empty entry is written too;
    // skipping it would shift the formats after it.
    for (const char *entry : PICTUREFORMAT) {
        // The bounded length keeps the read inside the slot even if a caller filled all 128 bytes
        // without a NUL.
        std::size_t n = strnlen(entry, tabulon::kFormatSlotSize);
        Record head(kFormat, static_cast<std::uint16_t>(n + 1));
        head.put8(static_cast<std::uint32_t>(n));
        append(head)(entry, n);
    }
}
