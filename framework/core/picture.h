#pragma once
// Display pictures: "@S10", "@s30", "n4", "@N20", "pPage <<<#p", "@D...".
//
// The leading "@" may be left out and the kind letter may be in either case
// ("s50" reads like "@S50"). Blanks around a picture are ignored.
//
//   @Sw        text in w positions (1 to 32767): left-aligned, padded with
//              blanks or cut; a number shows as its decimal digits.
//   @N[0]w[,][.d][B]
//              a number right-aligned in w positions (1 to 64): "0" fills
//              with leading zeros instead of blanks, "," groups thousands,
//              ".d" shows d decimals, "B" shows zero as blanks. A negative
//              number gets a leading "-". A number that does not fit shows
//              as w "#" characters.
//   @P...P     a pattern: "<" is a digit position left blank while the
//              number has no digit there, "#" a digit position that shows 0,
//              anything else literal text ("pPage <<<#p": "Page    1").
//   @Dn[s]     a date (a standard date; 0 shows as blanks), s an optional
//              separator "/", "-" or "." (default "/"):
//                 1 mm/dd/yy    2 mm/dd/yyyy    5 dd/mm/yy    6 dd/mm/yyyy
//                 9 yy/mm/dd   10 yyyy/mm/dd   11 yymmdd     12 yyyymmdd
//              Reading back takes one- or two-digit days and months when
//              separated, and a two-digit year as 2000-2049 for 00-49 and as
//              1950-1999 for 50-99.

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

namespace qm {

class Picture {
public:
    // Parses a picture; an invalid picture gives isValid() == false and a
    // reason, never a crash.
    explicit Picture(const QString &text);

    bool isValid() const;
    QString error() const;
    QString text() const;

    enum class Kind { Invalid, String, Numeric, Pattern, Date };
    Kind kind() const;
    // Number of display positions.
    int width() const;

    // Formats a value: texts for string pictures, numbers for numeric and
    // pattern pictures, standard dates for date pictures.
    QString format(const QVariant &value) const;
    // Reads a displayed text back: a number, a text, or a standard date.
    // Empty optional when the text does not fit the picture.
    std::optional<QVariant> deformat(const QString &text) const;

    struct Parsed;   // the picture as read (picture.cpp)
private:
    std::shared_ptr<const Parsed> m_parsed;
};

// Shorthands.
QString formatPicture(const QVariant &value, const QString &picture);
QVariant deformatPicture(const QString &text, const QString &picture);

// Standard dates: a day count with 1 January 1900 = 36163 and 1 January
// 2000 = 72687 (so day 4 is 1 January 1801). fromStandardDate() refuses days
// before 1 January 1801 (day 4) and after 31 December 9999.
std::int32_t standardDate(int year, int month, int day);
bool fromStandardDate(std::int32_t date, int *year, int *month, int *day);

} // namespace qm
