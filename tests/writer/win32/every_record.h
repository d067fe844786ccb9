// One sheet with every kind of record, written through the sixteen plain
// entry points of the Tabulon interface: the Windows client calls them in
// TABULON.DLL, the Linux client in the same entry points built natively,
// and the two files must be the same bytes.
//
// Texts go as address and length (deliberately not NUL-terminated, some
// with trailing blanks); untyped values as type, address and length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

struct TabulonMember {
    const char *name;
    std::uint32_t offset, count, entrySize;
};

struct TabulonType {
    const char *name;
    std::uint32_t size, align;
    void *const *vmt;
    std::uint32_t memberCount;
    TabulonMember members[1];
};

// The entry points, in the order of the interface's ordinals 3 to 18.
struct TabulonEntries {
    double (*tillerDateTimeToXls)(void *self, std::int32_t date, std::int32_t time);
    std::int32_t (*closeXlsFile)(void *self);
    void (*construct)(void *self);
    std::int32_t (*createXlsFile)(void *self, const char *name, std::uint32_t length);
    void (*insertPageBreak)(void *self, std::int32_t row);
    void (*printGridLines)(void *self, std::uint8_t on);
    std::int32_t (*protectSpreadsheet)(void *self, std::uint8_t on);
    std::int32_t (*setColumnWidth)(void *self, std::uint8_t first, std::uint8_t last, std::int16_t width);
    std::int32_t (*setDefaultRowHeight)(void *self, std::int16_t height);
    std::int32_t (*setFont)(void *self, const char *name, std::uint32_t length, std::int16_t height,
                            std::int32_t attributes);
    std::int32_t (*setFooter)(void *self, const char *text, std::uint32_t length);
    std::int32_t (*setHeader)(void *self, const char *text, std::uint32_t length);
    std::int32_t (*setMargin)(void *self, std::int32_t code, double inches);
    std::int32_t (*setRowHeight)(void *self, std::uint16_t row, std::int16_t height);
    void (*writeFormats)(void *self);
    std::int32_t (*writeValue)(void *self, std::int32_t kind, std::int32_t font, std::int32_t alignment,
                               std::int32_t flags, std::uint16_t column, std::uint16_t row, std::int32_t valueType,
                               const void *value, std::uint32_t valueLength, std::int32_t format);
};

// The decorated names, in the same order as TabulonEntries.
inline const char *const kEntryNames[16] = {
    "TILLERDATETIMETOXLS@F10EXCELWRITEll", "CLOSEXLSFILE@F10EXCELWRITE",
    "CONSTRUCT@F10EXCELWRITE",             "CREATEXLSFILE@F10EXCELWRITEsb",
    "INSERTPAGEBREAK@F10EXCELWRITEl",      "PRINTGRIDLINES@F10EXCELWRITEUc",
    "PROTECTSPREADSHEET@F10EXCELWRITEUc",  "SETCOLUMNWIDTH@F10EXCELWRITEUcUcs",
    "SETDEFAULTROWHEIGHT@F10EXCELWRITEs",  "SETFONT@F10EXCELWRITEsbsl",
    "SETFOOTER@F10EXCELWRITEsb",           "SETHEADER@F10EXCELWRITEsb",
    "SETMARGIN@F10EXCELWRITEld",           "SETROWHEIGHT@F10EXCELWRITEUss",
    "WRITEFORMATS@F10EXCELWRITE",          "WRITEVALUE@F10EXCELWRITEllllUsUsul",
};

// The virtual operations in the order of their slots, as indexes into
// kEntryNames (CONSTRUCT has no slot).
inline const int kSlotEntries[15] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

namespace every_record {

enum ValueType : std::int32_t { Double = 1, Text = 2, Integer = 3 };

inline int failures = 0;

inline void expect(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAIL %s\n", what);
        ++failures;
    }
}

inline void expectResult(std::int32_t result, const char *what)
{
    if (result != 0) {
        std::printf("FAIL %s returned %ld\n", what, static_cast<long>(result));
        ++failures;
    }
}

