/*
 * Turns a short picture text such as @S20, @N10.2, @P###-##P or @D6 into a layout, then shows
 * values by it and reads text back. The constructor takes the optional "@" and the kind letter and
 * lets that kind's parser fill a Parsed record, which later calls only read. format() sends a text
 * straight to its width and other values through a double to the kind's formatter, with "#" signs
 * where they cannot be shown. deformat() runs the other way and gives no value for text it cannot
 * read. Dates travel both ways as whole day numbers.
 */
#include "framework/core/picture.h"

#include "framework/core/text.h"

#include <QDate>

#include <cmath>
#include <limits>

namespace qm {

namespace {

constexpr int kMaxTextWidth = 32767;
constexpr int kMaxNumberWidth = 64;

// Julian day of the standard date 0 (28 December 1800).
const qint64 kStandardEpoch = QDate(1800, 12, 28).toJulianDay();

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct DateForm {
    int number;
    DateOrder order;
    bool fullYear;
    bool separated;
};

const DateForm kDateForms[] = {
    {1, DateOrder::MonthDayYear, false, true},  {2, DateOrder::MonthDayYear, true, true},
    {5, DateOrder::DayMonthYear, false, true},  {6, DateOrder::DayMonthYear, true, true},
    {9, DateOrder::YearMonthDay, false, true},  {10, DateOrder::YearMonthDay, true, true},
    {11, DateOrder::YearMonthDay, false, false}, {12, DateOrder::YearMonthDay, true, false},
};

// Reads an unsigned decimal number at `at`; -1 when there is none or it is too large.
int readCount(const QString &s, qsizetype &at, int max)
{
    // The 64-bit count is checked after each digit, so a long run of digits stops at max before it
    // can overflow.
    qint64 n = 0;
    const qsizetype start = at;
    // isDigit() also accepts digits of other scripts, whose codes minus '0' would give a wrong
    // number, so only ASCII ones count.
    while (at < s.size() && s.at(at).isDigit() && s.at(at).unicode() < 128) {
        n = n * 10 + (s.at(at).unicode() - '0');
        if (n > max)
            return -1;
        ++at;
    }
    return at == start ? -1 : int(n);
}

QString blanks(int n) { return QString(n, u' '); }
QString hashes(int n) { return QString(n, u'#'); }


// A number read from a value: QVariant numbers as they are, texts parsed.
bool numberOf(const QVariant &value, double *out)
{
    if (!value.isValid() || value.isNull()) {
        *out = 0;
        return true;
    }
    bool ok = false;
    if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed();
        if (t.isEmpty()) {
            *out = 0;
            return true;
        }
        *out = t.toDouble(&ok);
        return ok && std::isfinite(*out);
    }
    *out = value.toDouble(&ok);
    return ok && std::isfinite(*out);
}

QString groupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes before each digit that has a multiple of three digits from itself to the
        // end: in 1234567 those are the 2 and the 5, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits.at(i);
    }
    return out;
}

} // namespace

// The kind stays Invalid until a parser has accepted the whole text, so fields set before an error
// are never used for a layout.
struct Picture::Parsed {
    Kind kind = Kind::Invalid;
    QString text;
    QString error;
    int width = 0;
    // numeric
    bool zeroFill = false;
    bool grouping = false;
    bool blankZero = false;
    int decimals = 0;
    // pattern
    QString pattern;
    // date
    DateForm date{};
    QChar separator = u'/';
};

