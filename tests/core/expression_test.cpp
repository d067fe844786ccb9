// The expression evaluator against a bound people record: the filter forms
// the export builds, the comparison rules, the functions, and the texts it
// must refuse.

#include "framework/core/expression.h"
#include "framework/core/picture.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

// The default values are the inputs for the expected results in the tables below. With id 7,
// "PEO:Id * 2 - 4 / 2" gives 14 - 2 = 12. The apostrophe in the last name takes part in the
// doubled-quote rows and counts as a character, so 'Bri' is found at position 3. Changing a
// default means recomputing those rows.
struct Person {
    std::int32_t id = 7;
    QString firstName = QStringLiteral("Anna");
    QString lastName = QStringLiteral("O'Brien");
    QString gender = QStringLiteral("F");
};

// Deliberately not derived from a gtest class: the suites below combine it either with
// testing::TestWithParam or with testing::Test, and a second Test base would make the test class
// ambiguous.
class ExpressionFixture {
protected:
    ExpressionFixture()
    {
        // The bindings take addresses, not values, so a test can change person after compiling and
        // the expression reads the new content.
        bindings.bind(QStringLiteral("PEO:Id"), &person.id);
        bindings.bind(QStringLiteral("PEO:FirstName"), &person.firstName);
        bindings.bind(QStringLiteral("PEO:LastName"), &person.lastName);
        bindings.bind(QStringLiteral("PEO:Gender"), &person.gender);
    }
    // Declared before bindings, so it is destroyed after them and the bound addresses stay valid
    // for as long as bindings exists. gtest builds a new fixture object per test, so a changed
    // person does not leak into the next one.
    Person person;
    qm::Bindings bindings;
};

struct Case {
    const char *text;
    // The result is compared as text, also for conditions: true reads "1" and false "0".
    const char *result;
};

// gtest finds this through the namespace of Case, and so shows the filter text for a failing
// parameter instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.text; }

class EvaluatesTo : public ExpressionFixture, public testing::TestWithParam<Case> {};

TEST_P(EvaluatesTo, ResultText)
{
    QString why;
    const QString text = QString::fromUtf8(GetParam().text);
    const qm::Expression e = qm::Expression::compile(text, bindings, &why);
    // Stops here on a failed compile, because an invalid expression evaluates to an empty text and
    // the checks below would only hide the reason.
    ASSERT_TRUE(e.isValid()) << why.toStdString();
    EXPECT_EQ(e.evaluate().toStdString(), GetParam().result);
    // Evaluates the same object a second time, so a result that changed between calls would show,
    // and holds it against the one-step qm::evaluate, which must agree with compile followed by
    // evaluate.
    EXPECT_EQ(e.evaluate(), qm::evaluate(text, bindings));
}

// Every form of filter text the filter wizard writes, put behind the field's
// label as the export does, with the record PEO:Id = 7.
INSTANTIATE_TEST_SUITE_P(WizardForms, EvaluatesTo, testing::Values(
    Case{"PEO:Id = 7", "1"},
    Case{"PEO:Id = 5", "0"},
    Case{"PEO:Id=7", "1"},
    Case{"PEO:Id >= 3 AND PEO:Id <= 10", "1"},
    Case{"PEO:Id >= 8 AND PEO:Id <= 10", "0"},
    Case{"PEO:Id > 6", "1"},
    Case{"PEO:Id > 7", "0"},
    Case{"PEO:Id >= 7", "1"},
    Case{"PEO:Id < 7", "0"},
    Case{"PEO:Id <= 7", "1"},
    Case{"PEO:Id <> 7", "0"},
    Case{"PEO:LastName = 'O''Brien'", "1"},
    Case{"PEO:Gender = 'F'", "1"},
    Case{"PEO:Gender = 'M'", "0"},
    // the date range on a field with a date picture: 1 January 2000 is 72687
    Case{"72687 >= DEFORMAT('01/01/2000',@D6) AND 72687 <= DEFORMAT('31/12/2000',@D6)", "1"},
    Case{"72686 >= DEFORMAT('01/01/2000',@D6)", "0"},
    Case{"DEFORMAT('01/01/2000',@D6)", "72687"},
    Case{"DEFORMAT('1/1/1900',@D6)", "36163"},
    Case{"DEFORMAT('12/31/99',@D1)", "72686"},
    Case{"DEFORMAT('2000-01-01',@D10-)", "72687"},
    // ... and on the people fields, whose pictures are text pictures
    Case{"PEO:Id >= DEFORMAT('3',@S10) AND PEO:Id <= DEFORMAT('10',@S10)", "1"},
    Case{"PEO:Id >= DEFORMAT('30',@S10)", "0"},
    Case{"DEFORMAT(' 1,234','@N8,')", "1234"},
    Case{"DEFORMAT('Page   12','pPage <<<#p')", "12"}));

