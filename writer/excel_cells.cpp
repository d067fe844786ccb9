// ExcelWrite::WriteValue: integer, number, label and SUM formula cells.
#include "excel_write.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "writer_state.h"

using tabulon::detail::Appender;
using tabulon::detail::Record;
using tabulon::detail::recordText;

namespace {

constexpr std::uint16_t kInteger = 0x0002;
constexpr std::uint16_t kNumber = 0x0003;
constexpr std::uint16_t kLabel = 0x0004;
constexpr std::uint16_t kFormula = 0x0006;

constexpr std::uint16_t kMaxColumn = 256;
constexpr int kMaxReferences = 19;

constexpr std::uint8_t kTokenArea = 0x25;
constexpr std::uint8_t kTokenRef = 0x24;
constexpr std::uint8_t kTokenAttr = 0x19;
constexpr std::uint8_t kAttrSum = 0x10;
constexpr std::uint8_t FUNCVARV = 0x42;
constexpr std::uint8_t SUM_CODE = 4;
constexpr std::uint16_t kRelative = 0xC000;

// Whether a cell's column and row (counted from 1) lie on the sheet. Every
// kind of cell, the number's short way included, is checked by this alone.
[[gnu::always_inline]] inline bool insideSheet(std::uint16_t column, std::uint16_t row)
{
    return row != 0 && column != 0 && column <= kMaxColumn;
}

// The first seven bytes of every cell record: position and attributes.
struct CellHead {
    std::uint16_t row;
    std::uint16_t column;
    std::uint8_t flags;
    std::uint8_t fontAndFormat;
    std::uint8_t alignment;
};

[[gnu::always_inline]] inline CellHead cellHead(std::int32_t fontSelector, std::int32_t alignment,
                                                std::int32_t cellFlags, std::uint16_t column, std::uint16_t row,
                                                std::int32_t format)
{
    return CellHead{static_cast<std::uint16_t>(row - 1), static_cast<std::uint16_t>(column - 1),
                    static_cast<std::uint8_t>(cellFlags & 0xFF),
                    // Unsigned, so that no selector or format overflows.
                    static_cast<std::uint8_t>((static_cast<std::uint32_t>(fontSelector) +
                                               static_cast<std::uint32_t>(format) - 1u) & 0xFF),
                    static_cast<std::uint8_t>(alignment & 0xFF)};
}

Record cellRecord(std::uint16_t opcode, std::uint16_t length, CellHead head)
{
    Record r(opcode, length);
    r.put16(head.row);
    r.put16(head.column);
    r.put8(head.flags);
    r.put8(head.fontAndFormat);
    r.put8(head.alignment);
    return r;
}

[[gnu::noinline]] double textNumber(std::string_view t)
{
    std::size_t start = t.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return 0.0;
    t.remove_prefix(start);
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    // Only digits make a number: from_chars would also read a word such as
    // "Nancy" or "Infield" as not-a-number or infinity.
    const std::size_t first = (!t.empty() && t.front() == '-') ? 1 : 0;
    if (first >= t.size() || !((t[first] >= '0' && t[first] <= '9') || t[first] == '.'))
        return 0.0;
    double number = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
    (void)end;
    return ec == std::errc() ? number : 0.0;
}

inline double asNumber(const tabulon::CellValue &value)
{
    return value.isText() ? textNumber(value.text()) : value.number();
}

// A number written as a label: its shortest decimal text.
[[gnu::noinline]] std::string_view numberText(double number, char (&scratch)[64])
{
    auto [end, ec] = std::to_chars(scratch, scratch + sizeof scratch, number);
    return ec == std::errc() ? std::string_view(scratch, static_cast<std::size_t>(end - scratch))
                             : std::string_view();
}

inline std::string_view asText(const tabulon::CellValue &value, char (&scratch)[64])
{
    return value.isText() ? value.text() : numberText(value.number(), scratch);
}

// A double as the file holds it: IEEE 754, little-endian.
[[gnu::always_inline]] inline void storeDouble(unsigned char *p, double v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
            p[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// Fills the first eleven bytes of a cell record in place.
[[gnu::always_inline]] inline void storeCell(unsigned char *p, std::uint16_t opcode, std::size_t length,
                                             CellHead head)
{
    auto store16 = [](unsigned char *at, std::uint32_t v) {
        at[0] = static_cast<unsigned char>(v);
        at[1] = static_cast<unsigned char>(v >> 8);
    };
    store16(p, opcode);
    store16(p + 2, static_cast<std::uint32_t>(length));
    store16(p + 4, head.row);
    store16(p + 6, head.column);
    p[8] = head.flags;
    p[9] = head.fontAndFormat;
    p[10] = head.alignment;
}

// The record assembled apart and appended: when the buffer is full, or an
// error stuck. Kept out of line so that the common case stays small.
[[gnu::noinline]] std::int32_t appendLabel(CellHead head, std::string_view t)
{
    Record r = cellRecord(kLabel, static_cast<std::uint16_t>(8 + t.size()), head);
    r.put8(static_cast<std::uint32_t>(t.size()));
    return Appender()(r)(t).result();
}

[[gnu::always_inline]] inline std::int32_t writeLabel(CellHead head, std::string_view text)
{
    std::string_view t = recordText(text);
    if (t.empty())
        t = " ";
    // Most cells fit the buffer as it is: assemble them right there.
    if (unsigned char *p = tabulon::detail::g_writer.file.reserve(12 + t.size())) {
        storeCell(p, kLabel, 8 + t.size(), head);
        p[11] = static_cast<unsigned char>(t.size());
        std::memcpy(p + 12, t.data(), t.size());
        return 0;
    }
    return appendLabel(head, t);
}

[[gnu::noinline]] std::int32_t appendNumber(CellHead head, double number)
{
    Record r = cellRecord(kNumber, 15, head);
    r.putDouble(number);
    return Appender()(r).result();
}

[[gnu::always_inline]] inline std::int32_t writeNumber(CellHead head, double number)
{
    if (unsigned char *p = tabulon::detail::g_writer.file.reserve(19)) {
        storeCell(p, kNumber, 15, head);
        storeDouble(p + 11, number);
        return 0;
    }
    return appendNumber(head, number);
}

// One reference of a SUM formula: an optional column letter and the row
// number of one to three digits.
struct Reference {
    std::uint8_t column;
    std::uint16_t row;
};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a reference at pos. A reference without a letter lies in the
// formula cell's own column. Row 0 does not exist: such a text is no
// formula.
bool readReference(std::string_view text, std::size_t &pos, std::uint8_t ownColumn, Reference &ref)
{
    ref.column = ownColumn;
    if (pos < text.size() && isLetter(text[pos])) {
        char upper = text[pos] >= 'a' ? static_cast<char>(text[pos] - 'a' + 'A') : text[pos];
        ref.column = static_cast<std::uint8_t>(upper - 'A');
        ++pos;
    }
    int digits = 0;
    int number = 0;
    while (digits < 3 && pos < text.size() && isDigit(text[pos])) {
        number = number * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || number == 0)
        return false;
    ref.row = static_cast<std::uint16_t>((number - 1) | kRelative);
    return true;
}

// Builds the tokens of =SUM(a:b) or =SUM(a,b,...); false when the text is
// neither form (it is then written as a label).
bool buildSumTokens(std::string_view text, std::uint8_t ownColumn, unsigned char *tokens,
                    std::size_t &size)
{
    constexpr std::string_view prefix = "=SUM(";
    if (text.substr(0, prefix.size()) != prefix || text.back() != ')')
        return false;
    std::size_t pos = prefix.size();
    Reference refs[kMaxReferences + 1];
    int count = 0;
    if (!readReference(text, pos, ownColumn, refs[count++]))
        return false;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!readReference(text, pos, ownColumn, refs[1]) || pos != text.size() - 1)
            return false;
        tokens[0] = kTokenArea;
        tokens[1] = refs[0].row & 0xFF;
        tokens[2] = refs[0].row >> 8;
        tokens[3] = refs[1].row & 0xFF;
        tokens[4] = refs[1].row >> 8;
        tokens[5] = refs[0].column;
        tokens[6] = refs[1].column;
        tokens[7] = kTokenAttr;
        tokens[8] = kAttrSum;
        tokens[9] = 0;
        size = 10;
        return true;
    }
    while (pos < text.size() && text[pos] == ',') {
        if (count == kMaxReferences)
            return false;
        ++pos;
        if (!readReference(text, pos, ownColumn, refs[count++]))
            return false;
    }
    if (count < 2 || pos != text.size() - 1)
        return false;
    size = 0;
    for (int i = 0; i < count; ++i) {
        tokens[size++] = kTokenRef;
        tokens[size++] = refs[i].row & 0xFF;
        tokens[size++] = refs[i].row >> 8;
        tokens[size++] = refs[i].column;
    }
    tokens[size++] = FUNCVARV;
    tokens[size++] = static_cast<unsigned char>(count); // OPCOUNT
    tokens[size++] = SUM_CODE;
    return true;
}

[[gnu::noinline]] std::int32_t writeInteger(CellHead head, double number)
{
    double whole = std::trunc(number);
    // A whole number that the 16-bit field cannot hold goes into a number
    // cell instead of wrapping.
    if (!(whole >= 0.0 && whole <= 65535.0))
        return writeNumber(head, whole);
    Record r = cellRecord(kInteger, 9, head);
    r.put16(static_cast<std::uint32_t>(whole));
    return Appender()(r).result();
}

[[gnu::noinline]] std::int32_t writeFormula(CellHead head, std::string_view text)
{
    std::string_view t = recordText(text);
    unsigned char tokens[4 * kMaxReferences + 3];
    std::size_t size = 0;
    if (t.empty() || !buildSumTokens(t, static_cast<std::uint8_t>(head.column), tokens, size))
        return writeLabel(head, text);
    Record r = cellRecord(kFormula, static_cast<std::uint16_t>(17 + size), head);
    r.putDouble(0.0);
    r.put8(2); // calculate when the file is opened
    r.put8(static_cast<std::uint32_t>(size));
    r.putBytes(tokens, size);
    // A failed append leaves its error stuck in the file, so a label in the
    // formula's place could only return that same error: none is tried.
    return Appender()(r).result();
}

// Integers, formulas, numbers given as text and texts given as numbers.
[[gnu::noinline]] std::int32_t writeCell(std::int32_t kind, CellHead head, const tabulon::CellValue &value)
{
    char scratch[64];
    switch (kind) {
    case tabulon::kIntegerCell:
        return writeInteger(head, asNumber(value));
    case tabulon::kNumberCell:
        return writeNumber(head, asNumber(value));
    case tabulon::kLabelCell:
        return writeLabel(head, asText(value, scratch));
    default:
        return writeFormula(head, asText(value, scratch));
    }
}

// WriteValue for every cell but a number given as a number.
[[gnu::noinline]] std::int32_t writeAnyCell(std::int32_t kind, std::int32_t fontSelector,
                                            std::int32_t alignment, std::int32_t cellFlags,
                                            std::uint16_t column, std::uint16_t row,
                                            const tabulon::CellValue &value, std::int32_t format)
{
    constexpr std::uint32_t kKnownKinds = (1u << tabulon::kIntegerCell) | (1u << tabulon::kNumberCell) |
                                          (1u << tabulon::kLabelCell) | (1u << tabulon::kFormulaCell);
    if (kind < 0 || kind > 31 || !((kKnownKinds >> kind) & 1u))
        return tabulon::kUnknownCellKind;
    if (!insideSheet(column, row))
        return tabulon::kCellOutsideSheet;

    const CellHead head = cellHead(fontSelector, alignment, cellFlags, column, row, format);
    if (kind == tabulon::kLabelCell && value.isText())
        return writeLabel(head, value.text());
    return writeCell(kind, head, value);
}

} // namespace

std::int32_t ExcelWrite::WriteValue(std::int32_t kind, std::int32_t fontSelector,
                                    std::int32_t alignment, std::int32_t cellFlags,
                                    std::uint16_t column, std::uint16_t row,
                                    const tabulon::CellValue &value, std::int32_t format)
{
    // Number cells, what a sheet is mostly made of, take the shortest way.
    if (kind == tabulon::kNumberCell && !value.isText() && insideSheet(column, row))
        return writeNumber(cellHead(fontSelector, alignment, cellFlags, column, row, format), value.number());
    return writeAnyCell(kind, fontSelector, alignment, cellFlags, column, row, value, format);
}