namespace {

void parseString(Picture::Parsed &p, const QString &s, qsizetype at)
{
    const int w = readCount(s, at, kMaxTextWidth);
    if (w <= 0) {
        p.error = QStringLiteral("a text picture needs a width of 1 to %1").arg(kMaxTextWidth);
        return;
    }
    if (at != s.size()) {
        p.error = QStringLiteral("unexpected \"%1\" after the width").arg(s.mid(at));
        return;
    }
    p.kind = Picture::Kind::String;
    p.width = w;
}

void parseNumeric(Picture::Parsed &p, const QString &s, qsizetype at)
{
    // A leading 0 asks for zero filling only when another digit follows: @N05 is width 5 filled
    // with zeros, while @N0 is read as width 0 and refused.
    if (at + 1 < s.size() && s.at(at) == u'0' && s.at(at + 1).isDigit()) {
        p.zeroFill = true;
        ++at;
    }
    const int w = readCount(s, at, kMaxNumberWidth);
    if (w <= 0) {
        p.error = QStringLiteral("a number picture needs a width of 1 to %1").arg(kMaxNumberWidth);
        return;
    }
    // The options are read in this order only: @N10,.2B gives commas, two decimals and a blank
    // zero, while @N10B.2 stops at ".2" as unexpected.
    if (at < s.size() && s.at(at) == u',') {
        p.grouping = true;
        ++at;
    }
    if (at < s.size() && s.at(at) == u'.') {
        ++at;
        const int d = readCount(s, at, kMaxNumberWidth);
        if (d < 0 || d >= w) {
            p.error = QStringLiteral("the decimals must be fewer than the width");
            return;
        }
        p.decimals = d;
    }
    if (at < s.size() && s.at(at).toUpper() == u'B') {
        p.blankZero = true;
        ++at;
    }
    if (at != s.size()) {
        p.error = QStringLiteral("unexpected \"%1\" in a number picture").arg(s.mid(at));
        return;
    }
    p.kind = Picture::Kind::Numeric;
    p.width = w;
}

void parsePattern(Picture::Parsed &p, const QString &s, qsizetype at)
{
    const QChar open = s.at(at - 1).toUpper();
    // The size test is needed for a bare @P, where the last character is the opening letter itself
    // and would pass as the closing one.
    if (s.size() - at < 1 || s.back().toUpper() != open) {
        p.error = QStringLiteral("a pattern picture ends with \"%1\"").arg(s.at(at - 1));
        return;
    }
    p.pattern = s.mid(at, s.size() - at - 1);
    if (!p.pattern.contains(u'<') && !p.pattern.contains(u'#')) {
        p.error = QStringLiteral("a pattern picture needs a digit position (\"<\" or \"#\")");
        return;
    }
    p.kind = Picture::Kind::Pattern;
    p.width = int(p.pattern.size());
}

void parseDate(Picture::Parsed &p, const QString &s, qsizetype at)
{
    const int n = readCount(s, at, 99);
    const DateForm *form = nullptr;
    for (const DateForm &f : kDateForms) {
        if (f.number == n)
            form = &f;
    }
    if (!form) {
        p.error = QStringLiteral("unknown date picture; known are @D1, @D2, @D5, @D6, @D9, @D10, @D11, @D12");
        return;
    }
    if (at < s.size() && form->separated && QStringLiteral("/-.").contains(s.at(at))) {
        p.separator = s.at(at);
        ++at;
    }
    if (at != s.size()) {
        p.error = QStringLiteral("unexpected \"%1\" in a date picture").arg(s.mid(at));
        return;
    }
    p.kind = Picture::Kind::Date;
    p.date = *form;
    const int yearWidth = form->fullYear ? 4 : 2;
    // Two digits each for month and day, then the year and two separators: @D6 is 4 + 4 + 2 = 10
    // wide, @D11 is 4 + 2 = 6.
    p.width = 4 + yearWidth + (form->separated ? 2 : 0);
}

// Whole numbers are laid out from their exact digits, so that large values
// keep every digit; others are rounded to the picture's decimals.
bool exactDigits(const QVariant &value, bool *negative, QString *digits)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        // The magnitude is taken in unsigned arithmetic, since the lowest 64-bit value has no
        // positive signed counterpart.
        const qlonglong n = value.toLongLong();
        *negative = n < 0;
        *digits = QString::number(n < 0 ? 0 - qulonglong(n) : qulonglong(n));
        return true;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        *negative = false;
        *digits = QString::number(value.toULongLong());
        return true;
    default:
        return false;
    }
}