// How values compare: numbers and numeric texts as numbers, everything
// else as texts with trailing blanks ignored.
INSTANTIATE_TEST_SUITE_P(Comparisons, EvaluatesTo, testing::Values(
    Case{"PEO:Id = '7'", "1"},
    Case{"PEO:Id = ' 7 '", "1"},
    Case{"'10' > '9'", "1"},
    Case{"'10' > '9x'", "0"},
    Case{"'abc' < 'abd'", "1"},
    Case{"'Anna   ' = 'Anna'", "1"},
    Case{"'  Anna' = 'Anna'", "0"},
    Case{"PEO:FirstName = 'Anna   '", "1"},
    Case{"PEO:FirstName = 'anna'", "0"},
    Case{"UPPER(PEO:FirstName) = 'ANNA'", "1"},
    Case{"'' = ''", "1"},
    Case{"'' = 0", "0"},
    Case{"2.50 = 2.5", "1"},
    Case{"-3 < 2", "1"},
    Case{"NOT PEO:Id = 7", "0"},
    Case{"NOT (PEO:Id = 5)", "1"},
    Case{"PEO:Id = 5 OR PEO:Gender = 'F'", "1"},
    Case{"PEO:Id = 5 OR PEO:Id = 6 AND PEO:Id = 7", "0"},
    Case{"(PEO:Id = 5 OR PEO:Id = 7) AND PEO:Gender = 'F'", "1"},
    Case{"peo:id = 7 and peo:gender = 'F'", "1"}));

// Each comparison three ways: between literals, which the evaluator may
// answer once at compile time; between bound names, read on every record;
// and with a function on the left. All three follow the same rules.
struct Comparison {
    // Both operands are written as they would stand in a filter, quotes included; valueOf turns
    // them into the content of a bound variable.
    const char *left;
    const char *op;
    const char *right;
    const char *result;
};

std::ostream &operator<<(std::ostream &os, const Comparison &c) { return os << c.left << ' ' << c.op << ' ' << c.right; }

// A literal's value as a bound text holds it: a quoted text without its
// quotes, a number as written.
QString valueOf(const char *literal)
{
    const QString text = QString::fromUtf8(literal);
    // '007' has five characters, so mid(1, 3) leaves 007; doubled quotes inside then become single
    // ones. Operands without a leading quote, such as 2.50 or -3, are returned unchanged, so the
    // bound text keeps its trailing zero.
    if (text.startsWith(u'\''))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return text;
}

// Does without the people record, since the operands differ per row and are bound to two names of
// its own.
class ComparesTo : public testing::TestWithParam<Comparison> {};

