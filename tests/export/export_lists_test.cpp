// The export lists and the small pieces of the export that need no file:
// the filter wizard's texts, code page 1252, the text file's line format.

#include "export/code_page.h"
#include "export/export_lists.h"
#include "export/filter_wizard_text.h"
#include "export/text_export_file.h"
#include "export_test_support.h"
#include "gtest_qt_print.h"
#include "framework/core/expression.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

QStringList names(const ExportLists &lists)
{
    // The names are kept in list order, so one comparison checks both which fields are there and
    // their sequence.
    QStringList out;
    for (const FieldRow &row : lists.fields())
        out << row.name;
    return out;
}

TEST(ExportLists, FillAndRebuildGiveThePeopleTable)
{
    ExportLists lists;
    lists.fill();
    ASSERT_EQ(lists.tables().size(), 1u);
    EXPECT_EQ(lists.tables()[0].name, "people");
    EXPECT_EQ(lists.tables()[0].id, 1);
    EXPECT_TRUE(lists.fields().empty()) << "the field list waits for a table choice";
    EXPECT_TRUE(lists.keys().isEmpty());

    // The argument is the table's id, 1 as checked above, not its index in tables(), which is 0.
    lists.rebuild(1);
    EXPECT_EQ(names(lists), (QStringList{"PEO:Id", "PEO:FirstName", "PEO:LastName", "PEO:Gender"}));
    const QStringList headers{"Id", "First Name", "Last Name", "Gender"};
    const QStringList types{"LONG", "STRING", "STRING", "STRING"};
    // The comparison is case-sensitive, so the mix of @S and @s is part of what is expected.
    const QStringList pictures{"@S10", "@s30", "@s30", "@S1"};
    for (int i = 0; i < 4; ++i) {
        const FieldRow &row = lists.fields()[std::size_t(i)];
        EXPECT_EQ(row.header, headers[i]);
        EXPECT_EQ(row.type, types[i]);
        EXPECT_EQ(row.picture, pictures[i]);
        EXPECT_EQ(row.flag, FieldFlag::Exported);
        EXPECT_EQ(row.null, 0);
        EXPECT_EQ(row.filter, QString());
    }
    // The record number entry comes before the table's own keys.
    EXPECT_EQ(lists.keys(), (QStringList{"By Record Number", "PEO:KeyId", "PEO:KeyLastName"}));
}

TEST(ExportLists, FlagsAndFiltersSurviveARebuild)
{
    ExportLists lists;
    lists.fill();
    lists.rebuild(1);
    EXPECT_TRUE(lists.setSelected(1, FieldFlag::Skipped));
    EXPECT_TRUE(lists.setFilter(0, " >= 5"));
    // A text that is too long is accepted and cut, not refused: 100 characters go in with true,
    // and 80 come back below.
    EXPECT_TRUE(lists.setFilter(2, QString(100, u'x')));
    // Field rows run from 0 to 3, so 4 is one past the end and -1 lies before the start; both are
    // refused with false.
    EXPECT_FALSE(lists.setSelected(4, FieldFlag::Skipped));
    EXPECT_FALSE(lists.setFilter(-1, "=1"));

    lists.rebuild(1);
    EXPECT_EQ(lists.fields()[1].flag, FieldFlag::Skipped);
    // People is the only table, so index 1 means the same field in both lists, and the two must
    // agree on its flag.
    EXPECT_EQ(lists.allFields()[1].flag, FieldFlag::Skipped);
    EXPECT_EQ(lists.fields()[0].filter, " >= 5");
    EXPECT_EQ(lists.fields()[2].filter, QString(80, u'x')) << "a filter holds 80 characters";
    // The refused call for row 4 must not have landed on the last row.
    EXPECT_EQ(lists.fields()[3].flag, FieldFlag::Exported);

    // Filling again starts afresh.
    lists.fill();
    lists.rebuild(1);
    EXPECT_EQ(lists.fields()[1].flag, FieldFlag::Exported);
    EXPECT_EQ(lists.fields()[0].filter, QString());
}

TEST(ExportLists, TableWithoutFields)
{
    ExportLists lists;
    lists.fill();
    // The people table goes first so that the field list is full; the switch to id 2, which no
    // table has, must then empty it.
    lists.rebuild(1);
    lists.rebuild(2);
    EXPECT_TRUE(lists.fields().empty());
    EXPECT_EQ(lists.keys(), QStringList{"By Record Number"});
}

TEST(ExportLists, FieldNamesAreBoundToTheRecord)
{
    ExportLists lists;
    lists.fill();
    lists.record() = PeopleRecord{7, "Ann", "O'Hara", "F"};
    // The Id is 7 and the gender F, so both halves hold; evaluate() gives its answer as text, "1"
    // or "0".
    EXPECT_EQ(evaluate("PEO:Id >= 5 AND PEO:Gender = 'F'", lists.bindings()), "1");
    EXPECT_EQ(evaluate("PEO:FirstName = 'Ann'", lists.bindings()), "1");
    // bindings() is asked for again after this change, so the test shows that the new id is seen,
    // not that bindings taken earlier follow the record.
    lists.record().id = 4;
    EXPECT_EQ(evaluate("PEO:Id >= 5", lists.bindings()), "0");
}

// --- filter wizard texts -----------------------------------------------------

struct WizardCase {
    FilterOption option;
    const char *value1, *value2;
    const char *expected;
};

class WizardText : public ::testing::TestWithParam<WizardCase> {};

TEST_P(WizardText, BuildsTheTextAfterTheLabel)
{
    const WizardCase &c = GetParam();
    // The field name and the picture carry trailing spaces on purpose: the expected texts have
    // "PEO:Id <=" and "@D6)", so both must be trimmed before they are put in.
    EXPECT_EQ(filterText(c.option, c.value1, c.value2, "PEO:Id   ", "@D6  "), QString::fromUtf8(c.expected));
}

