// The exported interface of TABULON.DLL: the class's table of virtual
// operations, its type description, and one plain entry point per
// operation under the decorated names of tabulon.def.
//
// Every entry point is __cdecl and takes the object as its first argument;
// see README.md for how the arguments are passed.
#include <cstdint>
#include <cstring>
#include <new>

#include "../excel_write.h"

namespace {

std::string_view textArg(const char *text, std::uint32_t length)
{
    return text ? std::string_view(text, length) : std::string_view();
}

// Untyped values: 1 = a double at data, 2 = a text of length bytes at
// data, 3 = a signed 32-bit integer at data.
tabulon::CellValue untypedArg(std::int32_t type, const void *data, std::uint32_t length)
{
    if (!data)
        return tabulon::CellValue(std::string_view());
    switch (type) {
    case 1: {
        double number;
        std::memcpy(&number, data, sizeof number);
        return tabulon::CellValue(number);
    }
    case 3: {
        std::int32_t number;
        std::memcpy(&number, data, sizeof number);
        return tabulon::CellValue(number);
    }
    default:
        return tabulon::CellValue(std::string_view(static_cast<const char *>(data), length));
    }
}

} // namespace

extern "C" {

double tabulon_TillerDateTimeToXLS(ExcelWrite *self, std::int32_t date, std::int32_t time)
{
    return self->TillerDateTimeToXLS(date, time);
}

std::int32_t tabulon_CloseXLSFile(ExcelWrite *self) { return self->CloseXLSFile(); }

void tabulon_Construct(ExcelWrite *self) { new (self) ExcelWrite; }

std::int32_t tabulon_CreateXLSFile(ExcelWrite *self, const char *name, std::uint32_t length)
{
    return self->CreateXLSFile(textArg(name, length));
}

void tabulon_InsertPageBreak(ExcelWrite *self, std::int32_t row) { self->InsertPageBreak(row); }

void tabulon_PrintGridLines(ExcelWrite *self, std::uint8_t on) { self->PrintGridLines(on); }

std::int32_t tabulon_ProtectSpreadsheet(ExcelWrite *self, std::uint8_t on)
{
    return self->ProtectSpreadsheet(on);
}

std::int32_t tabulon_SetColumnWidth(ExcelWrite *self, std::uint8_t first, std::uint8_t last, std::int16_t width)
{
    return self->SetColumnWidth(first, last, width);
}

std::int32_t tabulon_SetDefaultRowHeight(ExcelWrite *self, std::int16_t height)
{
    return self->SetDefaultRowHeight(height);
}

std::int32_t tabulon_SetFont(ExcelWrite *self, const char *name, std::uint32_t length, std::int16_t height,
                             std::int32_t attributes)
{
    return self->SetFont(textArg(name, length), height, attributes);
}

std::int32_t tabulon_SetFooter(ExcelWrite *self, const char *text, std::uint32_t length)
{
    return self->SetFooter(textArg(text, length));
}

std::int32_t tabulon_SetHeader(ExcelWrite *self, const char *text, std::uint32_t length)
{
    return self->SetHeader(textArg(text, length));
}

std::int32_t tabulon_SetMargin(ExcelWrite *self, std::int32_t code, double inches)
{
    return self->SetMargin(code, inches);
}

std::int32_t tabulon_SetRowHeight(ExcelWrite *self, std::uint16_t row, std::int16_t height)
{
    return self->SetRowHeight(row, height);
}

void tabulon_WriteFormats(ExcelWrite *self) { self->WriteFormats(); }

std::int32_t tabulon_WriteValue(ExcelWrite *self, std::int32_t kind, std::int32_t font, std::int32_t alignment,
                                std::int32_t flags, std::uint16_t column, std::uint16_t row,
                                std::int32_t valueType, const void *value, std::uint32_t valueLength,
                                std::int32_t format)
{
    return self->WriteValue(kind, font, alignment, flags, column, row, untypedArg(valueType, value, valueLength),
                            format);
}

// VMT$EXCELWRITE: the virtual operations in the order of their slots.
extern void *const tabulon_vmt[15];
void *const tabulon_vmt[15] = {
    reinterpret_cast<void *>(&tabulon_TillerDateTimeToXLS), reinterpret_cast<void *>(&tabulon_CloseXLSFile),
    reinterpret_cast<void *>(&tabulon_CreateXLSFile),       reinterpret_cast<void *>(&tabulon_InsertPageBreak),
    reinterpret_cast<void *>(&tabulon_PrintGridLines),      reinterpret_cast<void *>(&tabulon_ProtectSpreadsheet),
    reinterpret_cast<void *>(&tabulon_SetColumnWidth),      reinterpret_cast<void *>(&tabulon_SetDefaultRowHeight),
    reinterpret_cast<void *>(&tabulon_SetFont),             reinterpret_cast<void *>(&tabulon_SetFooter),
    reinterpret_cast<void *>(&tabulon_SetHeader),           reinterpret_cast<void *>(&tabulon_SetMargin),
    reinterpret_cast<void *>(&tabulon_SetRowHeight),        reinterpret_cast<void *>(&tabulon_WriteFormats),
    reinterpret_cast<void *>(&tabulon_WriteValue),
};

// TYPE$EXCELWRITE: the class's name, the bytes an object needs (a caller
// that allocates one passes it to CONSTRUCT), its table of operations and
// its one member.
struct TabulonMember {
    const char *name;
    std::uint32_t offset;
    std::uint32_t count;     // entries
    std::uint32_t entrySize; // bytes per entry
};

struct TabulonType {
    const char *name;
    std::uint32_t size;
    std::uint32_t align;
    void *const *vmt;
    std::uint32_t memberCount;
    TabulonMember members[1];
};

// GCC places the member at a fixed offset even though the class has a table
// of virtual operations.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
extern const TabulonType tabulon_type;
const TabulonType tabulon_type = {
    "EXCELWRITE",
    sizeof(ExcelWrite),
    alignof(ExcelWrite),
    tabulon_vmt,
    1,
    {{"PICTUREFORMAT", static_cast<std::uint32_t>(offsetof(ExcelWrite, PICTUREFORMAT)), tabulon::kFormatCount,
      tabulon::kFormatSlotSize}},
};
#pragma GCC diagnostic pop

} // extern "C"