TEST_P(ComparesTo, AsLiteralsThroughNamesAndThroughAFunction)
{
    const Comparison &c = GetParam();
    // These two must outlive the loop: bindings holds their addresses and T:Left and T:Right are
    // read during evaluate.
    QString left = valueOf(c.left);
    QString right = valueOf(c.right);
    qm::Bindings bindings;
    bindings.bind(QStringLiteral("T:Left"), &left);
    bindings.bind(QStringLiteral("T:Right"), &right);
    const QString op = QString::fromLatin1(c.op);
    // For '10' > '9' the texts are "'10' > '9'", "T:Left > T:Right" and "CLIP('10') > '9'". CLIP
    // removes only trailing blanks, which a comparison ignores anyway, so it must not alter the
    // outcome.
    for (const QString &text : {QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(c.left), op, QString::fromUtf8(c.right)),
                                QStringLiteral("T:Left %1 T:Right").arg(op),
                                QStringLiteral("CLIP(%1) %2 %3").arg(QString::fromUtf8(c.left), op, QString::fromUtf8(c.right))}) {
        QString why;
        const qm::Expression e = qm::Expression::compile(text, bindings, &why);
        ASSERT_TRUE(e.isValid()) << text.toStdString() << ": " << why.toStdString();
        EXPECT_EQ(e.evaluate().toStdString(), c.result) << text.toStdString();
    }
}

// The rows are picked so that the wrong rule gives the wrong answer. '10' > '9' holds only as
// numbers, since as text "1" sorts before "9"; '9x' is no number, so that row falls back to text
// and gives 0. 'B' > 'a' is 0 because capitals sort before small letters. An empty text is not
// taken as a number, so it differs from 0.
INSTANTIATE_TEST_SUITE_P(EveryWay, ComparesTo, testing::Values(
    Comparison{"'10'", ">", "'9'", "1"},
    Comparison{"'10'", ">=", "'9'", "1"},
    Comparison{"'10'", "<", "'9'", "0"},
    Comparison{"'10'", "<=", "'9'", "0"},
    Comparison{"'10'", "<>", "'9'", "1"},
    Comparison{"'9'", "<", "'10'", "1"},
    Comparison{"'007'", "=", "'7'", "1"},
    Comparison{"' 7 '", "=", "7", "1"},
    Comparison{"2.50", "=", "2.5", "1"},
    Comparison{"-3", "<", "2", "1"},
    Comparison{"'10'", ">", "'9x'", "0"},
    Comparison{"'abc'", "<", "'abd'", "1"},
    Comparison{"'B'", ">", "'a'", "0"},
    Comparison{"'Anna   '", "=", "'Anna'", "1"},
    Comparison{"'  Anna'", "=", "'Anna'", "0"},
    Comparison{"''", "=", "''", "1"},
    Comparison{"''", "=", "0", "0"}));

struct Uses {
    const char *text;
    std::vector<const char *> names;
};

std::ostream &operator<<(std::ostream &os, const Uses &c) { return os << c.text; }

class UsedNames : public ExpressionFixture, public testing::TestWithParam<Uses> {};

// The names a compiled filter reads: upper-cased, each once, in the order
// they first appear; none in a text or in an expression that did not compile.
TEST_P(UsedNames, AreTheBoundNamesTheTextReads)
{
    // Validity is not asserted, because some rows are meant to fail. "PEO:Id = " mentions a bound
    // name before it breaks off, and still has to report an empty list.
    const qm::Expression e = qm::Expression::compile(QString::fromUtf8(GetParam().text), bindings);
    QStringList expected;
    for (const char *name : GetParam().names)
        expected << QString::fromLatin1(name);
    // List equality includes the order and the count, so a repeated or reordered name fails too.
    EXPECT_EQ(e.usedNames(), expected);
}

INSTANTIATE_TEST_SUITE_P(Filters, UsedNames, testing::Values(
    Uses{"PEO:Id = 7", {"PEO:ID"}},
    Uses{"peo:lastname = 'A' OR PEO:LastName = 'B'", {"PEO:LASTNAME"}},
    Uses{"PEO:Gender = 'F' AND UPPER(PEO:FirstName) = 'ANNA'", {"PEO:GENDER", "PEO:FIRSTNAME"}},
    Uses{"INSTRING('x', PEO:LastName) > PEO:Id", {"PEO:LASTNAME", "PEO:ID"}},
    Uses{"'PEO:Id' = 1", {}},
    Uses{"1 = 1", {}},
    Uses{"PEO:Id = ", {}},
    Uses{"PEO:Nobody = 1", {}}));

