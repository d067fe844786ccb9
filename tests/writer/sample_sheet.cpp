// Writes the sheets that the independent readers check:
//   sample_sheet every FILE      one sheet with every kind of cell
//   sample_sheet rows N FILE     N rows of four cells each
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "writer/excel_write.h"

namespace {

// Returns the exit status 1, so that a caller can report and leave in one statement.
int fail(const char *step, std::int32_t rc)
{
    std::fprintf(stderr, "sample_sheet: %s: %s\n", step, tabulon::describeError(rc).c_str());
    return 1;
}

// The program's own four fonts.
std::int32_t writeFonts(ExcelWrite &w)
{
    // The order matters: the font selectors 0, 64, 128 and 192 used for the cells stand for the
    // first, second, third and fourth font set here. The first error skips the rest and is
    // returned.
    std::int32_t rc = w.SetFont("Arial", 10, 0);
    if (rc == 0)
        rc = w.SetFont("Arial", 10, tabulon::kBold);
    if (rc == 0)
        rc = w.SetFont("Arial", 10, tabulon::kBold | tabulon::kUnderline);
    if (rc == 0)
        rc = w.SetFont("Courier", 16, tabulon::kBold | tabulon::kItalic);
    return rc;
}

int writeEvery(ExcelWrite &w)
{
    struct Cell {
        std::int32_t kind;
        std::int32_t font;
        std::uint16_t column;
        std::uint16_t row;
        tabulon::CellValue value;
        std::int32_t format;
    };
    // 12 * 360000 + 1 is 4320001: twelve hours in hundredths of a second, plus one.
    const double noon2000 = w.TillerDateTimeToXLS(72687, 12 * 360000 + 1);
    // Kind 0 is given values that do not fit a 16-bit whole number, 12.9 and 70000, beside two
    // that do. The texts cover an empty string, a byte outside ASCII, quotes and outer spaces, and
    // the formulas upper and lower case.
    const Cell cells[] = {
        {2, 0, 1, 1, "Arial plain", 1},
        {2, 64, 2, 1, "Arial bold", 1},
        {2, 128, 3, 1, "Arial bold underlined", 1},
        {2, 192, 4, 1, "Courier bold italic", 1},
        {0, 0, 1, 2, 7, 1},
        {0, 0, 2, 2, 40000, 1},
        {0, 0, 3, 2, 12.9, 1},
        {0, 0, 4, 2, 70000, 1},
        {1, 0, 1, 3, 1.5, 1},
        {1, 0, 2, 3, -2.25, 1},
        {1, 0, 3, 3, noon2000, 13},   // dd/mm/yy
        {1, 0, 4, 3, 0.75, 19},       // hh:mm
        {6, 0, 1, 4, "=SUM(A3:B3)", 1},
        {6, 0, 2, 4, "=SUM(A2,B2,C2)", 1},
        {2, 0, 3, 4, "", 1},
        {2, 0, 4, 4, "Caf\xE9 \"quoted\"", 1},
        {6, 0, 1, 5, "=sum(A1:A3)", 1},
        {2, 0, 2, 5, "  padded   ", 1},
    };
    for (const Cell &c : cells) {
        std::int32_t rc = w.WriteValue(c.kind, c.font, 0, 0, c.column, c.row, c.value, c.format);
        if (rc != 0)
            return fail("WriteValue", rc);
    }
    return 0;
}

// Row numbers have 16 bits, so rows must not exceed 65535; row 65536 would be written as 0. The
// contents follow from the row number, so a reader can compute what to expect: row 3 holds
// "name3", 3, 3.5 and "odd".
int writeRows(ExcelWrite &w, long rows)
{
    for (long r = 1; r <= rows; ++r) {
        const std::uint16_t row = static_cast<std::uint16_t>(r);
        const std::string name = "name" + std::to_string(r);
        std::int32_t rc = w.WriteValue(2, 0, 0, 0, 1, row, name, 1);
        if (rc == 0)
            rc = w.WriteValue(0, 0, 0, 0, 2, row, static_cast<double>(r % 65536), 1);
        if (rc == 0)
            rc = w.WriteValue(1, 0, 0, 0, 3, row, r + 0.5, 1);
        if (rc == 0)
            rc = w.WriteValue(2, 64, 0, 0, 4, row, r % 2 ? "odd" : "even", 1);
        if (rc != 0)
            return fail("WriteValue", rc);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool every = argc == 3 && std::strcmp(argv[1], "every") == 0;
    const bool rows = argc == 4 && std::strcmp(argv[1], "rows") == 0;
    if (!every && !rows) {
        std::fprintf(stderr, "usage: sample_sheet every FILE | sample_sheet rows N FILE\n");
        return 2;
    }
    ExcelWrite w;
    // FILE is the last argument in both forms, argv[2] after "every" and argv[3] after "rows N".
    std::int32_t rc = w.CreateXLSFile(argv[argc - 1]);
    if (rc != 0)
        return fail("CreateXLSFile", rc);
    if ((rc = writeFonts(w)) != 0)
        return fail("SetFont", rc);
    w.WriteFormats();
    // atol gives 0 for a text that is not a number; the loop then writes no rows and the sheet
    // holds only its fonts and formats.
    int status = every ? writeEvery(w) : writeRows(w, std::atol(argv[2]));
    // The failing step has already printed its message. The program leaves without CloseXLSFile,
    // the call that would put the sheet in place.
    if (status != 0)
        return status;
    if ((rc = w.CloseXLSFile()) != 0)
        return fail("CloseXLSFile", rc);
    return 0;
}
