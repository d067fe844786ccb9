#include "export/code_page.h"

#include <QChar>

namespace qm {

namespace {

// Code page 1252 bytes 0x80..0x9F and the characters they stand for; the
// five holes of the code page are 0.
constexpr char16_t HighRow[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte of every character below U+0300 and of U+2000..U+21FF: the high
// row's characters all lie there.
struct ByteTable {
    char low[0x300] = {};
    char punctuation[0x200] = {};
};

constexpr ByteTable makeByteTable()
{
    ByteTable t;
    for (int c = 0; c < 0x300; ++c)
        t.low[c] = (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) ? char(c) : '?';
    for (char &b : t.punctuation)
        b = '?';
    for (int i = 0; i < 32; ++i) {
        const char16_t c = HighRow[i];
        if (c == 0)
            continue;
        if (c < 0x300)
            t.low[c] = char(0x80 + i);
        else
            t.punctuation[c - 0x2000] = char(0x80 + i);
    }
    return t;
}

constexpr ByteTable Bytes = makeByteTable();

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

char cp1252Byte(char16_t c)
{
    if (c < 0x300)
        return Bytes.low[c];
    if (c >= 0x2000 && c < 0x2200)
        return Bytes.punctuation[c - 0x2000];
    return '?';
}

std::string toCp1252(QStringView text)
{
    std::string out;
    appendCp1252(text, out);
    return out;
}

void appendCp1252(QStringView text, std::string &out)
{
    out.reserve(out.size() + std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(cp1252Byte(c));
    }
}

std::optional<std::string_view> utf8Prefix(std::string_view utf8, int units)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t n = utf8.size();
    // Most texts are short and plain ASCII: one pass over the bytes (which
    // the compiler widens) says so, and they are given whole.
    if (units > 0 && n <= std::size_t(units)) {
        unsigned char any = 0;
        for (std::size_t k = 0; k < n; ++k)
            any |= p[k];
        if (any < 0x80)
            return utf8;
    }
    std::size_t i = 0;
    while (units > 0 && i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            --units;
        } else if (b < 0xC2) {
            return std::nullopt;   // a continuation byte, or the lead of an overlong form
        } else if (b < 0xE0) {
            if (i + 1 >= n || !isContinuation(p[i + 1]))
                return std::nullopt;
            i += 2;
            --units;
        } else if (b < 0xF0) {
            // No overlong form (E0 80..9F) and no surrogate (ED A0..BF).
            const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b == 0xED ? 0x9F : 0xBF;
            if (i + 2 >= n || p[i + 1] < low || p[i + 1] > high || !isContinuation(p[i + 2]))
                return std::nullopt;
            i += 3;
            --units;
        } else if (b < 0xF5) {
            // A pair of UTF-16 units: no overlong form (F0 80..8F), nothing
            // above U+10FFFF (F4 90..BF), and never cut in two.
            const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
            if (units < 2 || i + 3 >= n || p[i + 1] < low || p[i + 1] > high || !isContinuation(p[i + 2])
                || !isContinuation(p[i + 3]))
                return std::nullopt;
            i += 4;
            units -= 2;
        } else {
            return std::nullopt;
        }
    }
    return utf8.substr(0, i);
}

void appendCp1252FromUtf8(std::string_view utf8, std::string &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t n = utf8.size();
    out.reserve(out.size() + n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
        } else if (b < 0xE0 && i + 1 < n) {
            out.push_back(cp1252Byte(char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F))));
            i += 2;
        } else if (b < 0xF0 && i + 2 < n) {
            out.push_back(cp1252Byte(char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F))));
            i += 3;
        } else {
            // Outside the Basic Multilingual Plane: one "?" for the pair.
            out.push_back('?');
            i += 4;
        }
    }
}

} // namespace qm