// Builds the digits without a sign, adds commas, and only then tests the fit. With width 10,
// commas and two decimals, -1234.5 becomes 1234.50, then 1,234.50; its 8 characters fit the 9 left
// beside the minus, and the result is one blank and -1,234.50.
QString formatNumeric(const Picture::Parsed &p, const QVariant &value, double v)
{
    bool negative = v < 0;
    QString digits;
    if (exactDigits(value, &negative, &digits)) {
        if (p.decimals > 0)
            digits += u'.' + QString(p.decimals, u'0');
    } else {
        digits = QString::number(std::fabs(v), 'f', p.decimals);
    }
    if (v == 0 && p.blankZero)
        return blanks(p.width);
    if (digits.contains(u'e'))
        return hashes(p.width);
    QString intPart = digits, fraction;
    if (const qsizetype dot = digits.indexOf(u'.'); dot >= 0) {
        intPart = digits.left(dot);
        fraction = digits.mid(dot);
    }
    // a value that rounds to zero shows no sign
    bool nonZero = false;
    for (QChar c : digits)
        nonZero = nonZero || (c != u'0' && c != u'.');
    const bool showMinus = negative && nonZero;
    if (p.grouping)
        intPart = groupThousands(intPart);
    QString body = intPart + fraction;
    const qsizetype room = p.width - (showMinus ? 1 : 0);
    if (body.size() > room)
        return hashes(p.width);
    // Zeros go between the sign and the digits: -5 in @N05 has room 4 and gives -0005.
    if (p.zeroFill)
        return (showMinus ? QStringLiteral("-") : QString()) + QString(room - body.size(), u'0') + body;
    body = (showMinus ? QStringLiteral("-") : QString()) + body;
    return blanks(int(p.width - body.size())) + body;
}

// Fills the digit positions from the right with the value rounded to a whole number; other
// characters stay. With the pattern <<#-##, 1234 gives a blank and 12-34, and -1234 gives -12-34,
// the minus taking the first free "<" left of the digits.
QString formatPattern(const Picture::Parsed &p, double v)
{
    QString digits = QString::number(std::fabs(v), 'f', 0);
    bool minusPending = v <= -0.5;
    QString out = p.pattern;
    qsizetype next = digits.size() - 1;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        const QChar c = out.at(i);
        if (c != u'<' && c != u'#')
            continue;
        if (next >= 0) {
            out[i] = digits.at(next--);
        } else if (c == u'#') {
            // A "#" left over shows 0 and never holds the minus, so -1 in ### does not fit.
            out[i] = u'0';
        } else if (minusPending) {
            out[i] = u'-';
            minusPending = false;
        } else {
            out[i] = u' ';
        }
    }
    if (next >= 0 || minusPending) {   // does not fit: every digit position shows "#"
        out = p.pattern;
        for (QChar &c : out) {
            if (c == u'<' || c == u'#')
                c = u'#';
        }
    }
    return out;
}

QString formatDate(const Picture::Parsed &p, double v)
{
    int y = 0, m = 0, d = 0;
    // Zero and below show as blanks; positive numbers that fromStandardDate() refuses, such as 3,
    // show as "#" signs.
    if (v <= 0)
        return blanks(p.width);
    // The limit is tested before the cast, as converting a double beyond the 32-bit range is
    // undefined.
    if (v > std::numeric_limits<std::int32_t>::max() || !fromStandardDate(std::int32_t(v), &y, &m, &d))
        return hashes(p.width);
    const QString year = p.date.fullYear ? QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'))
                                         : QStringLiteral("%1").arg(y % 100, 2, 10, QLatin1Char('0'));
    const QString month = QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    const QString day = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
    const QString sep = p.date.separated ? QString(p.separator) : QString();
    switch (p.date.order) {
    case DateOrder::MonthDayYear: return month + sep + day + sep + year;
    case DateOrder::DayMonthYear: return day + sep + month + sep + year;
    case DateOrder::YearMonthDay: return year + sep + month + sep + day;
    }
    return {};
}

