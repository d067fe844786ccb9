// Tabulon: ExcelWrite writes one worksheet as a BIFF2 .xls file, straight to
// disk, record by record, in the order of the calls.
//
// Usage: construct an object; CreateXLSFile; SetFont once per font (fonts
// are numbered from 0; cells use fonts 0 to 3); WriteFormats once; any sheet
// settings; WriteValue once per cell; CloseXLSFile.
//
// Shared state. The output file, its name, the write buffer and the list of
// queued page breaks exist once per loaded copy of the writer (the Tabulon
// library has one set, a program that links the writer statically has its
// own), not once per object. So at most one sheet is open per copy, every
// object of that copy writes into it, and destroying an object closes
// nothing. Use one copy from one thread at a time, from CreateXLSFile to
// CloseXLSFile.
//
// Files. Records go to disk as they are written, into a temporary file
// beside the sheet's name (".<name>.part" in the same folder); CloseXLSFile
// flushes it to disk and renames it over the name, so the sheet appears
// whole. Until then a previous file of that name is unchanged, and it stays
// so when a write failed (CloseXLSFile then removes the unfinished sheet and
// returns the error) or the process ends before CloseXLSFile. A name that
// is a symbolic link replaces the file the link points to, in that file's
// folder. A name that is a device (/dev/null) is written directly. One
// writer per sheet: a second CreateXLSFile of the same sheet, in any
// process, is refused with kFileLocked while the first is open. Names are
// used whole: one the system cannot hold fails with its errno
// (ENAMETOOLONG), never cut.
//
// Units. Rows and columns are counted from 1 in every argument and stored
// from 0. Heights are points (stored as twips, x20), column widths are
// characters (stored x256), margins are inches. Integer arguments are stored
// in the width of their field (low 8 or 16 bits). Texts are single bytes in
// code page 1252, written as given without their trailing blanks and cut to
// 255 characters. A null const char * is an empty text.
//
// Results. Every call that returns an int32_t returns 0 on success, or the
// first error of the call:
//   -1                    the user cancelled the save dialog (CreateXLSFile)
//   tabulon::k... (< -1)  refusals of the writer itself, listed below
//   > 0                   an errno value from the file layer, passed on
//                         unchanged (ENOENT, EACCES, ENOSPC, EFBIG, EIO, ...)
// Writes are buffered; once a write to the file has failed, that error
// sticks: every later write and CloseXLSFile return it, so it is never lost.
//
// Symbols. On ELF systems the library exports this class itself (its C++
// names). The Windows TABULON.DLL exports it under the decorated names of
// its .def file instead; see writer/win32/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "save_dialog.h"
#include "tabulon_api.h"

