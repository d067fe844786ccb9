// The Linux twin of wine_client.cpp: the same calls through the same entry
// points, built natively on the Linux writer, so that the Windows DLL's file
// can be compared byte for byte with this one.
// Usage: linux_client FILE.xls
#include "every_record.h"

#include <cstdint>

class ExcelWrite;

extern "C" {
extern void *const tabulon_vmt[15];
extern const TabulonType tabulon_type;
double tabulon_TillerDateTimeToXLS(ExcelWrite *, std::int32_t, std::int32_t);
std::int32_t tabulon_CloseXLSFile(ExcelWrite *);
void tabulon_Construct(ExcelWrite *);
std::int32_t tabulon_CreateXLSFile(ExcelWrite *, const char *, std::uint32_t);
void tabulon_InsertPageBreak(ExcelWrite *, std::int32_t);
void tabulon_PrintGridLines(ExcelWrite *, std::uint8_t);
std::int32_t tabulon_ProtectSpreadsheet(ExcelWrite *, std::uint8_t);
std::int32_t tabulon_SetColumnWidth(ExcelWrite *, std::uint8_t, std::uint8_t, std::int16_t);
std::int32_t tabulon_SetDefaultRowHeight(ExcelWrite *, std::int16_t);
std::int32_t tabulon_SetFont(ExcelWrite *, const char *, std::uint32_t, std::int16_t, std::int32_t);
std::int32_t tabulon_SetFooter(ExcelWrite *, const char *, std::uint32_t);
std::int32_t tabulon_SetHeader(ExcelWrite *, const char *, std::uint32_t);
std::int32_t tabulon_SetMargin(ExcelWrite *, std::int32_t, double);
std::int32_t tabulon_SetRowHeight(ExcelWrite *, std::uint16_t, std::int16_t);
void tabulon_WriteFormats(ExcelWrite *);
std::int32_t tabulon_WriteValue(ExcelWrite *, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint16_t,
                                std::uint16_t, std::int32_t, const void *, std::uint32_t, std::int32_t);
}

namespace {
// The entry points take an ExcelWrite *; the scenario hands them the
// caller's memory as void *, as a Windows caller would.
template <class R, class... A>
auto untyped(R (*f)(ExcelWrite *, A...)) -> R (*)(void *, A...)
{
    return reinterpret_cast<R (*)(void *, A...)>(f);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::printf("usage: linux_client FILE.xls\n");
        return 2;
    }
    const TabulonEntries e{
        untyped(&tabulon_TillerDateTimeToXLS), untyped(&tabulon_CloseXLSFile), untyped(&tabulon_Construct),
        untyped(&tabulon_CreateXLSFile),       untyped(&tabulon_InsertPageBreak), untyped(&tabulon_PrintGridLines),
        untyped(&tabulon_ProtectSpreadsheet),  untyped(&tabulon_SetColumnWidth), untyped(&tabulon_SetDefaultRowHeight),
        untyped(&tabulon_SetFont),             untyped(&tabulon_SetFooter),     untyped(&tabulon_SetHeader),
        untyped(&tabulon_SetMargin),           untyped(&tabulon_SetRowHeight),  untyped(&tabulon_WriteFormats),
        untyped(&tabulon_WriteValue),
    };
    every_record::writeSheet(e, tabulon_type, argv[1]);
    if (every_record::failures != 0)
        return 1;
    std::printf("ok\n");
    return 0;
}
