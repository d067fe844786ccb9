// Display pictures: formatting, reading back, and pictures that cannot be read.

#include "framework/core/picture.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// Checks display pictures in both directions: tables of values go through format(), tables of
// typed text through deformat(), and a round trip joins the two. A value too large for its picture
// shows as # signs, text that does not fit gives an empty optional, and a picture that cannot be
// read becomes Kind::Invalid with an error text. Dates travel as day numbers in which 4 is 1
// January 1801 and 0 means no date. The last test pins that scale, on which the date rows depend.
struct FormatCase {
    const char *picture;
    // A QVariant, so that one table can mix integers, doubles, strings and a missing value.
    QVariant value;
    const char *shown;
};

// Names the row by picture and value when gtest reports a failure.
std::ostream &operator<<(std::ostream &os, const FormatCase &c)
{
    return os << c.picture << " " << c.value.toString().toStdString();
}

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, ShowsValue)
{
    const qm::Picture picture(QString::fromUtf8(GetParam().picture));
    // Stops here on an unreadable picture and prints its own explanation, as the checks below
    // would only repeat the failure less clearly.
    ASSERT_TRUE(picture.isValid()) << picture.error().toStdString();
    const QString shown = picture.format(GetParam().value);
    EXPECT_EQ(shown.toStdString(), GetParam().shown);
    // The result fills the picture's width exactly, also when it is blank or made of # signs, so
    // columns stay aligned.
    EXPECT_EQ(shown.size(), picture.width());
}

// Text is set to the left, padded with blanks and cut when too long: "Female" in @S1 leaves "F".
// The rows also show that the @ sign is optional, that the letter's case does not matter and that
// blanks around the picture are ignored.
INSTANTIATE_TEST_SUITE_P(TextPictures, Formats, testing::Values(
    FormatCase{"@S10", 7, "7         "},
    FormatCase{"@S10", -123, "-123      "},
    FormatCase{"@S10", 2147483647, "2147483647"},
    FormatCase{"@s30", QStringLiteral("Anna"), "Anna                          "},
    FormatCase{"@S1", QStringLiteral("F"), "F"},
    FormatCase{"@S1", QStringLiteral("Female"), "F"},
    FormatCase{"@S1", QString(), " "},
    FormatCase{"s50", QStringLiteral("x"), "x                                                 "},
    FormatCase{"@S50", QStringLiteral("x"), "x                                                 "},
    FormatCase{" @S3 ", QStringLiteral("abcdef"), "abc"}));

// The width counts sign, commas and decimal point: n4 holds -123, but -1234 needs five places and
// gives ####. A leading 0 in the size pads with zeros after the sign, so -42 in @N05 is -0042, and
// a trailing B blanks a zero. Rounding comes before the sign, so -0.004 shows as 0.00 without a
// minus. The 64-bit limits must keep their last digits, which a detour through double would lose.
// Numeric text is converted, other text gives # signs, and a missing value counts as 0.
INSTANTIATE_TEST_SUITE_P(NumberPictures, Formats, testing::Values(
    FormatCase{"n4", 1, "   1"},
    FormatCase{"n4", 1234, "1234"},
    FormatCase{"n4", 12345, "####"},
    FormatCase{"n4", -12, " -12"},
    FormatCase{"n4", -123, "-123"},
    FormatCase{"n4", -1234, "####"},
    FormatCase{"n4", 0, "   0"},
    FormatCase{"@N4B", 0, "    "},
    FormatCase{"@N04", 42, "0042"},
    FormatCase{"@N05", -42, "-0042"},
    FormatCase{"@N20", 1234567, "             1234567"},
    FormatCase{"@N12,", 1234567, "   1,234,567"},
    FormatCase{"@N12,", -1234567, "  -1,234,567"},
    FormatCase{"@N9,", 999, "      999"},
    FormatCase{"@N8.2", 3.14159, "    3.14"},
    FormatCase{"@N8.2", -0.004, "    0.00"},
    FormatCase{"@N8.2", 2.5, "    2.50"},
    FormatCase{"@N12,.2", 1234.5, "    1,234.50"},
    FormatCase{"@N6", QStringLiteral(" 17 "), "    17"},
    FormatCase{"@N6", QStringLiteral("abc"), "######"},
    FormatCase{"@N6", QVariant(), "     0"},
    FormatCase{"@N20", qlonglong(9223372036854775807LL), " 9223372036854775807"},
    FormatCase{"@N20", qlonglong(-9223372036854775807LL - 1), "-9223372036854775808"},
    FormatCase{"@N26,", qulonglong(18446744073709551615ULL), "18,446,744,073,709,551,615"},
    FormatCase{"@N4.1", 12, "12.0"},
    FormatCase{"@N4.1", 123, "####"},
    FormatCase{"@N5.1", -12, "-12.0"},
    FormatCase{"@N8", 1e300, "########"},
    FormatCase{"@N8", QStringLiteral("inf"), "########"}));