// INSTRING counts from 1 and returns 0 both for no match and for an empty search text. Division by
// zero yields 0 rather than an error. In the last row the picture comes from a field, so the text
// compiles and the unusable picture "Anna" gives an empty result at evaluation, whereas a bad
// literal picture is refused while compiling.
INSTANTIATE_TEST_SUITE_P(ValuesAndFunctions, EvaluatesTo, testing::Values(
    Case{"PEO:Id", "7"},
    Case{"PEO:Id + 1", "8"},
    Case{"PEO:Id * 2 - 4 / 2", "12"},
    Case{"(PEO:Id + 1) * 2", "16"},
    Case{"7 / 2", "3.5"},
    Case{"1 / 0", "0"},
    Case{"-PEO:Id", "-7"},
    Case{"PEO:FirstName & ' ' & PEO:LastName", "Anna O'Brien"},
    Case{"PEO:Id & '!'", "7!"},
    Case{"UPPER(PEO:LastName)", "O'BRIEN"},
    Case{"LOWER('AbC')", "abc"},
    Case{"CLIP('ab   ') & '|'", "ab|"},
    Case{"CLIP('  ab ')", "  ab"},
    Case{"INSTRING('Bri', PEO:LastName)", "3"},
    Case{"INSTRING('x', PEO:LastName)", "0"},
    Case{"INSTRING('', PEO:LastName)", "0"},
    Case{"'it''s'", "it's"},
    Case{"''''", "'"},
    Case{"DEFORMAT(PEO:FirstName, @S2)", "Anna"},
    Case{"DEFORMAT('x', PEO:FirstName)", ""}));

struct Refused {
    const char *text;
    // Zero-based offset into the text. In "PEO:LastName = Smith" the name takes 12 characters and
    // " = " three, so Smith starts at 15. When something is missing at the end, the offset equals
    // the text length; for a wrong argument count or picture it points at the function name.
    int position;
    const char *why;   // a piece of the reason
};

std::ostream &operator<<(std::ostream &os, const Refused &c) { return os << c.text; }

class RefusedText : public ExpressionFixture, public testing::TestWithParam<Refused> {};

TEST_P(RefusedText, IsInvalidWithReasonAndPosition)
{
    QString why;
    // Starts at a value no row expects, so a compile that left the position unset would fail the
    // check.
    int at = -1;
    const QString text = QString::fromUtf8(GetParam().text);
    const qm::Expression e = qm::Expression::compile(text, bindings, &why, &at);
    EXPECT_FALSE(e.isValid());
    // A refused expression remains usable: it evaluates to an empty text and counts as false.
    // QString equality does not tell null from empty, so either passes.
    EXPECT_EQ(e.evaluate(), QString());
    EXPECT_FALSE(e.isTrue());
    EXPECT_EQ(qm::evaluate(text, bindings), QString());
    EXPECT_EQ(at, GetParam().position);
    EXPECT_TRUE(why.contains(QString::fromUtf8(GetParam().why))) << why.toStdString();
}

// The unparseable filters the export meets: a name typed without quotes, an
// empty value after the operator, unbalanced quotes, and what else a user
// can type into a filter field.
INSTANTIATE_TEST_SUITE_P(UserFilters, RefusedText, testing::Values(
    Refused{"PEO:LastName = Smith", 15, "unknown name \"Smith\""},
    Refused{"PEO:Id = ", 9, "missing at the end"},
    Refused{" = ", 1, "missing before \"=\""},
    Refused{"", 0, "missing at the end"},
    Refused{"PEO:LastName = 'Smith", 15, "no closing quote"},
    Refused{"PEO:LastName = Smith'", 20, "no closing quote"},
    Refused{"PEO:Id >= 3 AND", 15, "missing at the end"},
    Refused{"PEO:Id >= 3 AND AND PEO:Id <= 4", 16, "missing before \"AND\""},
    Refused{"(PEO:Id = 3", 11, "\")\" expected"},
    Refused{"PEO:Id = 3)", 10, "unexpected \")\""},
    Refused{"PEO:Id = 3 4", 11, "unexpected \"4\""},
    Refused{"PEO:Id == 3", 8, "missing before \"=\""},
    Refused{"1 < 2 < 3", 6, "chained"},
    Refused{"PEO:Id ; DROP TABLE people", 7, "unexpected character \";\""},
    Refused{"SYSTEM('rm -rf x')", 0, "unknown function \"SYSTEM\""},
    Refused{"UPPER('a', 'b')", 0, "takes 1 argument"},
    Refused{"INSTRING('a')", 0, "takes 2 argument"},
    Refused{"3abc", 1, "run into a name"},
    Refused{"PEO:Id >= DEFORMAT('31/02/2000',@D6)", 10, "does not fit the picture"},
    Refused{"PEO:Id >= DEFORMAT('01/01/2000',@Q6)", 10, "DEFORMAT: unknown picture kind"},
    Refused{"PEO:Id >= DEFORMAT('01/01/2000',@D7)", 10, "unknown date picture"}));