namespace tabulon {

inline constexpr std::int32_t kOk = 0;
// CreateXLSFile: the user cancelled the save dialog (or no dialog hook is
// installed and the name was empty). No file is created or changed.
inline constexpr std::int32_t kCancelled = -1;
// CreateXLSFile while a sheet is open: the open sheet is left as it is.
inline constexpr std::int32_t kFileAlreadyOpen = -2;
// A write with no sheet open.
inline constexpr std::int32_t kNoFileOpen = -3;
// WriteValue at row 0, column 0 or a column above 256: nothing is written.
inline constexpr std::int32_t kCellOutsideSheet = -4;
// CreateXLSFile: another writer holds the file; it is left untouched.
inline constexpr std::int32_t kFileLocked = -5;
// WriteValue with a kind other than 0, 1, 2 or 6: nothing is written.
inline constexpr std::int32_t kUnknownCellKind = -6;
// CreateXLSFile: the output guard refused the name (a file the host program
// keeps its data in). Nothing is created or changed.
inline constexpr std::int32_t kProtectedFile = -7;
// CloseXLSFile: more than 32,766 page breaks were queued, more than the
// page-break record can count. The sheet is finished and put in place
// without them; it is readable.
inline constexpr std::int32_t kTooManyPageBreaks = -8;

// A short English description of a result code ("no sheet is open", or the
// system's text for an errno value).
TABULON_API std::string describeError(std::int32_t code);

// The sheet file name this copy's CreateXLSFile last used, given or chosen (empty before any).
TABULON_API std::string outputFileName();

// Asked by CreateXLSFile before it creates anything, with the file that
// would be replaced (a link followed to the file it points to); a result
// other than 0 (kProtectedFile, say) refuses it and is CreateXLSFile's
// result. A host keeps its own data files from becoming sheets with it.
using OutputGuard = std::function<std::int32_t(const std::string &file)>;
// Installs the guard of this copy of the writer; an empty function removes it.
TABULON_API void setOutputGuard(OutputGuard guard);

// Closes the open sheet without putting it in place: the previous file of
// that name stays as it was, and the queued page breaks are dropped.
// kNoFileOpen when no sheet is open.
TABULON_API std::int32_t abandonSheet();

// The untyped value of WriteValue: a number or a text. The text is borrowed
// for the duration of the call. Kinds 0 and 1 read a text as a number (its
// leading number, 0 when there is none); kinds 2 and 6 write a number as its
// shortest decimal text.
class TABULON_API CellValue {
public:
    template <class T>
        requires std::is_arithmetic_v<T>
    CellValue(T number) : m_number(static_cast<double>(number)), m_size(0), m_isText(false) {}
    CellValue(std::string_view text) : m_chars(text.data()), m_size(text.size()), m_isText(true) {}
    CellValue(const char *text) : CellValue(std::string_view(text ? text : "")) {}
    CellValue(const std::string &text) : CellValue(std::string_view(text)) {}

    bool isText() const { return m_isText; }
    double number() const { return m_isText ? 0.0 : m_number; }                    // for a number
    std::string_view text() const { return m_isText ? std::string_view(m_chars, m_size) : std::string_view(); } // for a text

private:
    union {
        double m_number;
        const char *m_chars;
    };
    std::size_t m_size; // of a text
    bool m_isText;
};

// Kinds of cell for WriteValue.
inline constexpr std::int32_t kIntegerCell = 0;
inline constexpr std::int32_t kNumberCell = 1;
inline constexpr std::int32_t kLabelCell = 2;
inline constexpr std::int32_t kFormulaCell = 6;

// Margin codes for SetMargin (they are the margin records' identifiers).
inline constexpr std::int32_t kLeftMargin = 38;
inline constexpr std::int32_t kRightMargin = 39;
inline constexpr std::int32_t kTopMargin = 40;
inline constexpr std::int32_t kBottomMargin = 41;

// Font attribute bits for SetFont.
inline constexpr std::int32_t kBold = 1;
inline constexpr std::int32_t kItalic = 2;
inline constexpr std::int32_t kUnderline = 4;
inline constexpr std::int32_t kStrikeOut = 8;

inline constexpr int kFormatCount = 24;      // entries of PICTUREFORMAT
inline constexpr int kFormatSlotSize = 128;  // bytes per entry, NUL included

} // namespace tabulon

// The class has no base and declares no destructor: an object owns only its
// format table. The virtual operations are declared in the order of their
// slots.
class TABULON_API ExcelWrite {
public:
    // The number-format table: entry i (from 1) is PICTUREFORMAT[i - 1], a
    // NUL-terminated text of at most 127 characters, written as format index
    // i - 1 by WriteFormats and chosen by WriteValue's format argument i.
    // Replace entries after construction and before WriteFormats as wanted.
    char PICTUREFORMAT[tabulon::kFormatCount][tabulon::kFormatSlotSize];

    // Construct: fills PICTUREFORMAT with the 24 built-in formats
    // ("General", "0", "0.00", ..., "@").
    ExcelWrite();
    // Fills PICTUREFORMAT with the built-in formats again.
    void Construct();