// Takes a sign, digits and one point, whatever the picture's width and decimals. 1,234 comes back
// as a whole number, 1,234.50 as a double.
std::optional<QVariant> deformatNumber(const QString &text)
{
    QString t = text.trimmed();
    t.remove(u',');
    if (t.isEmpty())
        return QVariant(qlonglong(0));
    qsizetype at = 0;
    if (t.at(0) == u'-' || t.at(0) == u'+')
        ++at;
    qsizetype digits = 0, dots = 0;
    for (qsizetype i = at; i < t.size(); ++i) {
        if (t.at(i) == u'.')
            ++dots;
        else if (t.at(i).isDigit() && t.at(i).unicode() < 128)
            ++digits;
        else
            return std::nullopt;
    }
    if (digits == 0 || dots > 1)
        return std::nullopt;
    bool ok = false;
    if (dots == 0) {
        const qlonglong n = t.toLongLong(&ok);
        if (ok)
            return QVariant(n);
    }
    // Also reached by whole numbers too long for 64 bits, which come back as a double and may lose
    // their last digits.
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return QVariant(d);
}

// Walks text and pattern side by side: literals must agree, and the digit positions are joined
// into one number, so -12-34 against <<#-## gives -1234.
std::optional<QVariant> deformatPattern(const Picture::Parsed &p, const QString &text)
{
    QString t = withoutTrailingBlanks(text);
    const QString pattern = p.pattern;
    if (t.size() > pattern.size())
        return std::nullopt;
    t += blanks(int(pattern.size() - t.size()));
    QString digits;
    bool negative = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i), got = t.at(i);
        // A blank or the one minus may stand only before the first digit, which is where
        // formatPattern() puts them.
        if (c == u'<' || c == u'#') {
            if (got.isDigit() && got.unicode() < 128)
                digits += got;
            else if (got == u'-' && digits.isEmpty() && !negative)
                negative = true;
            else if (got != u' ' || !digits.isEmpty())
                return std::nullopt;
        } else if (c != got) {
            return std::nullopt;
        }
    }
    if (digits.isEmpty())
        return QVariant(qlonglong(0));
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QVariant(negative ? -n : n);
}

// Two-digit years cover 1950 to 2049: 49 is 2049 and 50 is 1950. A date outside these years does
// not come back the same from a form with a two-digit year.
int twoDigitYear(int yy) { return yy < 50 ? 2000 + yy : 1900 + yy; }

std::optional<QVariant> deformatDate(const Picture::Parsed &p, const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QVariant(qlonglong(0));
    QStringList parts;
    // Separated parts may vary in length, so 1/2/26 can be read. Without separators the text is
    // cut by position and must have the exact length: 260305 in @D11 becomes 26, 03 and 05.
    if (p.date.separated) {
        parts = t.split(p.separator);
    } else {
        const int yw = p.date.fullYear ? 4 : 2;
        if (t.size() != yw + 4)
            return std::nullopt;
        parts = {t.left(yw), t.mid(yw, 2), t.mid(yw + 2, 2)};
    }
    if (parts.size() != 3)
        return std::nullopt;
    int n[3];
    for (int i = 0; i < 3; ++i) {
        const QString &s = parts[i];
        if (s.isEmpty() || s.size() > 4)
            return std::nullopt;
        qsizetype at = 0;
        n[i] = readCount(s, at, 9999);
        if (n[i] < 0 || at != s.size())
            return std::nullopt;
    }
    int yearIndex = 2, monthIndex = 0, dayIndex = 1;
    if (p.date.order == DateOrder::DayMonthYear) {
        dayIndex = 0;
        monthIndex = 1;
    } else if (p.date.order == DateOrder::YearMonthDay) {
        yearIndex = 0;
        monthIndex = 1;
        dayIndex = 2;
    }
    if (parts[monthIndex].size() > 2 || parts[dayIndex].size() > 2)
        return std::nullopt;
    // With separators the year's length is judged by the text, not by the picture: @D1 takes 2026
    // as well as 26, but three digits are refused.
    const qsizetype yearDigits = parts[yearIndex].size();
    int year = n[yearIndex];
    if (yearDigits <= 2)
        year = twoDigitYear(year);
    else if (yearDigits != 4)
        return std::nullopt;
    // Years before 1801 are refused, so the number returned is at least 4, the lowest that
    // fromStandardDate() takes.
    if (!QDate::isValid(year, n[monthIndex], n[dayIndex]) || year < 1801)
        return std::nullopt;
    return QVariant(qlonglong(standardDate(year, n[monthIndex], n[dayIndex])));
}

} // namespace

