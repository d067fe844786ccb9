#pragma once
// Where the export's spreadsheet goes: one sheet of text cells, written row
// by row in ascending order, the header row (row 1) in bold. The engine
// writes the same cells whatever the kind of file; a sink turns them into
// its file: XlsSheet into the writer's .xls through ExcelWrite, XlsxSheet
// into an Office Open XML workbook.
//
// Results are 0, an errno value from the file system (> 0), or a negative
// code of the sink's own; describeError() says what a code means.

#include "writer/excel_write.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <string_view>

namespace qm {

class SheetSink {
public:
    virtual ~SheetSink() = default;

    // The last row the sheet holds; row 1 is the header.
    virtual std::int32_t lastRow() const = 0;

    // Creates the sheet under `name`, used as it is. 0 when it is open.
    // `guard` is asked first with the file that would be replaced (a link
    // followed); a result other than 0 refuses it and is create()'s result.
    virtual std::int32_t create(const QString &name, const tabulon::OutputGuard &guard = {}) = 0;
    // The name the sheet is created under.
    virtual QString fileName() const = 0;

    // One text cell; row and column count from 1, the header row is bold.
    // The text comes without its trailing blanks.
    virtual std::int32_t writeText(std::int32_t row, int column, QStringView text, bool header) = 0;
    // The same, for a text given as well-formed UTF-8 (as utf8Prefix() in
    // code_page.h passes it).
    virtual std::int32_t writeUtf8(std::int32_t row, int column, std::string_view utf8, bool header) = 0;

    // Finishes the sheet and closes it; the result is the first error the
    // sheet met, and the sheet is closed whatever it is.
    virtual std::int32_t close() = 0;
    // Closes the sheet without putting it in place: a previous file of its
    // name stays as it was. Does nothing when no sheet is open.
    virtual void abandon() = 0;

    virtual QString describeError(std::int32_t code) const = 0;
};

// True when `name` (without trailing blanks) ends in ".xlsx", in any case.
bool isXlsxName(const QString &name);

// The sink for a name: an XlsxSheet for a .xlsx name, otherwise an XlsSheet
// writing through `writer`, which must outlive it.
std::unique_ptr<SheetSink> sheetSinkFor(const QString &name, ExcelWrite &writer);

} // namespace qm