class ExpressionLimits : public ExpressionFixture, public testing::Test {};

TEST_F(ExpressionLimits, DeepOrLongTextIsRefusedCleanly)
{
    // The five texts strain different things: brackets, a chain of binary operators, prefix
    // operators, nested calls, and sheer length, the last being about 28,000 characters.
    const QString nested = QString(5000, u'(') + QStringLiteral("1") + QString(5000, u')');
    const QString chain = QStringLiteral("1") + QStringLiteral("+1").repeated(3000);
    const QString nots = QStringLiteral("NOT ").repeated(1500) + QStringLiteral("1");
    const QString calls = QStringLiteral("UPPER(").repeated(1000) + QStringLiteral("'a'") + QString(1000, u')');
    const QString huge = QStringLiteral("PEO:Id = 1 OR ").repeated(2000) + QStringLiteral("1");
    for (const QString &text : {nested, chain, nots, calls, huge}) {
        QString why;
        int at = 0;
        const qm::Expression e = qm::Expression::compile(text, bindings, &why, &at);
        EXPECT_FALSE(e.isValid()) << text.left(40).toStdString();
        EXPECT_FALSE(why.isEmpty());
        EXPECT_GE(at, 0);
        // The length itself is allowed, since an error may lie at the end of the text.
        EXPECT_LE(at, text.size());
    }
    // nesting within the limit still works
    const QString fine = QString(60, u'(') + QStringLiteral("PEO:Id") + QString(60, u')') + QStringLiteral(" = 7");
    EXPECT_EQ(qm::evaluate(fine, bindings), QStringLiteral("1"));
    // The first comparison is false and the 150 that follow are true, so the result is 1 only if
    // the chain is really evaluated past its start.
    const QString longChain = QStringLiteral("PEO:Id = 0") + QStringLiteral(" OR PEO:Id = 7").repeated(150);
    EXPECT_EQ(qm::evaluate(longChain, bindings), QStringLiteral("1"));
}

TEST_F(ExpressionLimits, AFunctionCountsInTheDepthOfItsArgument)
{
    // a chain of 199 additions is as deep as a tree may be; a call around it is one level more
    const QString chain = QStringLiteral("1") + QStringLiteral("+1").repeated(199);
    // One plus 199 additions gives 200, which shows that the chain alone is still accepted.
    EXPECT_EQ(qm::evaluate(chain, bindings), QStringLiteral("200"));
    QString why;
    int at = -1;
    const qm::Expression e = qm::Expression::compile(QStringLiteral("UPPER(") + chain + u')', bindings, &why, &at);
    EXPECT_FALSE(e.isValid());
    EXPECT_EQ(why, QStringLiteral("the expression is nested too deeply"));
    // The error points at the call, the node that exceeds the limit, and not into its argument.
    EXPECT_EQ(at, 0);
}