// Digits fill the places from the right. A leading zero is blank in a < place and printed in a #
// place: 5551234 is padded to 0005551234 and becomes (000) 555-1234. On overflow the digit places
// turn to # while the literal text stays. A fraction is rounded, so 2.6 gives 3.
INSTANTIATE_TEST_SUITE_P(PatternPictures, Formats, testing::Values(
    FormatCase{"pPage <<<#p", 1, "Page    1"},
    FormatCase{"pPage <<<#p", 12, "Page   12"},
    FormatCase{"pPage <<<#p", 1234, "Page 1234"},
    FormatCase{"pPage <<<#p", 12345, "Page ####"},
    FormatCase{"pPage <<<#p", 0, "Page    0"},
    FormatCase{"@pPage <<<#p", 3, "Page    3"},
    FormatCase{"P(###) <<#-####P", 5551234, "(000) 555-1234"},
    FormatCase{"p<<#p", -5, " -5"},
    FormatCase{"p<<#p", 1e300, "###"},
    FormatCase{"p<<#p", 2.6, "  3"}));

// Day 72718 is 31 days after 72687, so it is 1 February 2000, a date that tells day-first pictures
// from month-first ones. A character after the number replaces the separator, as in @D6. with its
// points. Day 0 is shown as ten blanks, the full width of @D6.
INSTANTIATE_TEST_SUITE_P(DatePictures, Formats, testing::Values(
    FormatCase{"@D1", 72687, "01/01/00"},
    FormatCase{"@D2", 72687, "01/01/2000"},
    FormatCase{"@D5", 72718, "01/02/00"},
    FormatCase{"@D6", 72718, "01/02/2000"},
    FormatCase{"@D6.", 72718, "01.02.2000"},
    FormatCase{"@D9", 72718, "00/02/01"},
    FormatCase{"@D10-", 36163, "1900-01-01"},
    FormatCase{"@D11", 36163, "000101"},
    FormatCase{"@D12", 72687, "20000101"},
    FormatCase{"@D6", 0, "          "},
    FormatCase{"@d6", 4, "01/01/1801"}));

struct ReadCase {
    const char *picture;
    const char *text;
    QVariant value;   // invalid: the text does not fit
};

std::ostream &operator<<(std::ostream &os, const ReadCase &c) { return os << c.picture << " '" << c.text << "'"; }

class ReadsBack : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsBack, Value)
{
    const qm::Picture picture(QString::fromUtf8(GetParam().picture));
    ASSERT_TRUE(picture.isValid());
    const std::optional<QVariant> got = picture.deformat(QString::fromUtf8(GetParam().text));
    // An invalid expected value means refusal. The test must return here, because the optional is
    // empty and the checks below read from it.
    if (!GetParam().value.isValid()) {
        EXPECT_FALSE(got.has_value()) << got->toString().toStdString();
        // The free function reports the same refusal as an invalid QVariant instead of an empty
        // optional.
        EXPECT_FALSE(qm::deformatPicture(QString::fromUtf8(GetParam().text), QString::fromUtf8(GetParam().picture)).isValid());
        return;
    }
    ASSERT_TRUE(got.has_value());
    // Compared as text, so the integer type inside the QVariant does not matter.
    EXPECT_EQ(got->toString(), GetParam().value.toString());
}

