#pragma once
// The export's sheet as an Office Open XML workbook (.xlsx), written by
// libxlsxwriter in its constant-memory mode: rows go to disk as they are
// written, so memory stays flat however many people are exported. One
// worksheet of text cells in full Unicode, the header row bold, each
// column as wide as its longest text (within bounds). A sheet holds
// 1,048,576 rows.
//
// The workbook is built as a tabulon::ReplacementFile, as the writer builds
// its .xls: beside the sheet, held against other writers, and renamed over
// the sheet only when it is complete and on disk, so that a failed or
// killed run leaves the previous file as it was. A link at the sheet's name
// is followed.

#include "export/sheet_sink.h"
#include "writer/replacement_file.h"

#include <string>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace qm {

class XlsxSheet : public SheetSink {
public:
    static constexpr std::int32_t LastRow = 1048576;
    static constexpr int MaxColumn = 16384;
    // Column widths in characters: the longest text plus a margin, within
    // these bounds (a 255-character name does not make a column of 255).
    static constexpr double NarrowestColumn = 4;
    static constexpr double WidestColumn = 80;

    // Negative codes are the writer's (tabulon::kFileLocked, ...) and these.
    static constexpr std::int32_t AlreadyOpen = tabulon::kFileAlreadyOpen;
    static constexpr std::int32_t NotOpen = tabulon::kNoFileOpen;
    static constexpr std::int32_t OutsideSheet = tabulon::kCellOutsideSheet;
    static constexpr std::int32_t LibraryError = -1000; // minus libxlsxwriter's code

    XlsxSheet() = default;
    ~XlsxSheet() override;
    XlsxSheet(const XlsxSheet &) = delete;
    XlsxSheet &operator=(const XlsxSheet &) = delete;

    std::int32_t lastRow() const override { return LastRow; }
    std::int32_t create(const QString &name, const tabulon::OutputGuard &guard = {}) override;
    QString fileName() const override { return m_name; }
    std::int32_t writeText(std::int32_t row, int column, QStringView text, bool header) override;
    std::int32_t writeUtf8(std::int32_t row, int column, std::string_view utf8, bool header) override;
    std::int32_t close() override;
    void abandon() override { discard(); }
    QString describeError(std::int32_t code) const override;

    // The width a column gets for its longest text of `characters`.
    static double columnWidth(int characters);

private:
    std::int32_t fail(std::int32_t code);
    std::int32_t libraryResult(int error, int savedErrno);
    void checkRows();
    void discard();

    QString m_name;
    tabulon::ReplacementFile m_output;
    std::string m_folder;     // of the sheet: the library's own temporary files go there
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    std::int32_t m_error = 0; // the first error, kept
    std::vector<int> m_longest;   // characters of each column's longest text
    std::string m_text;           // the cell's text with its NUL, reused
};

} // namespace qm