TEST_F(ExpressionLimits, DeepestAcceptedTextFitsASmallThreadStack)
{
    // brackets holding a NOT and a sign, 15 times, around a function call:
    // as deep as the parser accepts.
    QString text = QStringLiteral("INSTRING('a', 'ba')");
    // INSTRING yields 2. The first round makes NOT -2, which is 0, the second NOT -0, which is 1,
    // and so on in turn; after 15 rounds, an odd number, the result is 0. An even count would need
    // "1" below.
    for (int i = 0; i < 15; ++i)
        text = QStringLiteral("(NOT -(") + text + QStringLiteral("))");
    QString result, why;
    QThread *worker = QThread::create([&] { result = qm::evaluate(text, bindings, &why); });
    // Has to come before start(), because the size is fixed when the thread is created. One
    // megabyte stands for a small stack, so more stack use per nesting level in the parser or
    // evaluator can make this test crash.
    worker->setStackSize(1024 * 1024);
    worker->start();
    // The lambda writes result and why through references, so they may be read, and the thread
    // object deleted, only after it has finished.
    worker->wait();
    delete worker;
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_EQ(result, QStringLiteral("0"));
}

TEST_F(ExpressionLimits, CompiledFormFollowsTheRecord)
{
    const qm::Expression e = qm::Expression::compile(QStringLiteral("PEO:Id >= 3 AND PEO:Gender = 'M'"), bindings);
    ASSERT_TRUE(e.isValid());
    // The id condition holds with 7, but the gender is still F. The changes below reach e without
    // a new compile.
    EXPECT_FALSE(e.isTrue());
    person.gender = QStringLiteral("M");
    EXPECT_TRUE(e.isTrue());
    EXPECT_EQ(e.evaluate(), QStringLiteral("1"));
    person.id = 2;
    EXPECT_EQ(e.evaluate(), QStringLiteral("0"));

    // moving keeps the compiled form
    qm::Expression moved = qm::Expression::compile(QStringLiteral("PEO:FirstName"), bindings);
    qm::Expression target;
    EXPECT_FALSE(target.isValid());
    // The target starts out default-constructed and therefore invalid, so a working result
    // afterwards can only come from the moved form.
    target = std::move(moved);
    EXPECT_EQ(target.evaluate(), QStringLiteral("Anna"));
}

TEST_F(ExpressionLimits, TruthOfPlainValues)
{
    // Truth follows the value: a number or numeric text is false when it is zero, so '0' and 7 - 7
    // are false, and an empty or blank text is false as well.
    struct { const char *text; bool truth; } cases[] = {
        {"PEO:Id", true}, {"0", false}, {"'0'", false}, {"'  '", false},
        {"'x'", true}, {"PEO:Id - 7", false}, {"''", false}};
    for (const auto &c : cases)
        EXPECT_EQ(qm::Expression::compile(QString::fromUtf8(c.text), bindings).isTrue(), c.truth) << c.text;
}

TEST(Bindings, NamesIgnoreLetterCase)
{
    qm::Bindings b;
    std::int32_t v = 1;
    b.bind(QStringLiteral("PEO:Id"), &v);
    EXPECT_TRUE(b.contains(QStringLiteral("peo:ID")));
    // The whole name has to match; a bound name that is merely the beginning of it does not count.
    EXPECT_FALSE(b.contains(QStringLiteral("PEO:Ids")));
    EXPECT_EQ(qm::evaluate(QStringLiteral("peo:id + 1"), b), QStringLiteral("2"));
    // rebinding moves the name to the new variable; no variable unbinds it
    std::int32_t w = 41;
    // The other spelling must replace the existing entry: 41 + 1 gives 42, while a leftover
    // binding to v would give 2.
    b.bind(QStringLiteral("peo:ID"), &w);
    EXPECT_EQ(qm::evaluate(QStringLiteral("PEO:Id + 1"), b), QStringLiteral("42"));
    // The cast selects the integer form of bind, which a bare nullptr could not do because names
    // can also be bound to QString variables.
    b.bind(QStringLiteral("PEO:Id"), static_cast<const std::int32_t *>(nullptr));
    EXPECT_FALSE(b.contains(QStringLiteral("PEO:Id")));
    // With the name gone the text no longer compiles, so the one-step call returns an empty text.
    EXPECT_EQ(qm::evaluate(QStringLiteral("PEO:Id"), b), QString());
}

} // namespace
