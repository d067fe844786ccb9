#pragma once
// Small text helpers shared by the file layer, pictures, the evaluator, the
// report engine and the export. Fixed-width fields are blank-padded, so
// trailing blanks never count; these are inline because the export calls
// them for every field of every record.

#include <QString>
#include <QStringView>

#include <string_view>

namespace qm {

// A text without its trailing blanks.
inline QStringView withoutTrailingBlanks(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return text.first(n);
}

inline QString withoutTrailingBlanks(QString text)
{
    text.truncate(withoutTrailingBlanks(QStringView(text)).size());
    return text;
}

// The same for stored UTF-8 bytes.
inline std::string_view withoutTrailingBlanks(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return text.substr(0, n);
}

} // namespace qm