// Entries an option does not use are filled in some cases to show that they are ignored, such as
// the "9" with EqualTo. Values lose trailing spaces but keep leading ones: "5  " gives " > 5",
// while "  5" gives " >=   5". Quotes around a value pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Options, WizardText,
    ::testing::Values(
        WizardCase{FilterOption::AllValues, "5", "9", ""},
        WizardCase{FilterOption::EqualTo, "5", "9", " = 5"},
        WizardCase{FilterOption::EqualTo, "", "", " = "},
        WizardCase{FilterOption::InRange, "3", "10", " >= 3 AND PEO:Id <= 10"},
        WizardCase{FilterOption::InDateRange, "1/2/2020", "3/4/2021",
                   " >= DEFORMAT('1/2/2020',@D6) AND PEO:Id <= DEFORMAT('3/4/2021',@D6)"},
        WizardCase{FilterOption::Greater, "5  ", "9", " > 5"},
        WizardCase{FilterOption::GreaterEqual, "  5", "", " >=   5"},
        WizardCase{FilterOption::Less, "'Smith'", "", " < 'Smith'"},
        WizardCase{FilterOption::LessEqual, "5", "", " <= 5"}));

TEST(WizardText, CutTo120)
{
    // With a value of 20 characters and a picture of 31 the full text has 153. The first 119 reach
    // the end of the second value, so the cut at 120 falls just after its closing quote.
    const QString v(20, u'9');
    const QString picture = "@P" + QString(28, u'#') + "P";
    const QString text = filterText(FilterOption::InDateRange, v, v, "PEO:LastName", picture);
    const QString full = " >= DEFORMAT('" + v + "'," + picture + ") AND PEO:LastName <= DEFORMAT('" + v + "'," + picture + ")";
    // Were the full text no longer than the limit, the comparison below would pass without any
    // cut.
    ASSERT_GT(full.size(), 120);
    EXPECT_EQ(text, full.left(120));
}

TEST(WizardText, EntriesPerOption)
{
    // Option 0 shows no entry, options 2 and 3 show both, and the other five show the first alone.
    for (int o = 0; o <= 7; ++o) {
        const auto option = FilterOption(o);
        EXPECT_EQ(showsFirstValue(option), o != 0) << o;
        EXPECT_EQ(showsSecondValue(option), o == 2 || o == 3) << o;
    }
    EXPECT_EQ(filterOptionLabels().at(5), "Greate or equal");
}

// --- code page 1252 -------------------------------------------------------------

TEST(CodePage1252, ConvertsWhatItHoldsAndMarksTheRest)
{
    EXPECT_EQ(toCp1252(u"Smith \"x\""), "Smith \"x\"");
    // From U+00A0 to U+00FF the byte equals the character's number, so U+00C9 becomes C9.
    EXPECT_EQ(toCp1252(u"\u00c9mile Zo\u00eb \u00ff"), "\xc9mile Zo\xeb \xff");
    // These characters lie far above 255 but have places between 80 and 9F, so they need a mapping
    // of their own: the euro sign U+20AC becomes 80.
    EXPECT_EQ(toCp1252(u"\u20ac \u2013\u201c\u201d \u0160\u017e\u0178"), "\x80 \x96\x93\x94 \x8a\x9e\x9f");
    // Outside the code page: the L with stroke, Cyrillic, a C1 control, an
    // emoji (one "?" for the pair of UTF-16 units), a lone surrogate.
    EXPECT_EQ(toCp1252(u"\u0141 \u0416 \u0081 \U0001F600 x"), "? ? ? ? x");
    // A string literal cannot name a surrogate by itself, so this one is built from a QChar.
    EXPECT_EQ(toCp1252(QString(QChar(0xD800))), "?");
}

// --- the text file's lines -------------------------------------------------------

TEST(TextExportFile, LinesHoldFortyQuotedElements)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("t.csv");
    TextExportFile file;
    ASSERT_TRUE(file.create(path));
    // In turn: quotes to double, spaces on both sides, nothing but spaces, a text over the 1024
    // limit, and characters that take two and four bytes in UTF-8.
    const QString values[] = {"a\"b\"\"", "  lead  ", "   ", QString(1100, u'z'), "\u00e9\U0001F600"};
    // The views own no text, so the values must stay alive until addLine() has returned.
    QStringView views[5];
    for (int i = 0; i < 5; ++i)
        views[i] = values[i];
    file.addLine(views, 5);
    // No elements at all still make a full line of 40 empty ones.
    file.addLine(nullptr, 0);
    ASSERT_TRUE(file.close());

    // Five elements are given, so 35 empty ones fill the line up to 40.
    const QByteArray empties35 = QByteArray(";\"\"").repeated(35);
    // The first line is spelled out by hand because textLine() does not cut an element at 1024
    // characters.
    const QByteArray expected = "\"a\"\"b\"\"\"\"\";\"  lead\";\"\";\"" + QByteArray(1024, 'z') + "\";\"\xc3\xa9\xf0\x9f\x98\x80\"" +
                                empties35 + "\r\n" + textLine({});
    EXPECT_EQ(readBytes(path), expected);
    // Other tests measure the export against textLine(), so the helper itself is checked here
    // against a plain literal.
    EXPECT_EQ(textLine({}), "\"\"" + QByteArray(";\"\"").repeated(39) + "\r\n");
    EXPECT_EQ(TextExportFile::fileName("people   "), "./people_exp.csv");
}

} // namespace
} // namespace qm::test
