#pragma once
// The export's sheet as an Office Open XML workbook (.xlsx), written by
// libxlsxwriter in its constant-memory mode: rows go to disk as they are
// written, so memory stays flat however many people are exported. One
// worksheet of text cells in full Unicode, the header row bold, each
// column as wide as its longest text (within bounds). A sheet holds
// 1,048,576 rows.
//
// The workbook is built under a temporary name in the sheet's folder and
// renamed over the sheet only when it is complete and on disk: a failed or
// killed run leaves the previous file as it was. While the sheet is open,
// an existing file of its name is held against other writers, as the
// writer holds its .xls.

#include "export/sheet_sink.h"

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

    // Negative codes of this sink (below the writer's own).
    static constexpr std::int32_t AlreadyOpen = -2;     // as the writer's
    static constexpr std::int32_t NotOpen = -3;         // as the writer's
    static constexpr std::int32_t OutsideSheet = -4;    // as the writer's
    static constexpr std::int32_t Locked = -5;          // as the writer's
    static constexpr std::int32_t LibraryError = -1000; // minus libxlsxwriter's code

    XlsxSheet() = default;
    ~XlsxSheet() override;
    XlsxSheet(const XlsxSheet &) = delete;
    XlsxSheet &operator=(const XlsxSheet &) = delete;

    std::int32_t lastRow() const override { return LastRow; }
    std::int32_t create(const QString &name) override;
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
    std::string m_target;     // the sheet's name as the file system takes it
    std::string m_temporary;  // where the workbook is built
    std::string m_folder;
    int m_lockFd = -1;        // the previous sheet of that name, held
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    std::int32_t m_error = 0; // the first error, kept
    std::vector<int> m_longest;   // characters of each column's longest text
    std::string m_text;           // the cell's text with its NUL, reused
};

} // namespace qm