// Text loses trailing blanks but keeps leading ones. Empty input reads as 0 for numbers and dates,
// whereas a lone minus is refused. Pattern literals must match and the digits must stand together,
// so "Page  1 2" fails. Two-digit years turn at 50: 49 is 2049 and 50 is 1950. Dates must exist:
// 29/02/2000 is 72687 + 59 = 72746, but 1900 had no such day. @D12 has no separators, so it needs
// its full eight digits.
INSTANTIATE_TEST_SUITE_P(AllKinds, ReadsBack, testing::Values(
    ReadCase{"@S10", "7         ", QStringLiteral("7")},
    ReadCase{"@s30", "  Anna  ", QStringLiteral("  Anna")},
    ReadCase{"n4", "  12", qlonglong(12)},
    ReadCase{"n4", "", qlonglong(0)},
    ReadCase{"@N12,", " 1,234,567", qlonglong(1234567)},
    ReadCase{"@N8.2", "  -3.50", -3.5},
    ReadCase{"n4", "12a", QVariant()},
    ReadCase{"n4", "1.2.3", QVariant()},
    ReadCase{"n4", "-", QVariant()},
    ReadCase{"pPage <<<#p", "Page    1", qlonglong(1)},
    ReadCase{"pPage <<<#p", "Page 1234", qlonglong(1234)},
    ReadCase{"pPage <<<#p", "Page   12   ", qlonglong(12)},
    ReadCase{"pPage <<<#p", "Pgae    1", QVariant()},
    ReadCase{"pPage <<<#p", "Page  1 2", QVariant()},
    ReadCase{"pPage <<<#p", "Page 12345", QVariant()},
    ReadCase{"@D6", "01/01/1900", qlonglong(36163)},
    ReadCase{"@D6", "1/1/2000", qlonglong(72687)},
    ReadCase{"@D6", " 01/01/00 ", qlonglong(72687)},
    ReadCase{"@D6", "29/02/2000", qlonglong(72746)},
    ReadCase{"@D6", "29/02/1900", QVariant()},
    ReadCase{"@D6", "31/04/2000", QVariant()},
    ReadCase{"@D6", "01/13/2000", QVariant()},
    ReadCase{"@D6", "01-01-2000", QVariant()},
    ReadCase{"@D6", "01/01/200", QVariant()},
    ReadCase{"@D6", "1/1/2000/1", QVariant()},
    ReadCase{"@D6", "aa/01/2000", QVariant()},
    ReadCase{"@D6", "", qlonglong(0)},
    ReadCase{"@D2", "12/31/1999", qlonglong(72686)},
    ReadCase{"@D1", "12/31/49", qlonglong(qm::standardDate(2049, 12, 31))},
    ReadCase{"@D1", "01/01/50", qlonglong(qm::standardDate(1950, 1, 1))},
    ReadCase{"@D10-", "2000-1-1", qlonglong(72687)},
    ReadCase{"@D12", "20000101", qlonglong(72687)},
    ReadCase{"@D12", "2000011", QVariant()},
    ReadCase{"@D6", "01/01/1800", QVariant()}));