    // Serial date-time of the spreadsheet's 1900 date system for a standard
    // date (days, 1 January 1900 = 36163) and standard time (hundredths of a
    // second since midnight plus one; 0 = no time). Needs no open file.
    virtual double TillerDateTimeToXLS(std::int32_t standardDate, std::int32_t standardTime);
    // Writes the queued page breaks (sorted) and the end record, closes the
    // file and puts it in place under its name (see Files above). The
    // page-break list is emptied. When a write failed, the unfinished sheet
    // is removed, the previous file stays, and the error is the result.
    virtual std::int32_t CloseXLSFile();
    // Starts the sheet that will replace fileName without its trailing
    // blanks; with an empty name, asks the save-dialog hook (and appends
    // ".xls" to a chosen name with no "." anywhere). Writes the opening
    // records. 0 = open; -1 = cancelled; otherwise an error code, no file is
    // open and nothing was changed.
    virtual std::int32_t CreateXLSFile(std::string_view fileName);
    // Queues a page break above row (from 1); written by CloseXLSFile (at
    // most 32,766 of them, see kTooManyPageBreaks).
    virtual void InsertPageBreak(std::int32_t row);
    // Prints gridlines when on is non-zero. An error here shows in the next
    // call that returns a result.
    virtual void PrintGridLines(std::uint8_t on);
    // Protects the sheet when on is non-zero.
    virtual std::int32_t ProtectSpreadsheet(std::uint8_t on);
    // Width of columns firstColumn..lastColumn (from 1) in characters.
    virtual std::int32_t SetColumnWidth(std::uint8_t firstColumn, std::uint8_t lastColumn,
                                        std::int16_t width);
    // Height in points of rows that have no height of their own.
    virtual std::int32_t SetDefaultRowHeight(std::int16_t height);
    // Writes one font: name, height in points, attribute bits (tabulon::kBold...).
    virtual std::int32_t SetFont(std::string_view fontName, std::int16_t height,
                                 std::int32_t attributes);
    // Page footer text (the spreadsheet's header codes pass through).
    virtual std::int32_t SetFooter(std::string_view footerText);
    // Page header text.
    virtual std::int32_t SetHeader(std::string_view headerText);
    // One page margin in inches; code is tabulon::kLeftMargin..kBottomMargin.
    virtual std::int32_t SetMargin(std::int32_t marginCode, double inches);
    // Height in points of one row (from 1).
    virtual std::int32_t SetRowHeight(std::uint16_t row, std::int16_t height);
    // Writes the format count and the 24 entries of PICTUREFORMAT. An error
    // here shows in the next call that returns a result.
    virtual void WriteFormats();
    // Writes one cell. kind: 0 integer, 1 number, 2 label, 6 SUM formula
    // (=SUM(A1:B5) or =SUM(A1,B2,...), up to 19 references; any other text is
    // written as a label). fontSelector: font index x 64 (0, 64, 128, 192);
    // alignment: 0 general, 1 left, 2 centre, 3 right, 4 filled, plus border
    // and shading bits; cellFlags: 0 (bit 6 locked, bit 7 hidden); column
    // 1..256 and row 1..65535; format: entry of PICTUREFORMAT from 1
    // (1 = "General"). An integer outside 0..65535 is written as a number.
    virtual std::int32_t WriteValue(std::int32_t kind, std::int32_t fontSelector,
                                    std::int32_t alignment, std::int32_t cellFlags,
                                    std::uint16_t column, std::uint16_t row,
                                    const tabulon::CellValue &value, std::int32_t format);

    // The texts as C strings; a null pointer is an empty text.
    std::int32_t CreateXLSFile(const char *fileName) { return CreateXLSFile(text(fileName)); }
    std::int32_t SetFont(const char *fontName, std::int16_t height, std::int32_t attributes)
    {
        return SetFont(text(fontName), height, attributes);
    }
    std::int32_t SetFooter(const char *footerText) { return SetFooter(text(footerText)); }
    std::int32_t SetHeader(const char *headerText) { return SetHeader(text(headerText)); }

private:
    static std::string_view text(const char *chars) { return chars ? std::string_view(chars) : std::string_view(); }
};
