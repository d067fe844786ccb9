// The DLL's plain entry points, called the way a Windows caller does:
// through VMT$EXCELWRITE, with texts as address and length and untyped
// values as type, address and length.
#include <gtest/gtest.h>

#include <cstddef>

#include "writer/excel_write.h"
#include "writer_test_support.h"

using namespace writer_test;

extern "C" {
// Declares the library's plain C view of ExcelWrite by hand and drives a whole sheet through it.
// The type description gives the object's size, alignment and the place of its format table, which
// lets a caller provide raw storage and have tabulon_Construct fill it. After that each operation
// is fetched from the function table by position and called with the object as first argument. The
// declarations here must match the library's layout and signatures exactly, since the linker does
// not compare them.
struct TabulonMember {
    const char *name;
    std::uint32_t offset;
    std::uint32_t count;
    std::uint32_t entrySize;
};
struct TabulonType {
    const char *name;
    std::uint32_t size;
    std::uint32_t align;
    void *const *vmt;
    std::uint32_t memberCount;
    // Declared with one element, which is enough here because the description test asserts that
    // memberCount is 1.
    TabulonMember members[1];
};
extern void *const tabulon_vmt[15];
extern const TabulonType tabulon_type;
void tabulon_Construct(ExcelWrite *self);
}

namespace {

// The enumerators are indexes into tabulon_vmt, 0 for kTiller up to 14 for kValue. Reordering them
// calls a different function through the wrong signature.
enum Slot { kTiller, kClose, kCreate, kPageBreak, kGridLines, kProtect, kColumnWidth, kDefaultRowHeight,
            kFont, kFooter, kHeader, kMargin, kRowHeight, kFormats, kValue };

template <class F>
F slot(Slot s)
{
    // The caller names the function type and nothing verifies it, so each F must repeat the
    // entry's exact parameter list.
    return reinterpret_cast<F>(tabulon_vmt[s]);
}

TEST(DllEntries, TypeDescriptionListsPictureFormat)
{
    EXPECT_STREQ(tabulon_type.name, "EXCELWRITE");
    EXPECT_EQ(tabulon_type.size, sizeof(ExcelWrite));
    EXPECT_EQ(tabulon_type.vmt, tabulon_vmt);
    ASSERT_EQ(tabulon_type.memberCount, 1u);
    EXPECT_STREQ(tabulon_type.members[0].name, "PICTUREFORMAT");
    EXPECT_EQ(tabulon_type.members[0].count, 24u);
    EXPECT_EQ(tabulon_type.members[0].entrySize, 128u);
}

TEST(DllEntries, WriteASheetThroughTheTable)
{
    TempDir dir;
    // Raw bytes stand in for an object made by a foreign caller. The alignment is fixed at compile
    // time, so the next line checks that it satisfies what the library asks for.
    alignas(std::max_align_t) unsigned char storage[sizeof(ExcelWrite)];
    ASSERT_LE(tabulon_type.align, alignof(std::max_align_t));
    auto *self = reinterpret_cast<ExcelWrite *>(storage);
    tabulon_Construct(self);
    const char *formats = reinterpret_cast<const char *>(storage) + tabulon_type.members[0].offset;
    EXPECT_STREQ(formats, "General");
    // Entries are 128 bytes apart, so the last of the 24 starts at offset 2944 from the first.
    EXPECT_STREQ(formats + 23 * 128, "@");

    const std::string name = dir.file("dll.xls") + "  and more"; // only the given length counts
    const std::uint32_t nameLength = static_cast<std::uint32_t>(dir.file("dll.xls").size());
    ASSERT_EQ((slot<std::int32_t (*)(ExcelWrite *, const char *, std::uint32_t)>(kCreate)(self, name.data(),
                                                                                         nameLength)),
              0);
    EXPECT_EQ((slot<std::int32_t (*)(ExcelWrite *, const char *, std::uint32_t, std::int16_t, std::int32_t)>(kFont)(
                  self, "Arial", 5, 10, 1)),
              0);
    using WriteValue = std::int32_t (*)(ExcelWrite *, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                        std::uint16_t, std::uint16_t, std::int32_t, const void *, std::uint32_t,
                                        std::int32_t);
    const double half = 0.5;
    const std::int32_t seven = 7;
    // The argument after the row names the value's type: 1 with 8 bytes for a double, 3 with 4
    // bytes for an integer, 2 for text. The text length is 5, so "Smithers" arrives as "Smith".
    EXPECT_EQ(slot<WriteValue>(kValue)(self, 1, 0, 0, 0, 1, 1, 1, &half, 8, 1), 0);
    EXPECT_EQ(slot<WriteValue>(kValue)(self, 0, 0, 0, 0, 2, 1, 3, &seven, 4, 1), 0);
    EXPECT_EQ(slot<WriteValue>(kValue)(self, 2, 0, 0, 0, 3, 1, 2, "Smithers", 5, 1), 0);
    EXPECT_EQ((slot<std::int32_t (*)(ExcelWrite *, std::int32_t, double)>(kMargin)(self, 38, 0.75)), 0);
    slot<void (*)(ExcelWrite *, std::int32_t)>(kPageBreak)(self, 2);
    EXPECT_DOUBLE_EQ((slot<double (*)(ExcelWrite *, std::int32_t, std::int32_t)>(kTiller)(self, 72687, 4320001)),
                     36526.5);
    EXPECT_EQ(slot<std::int32_t (*)(ExcelWrite *)>(kClose)(self), 0);

    // Records appear in call order except the page break, which is held back until closing. It was
    // given as row 2 and is stored zero-based as 01 00.
    EXPECT_EQ(toHex(readFile(dir.file("dll.xls"))),
              toHex(kOpening + hex("31 00 0A 00 C8 00 01 00 05") + chars("Arial") + hex("45 00 02 00 FF 7F") +
                    hex("03 00 0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E0 3F") +
                    hex("02 00 09 00 00 00 01 00 00 00 00 07 00") +
                    hex("04 00 0D 00 00 00 02 00 00 00 00 05") + chars("Smith") +
                    hex("26 00 08 00 00 00 00 00 00 00 E8 3F") + hex("1B 00 04 00 01 00 01 00") + kEof));
}

} // namespace
