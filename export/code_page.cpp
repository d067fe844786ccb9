#include "export/code_page.h"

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

char toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i) {
        if (HighRow[i] != 0 && HighRow[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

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
        out.push_back(toByte(c));
    }
}

} // namespace qm