Picture::Picture(const QString &text)
{
    auto p = std::make_shared<Parsed>();
    p->text = text;
    const QString s = text.trimmed();
    qsizetype at = s.startsWith(u'@') ? 1 : 0;
    if (at >= s.size()) {
        p->error = QStringLiteral("empty picture");
    } else {
        // After this `at` is one past the kind letter; each parser starts there, and
        // parsePattern() looks one back for the letter.
        const QChar letter = s.at(at++).toUpper();
        switch (letter.unicode()) {
        case 'S': parseString(*p, s, at); break;
        case 'N': parseNumeric(*p, s, at); break;
        case 'P': parsePattern(*p, s, at); break;
        case 'D': parseDate(*p, s, at); break;
        default:
            p->error = QStringLiteral("unknown picture kind \"%1\"").arg(s.at(at - 1));
        }
    }
    if (p->kind == Kind::Invalid && p->error.isEmpty())
        p->error = QStringLiteral("picture cannot be read");
    m_parsed = std::move(p);
}

bool Picture::isValid() const { return m_parsed->kind != Kind::Invalid; }
QString Picture::error() const { return isValid() ? QString() : m_parsed->error; }
QString Picture::text() const { return m_parsed->text; }
Picture::Kind Picture::kind() const { return m_parsed->kind; }
int Picture::width() const { return m_parsed->width; }

QString Picture::format(const QVariant &value) const
{
    const Parsed &p = *m_parsed;
    if (p.kind == Kind::String) {
        const QString t = value.toString();
        // A longer text is cut with nothing to show it, unlike a number, which turns to "#" signs.
        return t.size() >= p.width ? t.left(p.width) : t + blanks(int(p.width - t.size()));
    }
    if (p.kind == Kind::Invalid)
        return value.toString();   // nothing to lay out by, so the value is shown as it is
    double v = 0;
    if (!numberOf(value, &v))
        return hashes(p.width);
    switch (p.kind) {
    case Kind::Numeric: return formatNumeric(p, value, v);
    case Kind::Pattern: return formatPattern(p, v);
    case Kind::Date: return formatDate(p, v);
    default: return {};
    }
}

// An empty optional stands for text that cannot be read, while a blank number or date gives 0.
// Only the pattern and date readers consult the picture's details.
std::optional<QVariant> Picture::deformat(const QString &text) const
{
    const Parsed &p = *m_parsed;
    switch (p.kind) {
    case Kind::String: return QVariant(withoutTrailingBlanks(text));
    case Kind::Numeric: return deformatNumber(text);
    case Kind::Pattern: return deformatPattern(p, text);
    case Kind::Date: return deformatDate(p, text);
    case Kind::Invalid: break;
    }
    return std::nullopt;
}

QString formatPicture(const QVariant &value, const QString &picture)
{
    return Picture(picture).format(value);
}

QVariant deformatPicture(const QString &text, const QString &picture)
{
    return Picture(picture).deformat(text).value_or(QVariant());
}

// 0 stands for an invalid date. Dates before 1 January 1801 give numbers below 4, which
// fromStandardDate() refuses.
std::int32_t standardDate(int year, int month, int day)
{
    const QDate d(year, month, day);
    if (!d.isValid())
        return 0;
    return std::int32_t(d.toJulianDay() - kStandardEpoch);
}

// The outputs are written only on success, and any of the pointers may be null.
bool fromStandardDate(std::int32_t date, int *year, int *month, int *day)
{
    if (date < 4)
        return false;
    const QDate d = QDate::fromJulianDay(kStandardEpoch + date);
    if (!d.isValid() || d.year() > 9999)
        return false;
    if (year)
        *year = d.year();
    if (month)
        *month = d.month();
    if (day)
        *day = d.day();
    return true;
}

} // namespace qm