TEST(Pictures, FormattedValuesReadBack)
{
    for (const char *pic : {"n4", "@N12,", "@N05", "pPage <<<#p", "@D1", "@D2", "@D5", "@D6.", "@D9", "@D10-", "@D11", "@D12"}) {
        const qm::Picture picture(QString::fromLatin1(pic));
        // The range check below skips the small numbers and 36163, which lies in 1900, for date
        // pictures, even for those with four-digit years. That leaves 72687, 80000 and 90000 to
        // test dates with.
        for (int value : {1, 99, 1234, 36163, 72687, 80000, 90000}) {
            // two-digit years read back as 1950 to 2049
            if (picture.kind() == qm::Picture::Kind::Date &&
                (value < qm::standardDate(1950, 1, 1) || value > qm::standardDate(2049, 12, 31)))
                continue;
            const QString shown = picture.format(value);
            // An overflowing value has lost its digits, as 36163 does in n4, so there is nothing
            // to read back.
            if (shown.contains(u'#'))
                continue;
            const auto back = picture.deformat(shown);
            ASSERT_TRUE(back.has_value()) << pic << " " << shown.toStdString();
            EXPECT_EQ(back->toLongLong(), value) << pic << " " << shown.toStdString();
        }
    }
}

TEST(Pictures, UnreadablePicturesAreErrors)
{
    // The list covers missing kinds, sizes that are absent, zero, too large or followed by stray
    // characters, patterns left open or without a digit place, and unknown date numbers. "@N4.4"
    // asks for four decimals and a point within four places.
    for (const char *pic : {"", "@", "@S", "@S0", "@Sx", "@S99999", "@S10x", "@N", "@N0", "@N99", "@N4.4",
                            "@N4.x", "@N4Q", "@Q4", "pPage", "pPagep", "pPage <<<#", "@D", "@D3", "@D99",
                            "@D6x", "@D12/", "#"}) {
        const qm::Picture picture(QString::fromLatin1(pic));
        EXPECT_FALSE(picture.isValid()) << pic;
        EXPECT_EQ(picture.kind(), qm::Picture::Kind::Invalid);
        EXPECT_FALSE(picture.error().isEmpty()) << pic;
        // Nothing can be read through such a picture, not even text that is a plain number.
        EXPECT_FALSE(picture.deformat(QStringLiteral("12")).has_value());
        // an unreadable picture shows the value as it is
        EXPECT_EQ(picture.format(12), QStringLiteral("12"));
        // formatPicture() falls back in the same way, so a bad picture still leaves the user with
        // readable data.
        EXPECT_EQ(qm::formatPicture(QStringLiteral("ab"), QString::fromLatin1(pic)), QStringLiteral("ab"));
    }
}

TEST(StandardDates, FixedPoints)
{
    EXPECT_EQ(qm::standardDate(1900, 1, 1), 36163);
    EXPECT_EQ(qm::standardDate(2000, 1, 1), 72687);
    EXPECT_EQ(qm::standardDate(1801, 1, 1), 4);
    // A day that does not exist gives 0, the number that stands for no date.
    EXPECT_EQ(qm::standardDate(2000, 2, 30), 0);
    int y = 0, m = 0, d = 0;
    ASSERT_TRUE(qm::fromStandardDate(72687, &y, &m, &d));
    EXPECT_EQ(QDate(y, m, d), QDate(2000, 1, 1));
    // January and February 1900 have 31 + 28 = 59 days, so 59 days after 1 January is 1 March. A
    // wrongly assumed leap day would give 29 February.
    ASSERT_TRUE(qm::fromStandardDate(36163 + 59, &y, &m, &d));
    EXPECT_EQ(QDate(y, m, d), QDate(1900, 3, 1));   // 1900 has no 29 February
    // 3 lies just before the first valid day, 4. Negative numbers and those far beyond the
    // calendar are refused through the return value too, so callers must check it before using the
    // three parts.
    EXPECT_FALSE(qm::fromStandardDate(3, &y, &m, &d));
    EXPECT_FALSE(qm::fromStandardDate(-5, &y, &m, &d));
    EXPECT_FALSE(qm::fromStandardDate(2147483647, &y, &m, &d));
}

} // namespace