// Checks the type description and writes the sheet into `file` with an
// object in memory of the caller's. Returns the number of failures.
inline int writeSheet(const TabulonEntries &e, const TabulonType &type, const char *file)
{
    expect(std::strcmp(type.name, "EXCELWRITE") == 0, "TYPE$EXCELWRITE names the class EXCELWRITE");
    expect(type.memberCount == 1 && std::strcmp(type.members[0].name, "PICTUREFORMAT") == 0,
           "TYPE$EXCELWRITE lists the one member PICTUREFORMAT");
    expect(type.members[0].count == 24 && type.members[0].entrySize == 128, "PICTUREFORMAT is 24 slots of 128 bytes");
    expect(type.size >= type.members[0].offset + 24 * 128, "the object holds PICTUREFORMAT");
    expect(type.align > 0 && type.align <= 16 && (type.align & (type.align - 1)) == 0, "the alignment is a power of two");

    // The caller's own memory, aligned as the description asks and dirty,
    // so that CONSTRUCT must fill the table.
    static unsigned char storage[64 * 1024 + 16];
    if (type.size > 64 * 1024) {
        expect(false, "the object fits 64 KiB");
        return failures;
    }
    std::memset(storage, 0xA5, sizeof storage);
    auto address = reinterpret_cast<std::uintptr_t>(storage);
    void *self = storage + ((type.align - address % type.align) % type.align);
    e.construct(self);
    const char *formats = static_cast<const char *>(self) + type.members[0].offset;
    expect(std::strcmp(formats, "General") == 0, "CONSTRUCT fills PICTUREFORMAT[1] with General");
    expect(std::strcmp(formats + 23 * 128, "@") == 0, "CONSTRUCT fills PICTUREFORMAT[24] with @");
    // Entry 2 replaced by the caller, as the member is public.
    std::strcpy(const_cast<char *>(formats) + 128, "0.000");

    expectResult(e.createXlsFile(self, file, static_cast<std::uint32_t>(std::strlen(file))), "CREATEXLSFILE");

    const char fonts[] = "ArialCourier New   Times!";
    expectResult(e.setFont(self, fonts, 5, 10, 0), "SETFONT Arial");
    expectResult(e.setFont(self, fonts, 5, 10, 1), "SETFONT Arial bold");
    expectResult(e.setFont(self, fonts + 5, 14, 12, 2 | 4), "SETFONT Courier New (trailing blanks)");
    expectResult(e.setFont(self, fonts + 19, 5, 16, 8), "SETFONT Times (no NUL after it)");
    e.writeFormats(self);

    expectResult(e.setColumnWidth(self, 1, 3, 20), "SETCOLUMNWIDTH");
    expectResult(e.setDefaultRowHeight(self, 15), "SETDEFAULTROWHEIGHT");
    expectResult(e.setRowHeight(self, 2, 30), "SETROWHEIGHT");
    expectResult(e.setMargin(self, 38, 0.75), "SETMARGIN left");
    expectResult(e.setMargin(self, 39, 0.5), "SETMARGIN right");
    expectResult(e.setMargin(self, 40, 1.0), "SETMARGIN top");
    expectResult(e.setMargin(self, 41, 1.25), "SETMARGIN bottom");
    const char header[] = "&CPeople   ";
    expectResult(e.setHeader(self, header, sizeof header - 1), "SETHEADER");
    const char footer[] = "Page &P of &N";
    expectResult(e.setFooter(self, footer, sizeof footer - 1), "SETFOOTER");
    e.printGridLines(self, 1);
    expectResult(e.protectSpreadsheet(self, 1), "PROTECTSPREADSHEET");

    // Every kind of cell with each type of untyped value.
    const double pi = 3.14159265358979;
    const double whole = 42;
    const std::int32_t small = 7, big = 100000, negative = -5;
    const char number[] = "12.5 apples";
    const char label[] = "O'Brien; \"quoted\"   ";
    const char formula[] = "=SUM(A1:B5)";
    const char formulaList[] = "=SUM(A1,B2,C3)";
    struct Cell {
        std::int32_t kind, font, alignment, flags;
        std::uint16_t column, row;
        std::int32_t type;
        const void *value;
        std::uint32_t length;
        std::int32_t format;
        const char *what;
    };
    const double serial = e.tillerDateTimeToXls(self, 36163 + 45000, 4320001);
    // Day 45,000 after 1 January 1900 is serial 45,002 (serial 1 is that day,
    // and the spreadsheet counts a 29 February 1900); noon is half a day.
    expect(serial == 45002.5, "TILLERDATETIMETOXLS gives the serial 45002.5");
    const Cell cells[] = {
        {0, 0, 0, 0, 1, 1, Integer, &small, 4, 1, "integer cell from an integer"},
        {0, 64, 3, 0, 2, 1, Double, &whole, 8, 2, "integer cell from a double"},
        {0, 0, 0, 0, 3, 1, Integer, &big, 4, 1, "integer cell too big for 16 bits"},
        {0, 0, 0, 0, 4, 1, Text, number, sizeof number - 1, 1, "integer cell from a text"},
        {1, 128, 2, 0, 1, 2, Double, &pi, 8, 3, "number cell from a double"},
        {1, 0, 0, 64, 2, 2, Integer, &negative, 4, 1, "number cell from an integer (locked)"},
        {1, 0, 0, 128, 3, 2, Text, number, 4, 1, "number cell from a text (hidden)"},
        {1, 0, 0, 0, 4, 2, Double, &serial, 8, 21, "number cell from TILLERDATETIMETOXLS"},
        {2, 192, 1, 0, 1, 3, Text, label, sizeof label - 1, 1, "label cell"},
        {2, 0, 4, 0, 2, 3, Integer, &big, 4, 1, "label cell from an integer"},
        {2, 0, 1, 0, 3, 3, Double, &pi, 8, 1, "label cell from a double"},
        {2, 0, 1, 0, 4, 3, Text, label, 0, 1, "label cell of an empty text"},
        {6, 0, 3, 0, 1, 4, Text, formula, sizeof formula - 1, 1, "formula cell of a range"},
        {6, 0, 3, 0, 2, 4, Text, formulaList, sizeof formulaList - 1, 1, "formula cell of a list"},
        {6, 0, 0, 0, 3, 4, Double, &pi, 8, 1, "formula cell from a double"},
    };
    for (const Cell &c : cells)
        expectResult(e.writeValue(self, c.kind, c.font, c.alignment, c.flags, c.column, c.row, c.type, c.value,
                                  c.length, c.format),
                     c.what);
    e.insertPageBreak(self, 10);
    e.insertPageBreak(self, 3);
    e.insertPageBreak(self, 10);
    expectResult(e.closeXlsFile(self), "CLOSEXLSFILE");
    return failures;
}

} // namespace every_record
