// Writes a small sheet through the installed library: consumer FILE
#include <tabulon/excel_write.h>

#include <cstdio>

// Builds one sheet in call order, from CreateXLSFile through fonts, formats and cells to
// CloseXLSFile, and exits with 2 for wrong usage, 1 when creating or closing fails and 0
// otherwise.
int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    ExcelWrite sheet;                             // fills the 24 number formats
    if (std::int32_t rc = sheet.CreateXLSFile(argv[1]); rc != 0) {
        std::fprintf(stderr, "%s\n", tabulon::describeError(rc).c_str());
        return 1;
    }
    sheet.SetFont("Arial", 10, 0);                // font 0
    sheet.SetFont("Arial", 10, tabulon::kBold);   // font 1
    sheet.WriteFormats();
    sheet.SetColumnWidth(1, 2, 20);
    sheet.WriteValue(tabulon::kLabelCell, 64, 0, 0, 1, 1, "Name", 1);  // bold: font 1 x 64
    sheet.WriteValue(tabulon::kLabelCell, 0, 0, 0, 1, 2, "Smith", 1);
    sheet.WriteValue(tabulon::kNumberCell, 0, 0, 0, 2, 2, 2.5, 1);
    // Day 72687 with time 1 is midnight on 1 January 2000, serial 36526. Format numbers count from
    // 1, so 13 selects PICTUREFORMAT[12].
    sheet.WriteValue(tabulon::kNumberCell, 0, 0, 0, 2, 3,
                     sheet.TillerDateTimeToXLS(72687, 1), 13);         // 01/01/00, "dd/mm/yy"
    // Cells are given as column, then row: this is B4, summing the 2.5 in B2 and the date in B3.
    sheet.WriteValue(tabulon::kFormulaCell, 0, 0, 0, 2, 4, "=SUM(B2:B3)", 1);
    if (std::int32_t rc = sheet.CloseXLSFile(); rc != 0) {
        std::fprintf(stderr, "%s\n", tabulon::describeError(rc).c_str());
        return 1;
    }
    return 0;
}
