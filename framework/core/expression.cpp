/*
 * Turns a filter text into a tree of nodes and evaluates that tree against bound variables. The
 * text is first cut into tokens, then parsed by recursive descent with one method per binding
 * strength, and the root is kept so that it can be evaluated repeatedly. Nodes hold pointers to
 * the bound variables, so an evaluation sees their current contents, and the variables must stay
 * alive as long as the tree. Mistakes in the text travel as a thrown ParseError, which compile()
 * turns into a reason and a position.
 */
#include "framework/core/expression.h"

#include "framework/core/picture.h"
#include "framework/core/text.h"

#include <QHash>

#include <cmath>
#include <optional>
#include <vector>

namespace qm {

namespace {

// Longer texts, deeper nesting and deeper trees are refused, so that neither
// parsing nor evaluating can run out of stack, even on a small thread stack.
constexpr qsizetype kMaxLength = 8192;
// The whole expression takes the first level, so 63 brackets inside each other pass and the 64th
// is refused. A call takes two levels, one for itself and one for its argument, so 31 nested calls
// pass.
constexpr int kMaxNesting = 64;   // brackets, NOT, signs and calls inside each other
// A leaf has depth 1 and a chain leans to the left, so "1+1+..." may hold 199 operators before the
// tree would grow past 200.
constexpr int kMaxDepth = 200;    // operators in a chain count too

// ---------------------------------------------------------------- values

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// A text that holds a number (blanks around it allowed): "12", " -3.5 ".
bool numericText(const QString &t, double *out)
{
    // Works in two passes: the form is checked by hand first, then converted. That keeps out
    // spellings a plain conversion would take, such as "1e5". *out is left untouched when the form
    // is wrong.
    qsizetype b = 0, e = t.size();
    while (b < e && t.at(b) == u' ')
        ++b;
    while (e > b && t.at(e - 1) == u' ')
        --e;
    if (b == e)
        return false;
    qsizetype i = b;
    if (t.at(i) == u'-' || t.at(i) == u'+')
        ++i;
    qsizetype digits = 0, dots = 0;
    for (qsizetype k = i; k < e; ++k) {
        const QChar c = t.at(k);
        if (isAsciiDigit(c))
            ++digits;
        else if (c == u'.')
            ++dots;
        else
            return false;
    }
    // Refuses a lone sign or dot (no digits) and "1.2.3" (two dots); a sign further in, as in
    // "1-2", has already failed in the loop.
    if (digits == 0 || dots > 1)
        return false;
    bool ok = false;
    *out = QStringView(t).mid(b, e - b).toDouble(&ok);
    return ok && std::isfinite(*out);
}

QString numberText(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// The result is a view that owns no characters, so the string passed in must outlive it.
QStringView clipped(const QString &t) { return withoutTrailingBlanks(QStringView(t)); }

// A number or a text, told apart by isNumber; the field that does not apply keeps its default.
// Conversions happen when a value is read, so a text such as '007' keeps its spelling until a
// number is needed.
struct Value {
    bool isNumber = true;
    double number = 0;
    QString text;

    static Value num(double v) { return Value{true, v, {}}; }
    static Value str(QString t) { return Value{false, 0, std::move(t)}; }

    QString asText() const { return isNumber ? numberText(number) : text; }
    double asNumber() const
    {
        double v = 0;
        if (isNumber)
            return number;
        // The return value decides, not v: digits that overflow a double have already been written
        // to v when numericText refuses them.
        return numericText(text, &v) ? v : 0;
    }
    // A numeric text is judged by its number, so '0' and ' 0.0 ' are false. Any other text is true
    // unless blank, so 'abc' is true although it counts as 0 in arithmetic.
    bool truth() const
    {
        if (isNumber)
            return number != 0;
        double v = 0;
        if (numericText(text, &v))
            return v != 0;
        return !clipped(text).isEmpty();
    }
};

// ---------------------------------------------------------------- nodes

enum class Type { Number, Text, Any };

// A new node type must supply eval(); num() and truth() are shortcuts that avoid building a Value
// and have to agree with it. Since their defaults call eval(), an eval() written in terms of num()
// or truth() needs that method overridden too, or the two call each other without end.
struct Node {
    explicit Node(Type t) : type(t) {}
    virtual ~Node() = default;
    virtual Value eval() const = 0;
    virtual double num() const { return eval().asNumber(); }
    virtual bool truth() const { return eval().truth(); }
    virtual bool isConstant() const { return false; }
    // Number is a promise that eval() gives a number, and Compare relies on it to skip text
    // handling. Any means that the kind is known only after evaluating.
    Type type;
    int depth = 1;
};
using NodePtr = std::unique_ptr<Node>;

// A condition's value is 1 when it holds and 0 when it does not.
struct Condition : Node {
    Condition() : Node(Type::Number) {}
    // Both forms derive from truth(), so a condition has just that one method to write. It must
    // override it: the inherited truth() would come back here through eval().
    Value eval() const final { return Value::num(truth() ? 1 : 0); }
    double num() const final { return truth() ? 1 : 0; }
};

// The one node type that reports itself as constant, which lets Compare and DEFORMAT read it while
// compiling. "-5" is a Negate over a constant, so it does not count as one.
struct Constant final : Node {
    explicit Constant(Value v) : Node(v.isNumber ? Type::Number : Type::Text), value(std::move(v)) {}
    Value eval() const override { return value; }
    double num() const override { return value.asNumber(); }
    bool isConstant() const override { return true; }
    Value value;
};

// Reads through the pointer at evaluation time, so one compiled expression can serve many records
// loaded into the same variable. The pointer is not owned.
struct IntVariable final : Node {
    explicit IntVariable(const std::int32_t *p) : Node(Type::Number), ptr(p) {}
    Value eval() const override { return Value::num(*ptr); }
    double num() const override { return *ptr; }
    bool truth() const override { return *ptr != 0; }
    const std::int32_t *ptr;
};

struct TextVariable final : Node {
    explicit TextVariable(const QString *p) : Node(Type::Text), ptr(p) {}
    Value eval() const override { return Value::str(*ptr); }
    const QString *ptr;
};

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// Derives all six operators from == and <, so these are the two that T must offer.
template <typename T>
bool compareWith(CmpOp op, const T &a, const T &b)
{
    switch (op) {
    case CmpOp::Eq: return a == b;
    case CmpOp::Ne: return !(a == b);
    case CmpOp::Lt: return a < b;
    case CmpOp::Gt: return b < a;
    case CmpOp::Le: return !(b < a);
    case CmpOp::Ge: return !(a < b);
    }
    return false;
}

// One side of a comparison, read as the comparison needs it.
struct Operand {
    bool isNumber = false;
    double number = 0;
    QString text;

    // number has meaning only when isNumber is set. A numeric text such as '12' is marked as a
    // number here, which is how it can compare equal to 12.0.
    static Operand of(Value v)
    {
        Operand o;
        if (v.isNumber) {
            o.isNumber = true;
            o.number = v.number;
        } else {
            o.isNumber = numericText(v.text, &o.number);
        }
        // The text is kept even for a number, because the other side may turn out not to be
        // numeric and then both are compared as texts.
        o.text = v.asText();
        return o;
    }
};

bool compareOperands(CmpOp op, const Operand &a, const Operand &b)
{
    // '010' equals '10' because both are numeric; against '10a' the same '010' is compared
    // character by character.
    if (a.isNumber && b.isNumber)
        return compareWith(op, a.number, b.number);
    // Fixed-width fields are blank-padded: trailing blanks do not count.
    const int c = clipped(a.text).compare(clipped(b.text));
    // c is negative, zero or positive, so applying the operator to c and 0 gives the answer: for
    // 'abc' < 'abd', c is negative and c < 0 holds.
    return compareWith(op, c, 0);
}

struct Compare final : Condition {
    Compare(CmpOp o, NodePtr l, NodePtr r) : op(o), left(std::move(l)), right(std::move(r))
    {
        // A constant side is read once, not once per record.
        if (left->isConstant())
            leftConstant = Operand::of(left->eval());
        if (right->isConstant())
            rightConstant = Operand::of(right->eval());
        // True when both sides are certain to be numbers whatever the record holds, as in PEO:Id
        // >= '3'. A text variable gives no such certainty, so its comparison is decided anew at
        // each evaluation.
        numeric = (left->type == Type::Number || (leftConstant && leftConstant->isNumber)) &&
                  (right->type == Type::Number || (rightConstant && rightConstant->isNumber));
    }
    bool truth() const override
    {
        if (numeric) {
            // Reading number without looking at isNumber is right here, since numeric is set only
            // if a constant side was found to be a number.
            const double a = leftConstant ? leftConstant->number : left->num();
            const double b = rightConstant ? rightConstant->number : right->num();
            return compareWith(op, a, b);
        }
        const Operand a = leftConstant ? *leftConstant : Operand::of(left->eval());
        const Operand b = rightConstant ? *rightConstant : Operand::of(right->eval());
        return compareOperands(op, a, b);
    }
    CmpOp op;
    NodePtr left, right;
    std::optional<Operand> leftConstant, rightConstant;
    bool numeric = false;
};

struct And final : Condition {
    And(NodePtr l, NodePtr r) : left(std::move(l)), right(std::move(r)) {}
    // The right side is skipped when the left is false. Evaluating changes nothing in the tree or
    // the variables, so this affects time, not the result.
    bool truth() const override { return left->truth() && right->truth(); }
    NodePtr left, right;
};

struct Or final : Condition {
    Or(NodePtr l, NodePtr r) : left(std::move(l)), right(std::move(r)) {}
    bool truth() const override { return left->truth() || right->truth(); }
    NodePtr left, right;
};

struct Not final : Condition {
    explicit Not(NodePtr o) : operand(std::move(o)) {}
    bool truth() const override { return !operand->truth(); }
    NodePtr operand;
};

struct Arithmetic final : Node {
    Arithmetic(QChar o, NodePtr l, NodePtr r) : Node(Type::Number), op(o), left(std::move(l)), right(std::move(r)) {}
    double num() const override
    {
        // Both sides are read as numbers, so '3' + 2 gives 5 and 'abc' + 2 gives 2.
        const double a = left->num(), b = right->num();
        switch (op.unicode()) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        default: return b == 0 ? 0 : a / b;   // division by zero gives 0
        }
    }
    Value eval() const override { return Value::num(num()); }
    QChar op;
    NodePtr left, right;
};

struct Negate final : Node {
    explicit Negate(NodePtr o) : Node(Type::Number), operand(std::move(o)) {}
    double num() const override { return -operand->num(); }
    Value eval() const override { return Value::num(num()); }
    NodePtr operand;
};

struct Concat final : Node {
    Concat(NodePtr l, NodePtr r) : Node(Type::Text), left(std::move(l)), right(std::move(r)) {}
    // Numbers are joined in their printed form, so 1 & 2 gives "12", which arithmetic can read as
    // a number again. Trailing blanks of the left side stay in the middle unless CLIP removes
    // them.
    Value eval() const override { return Value::str(left->eval().asText() + right->eval().asText()); }
    NodePtr left, right;
};

enum class Fn { Upper, Lower, Clip, InString, Deformat };

// eval() indexes args without checking; Parser::call() guarantees the count by comparing it with
// its table before it builds the node.
struct Function final : Node {
    Function(Fn f, std::vector<NodePtr> a, Type t) : Node(t), fn(f), args(std::move(a)) {}
    Value eval() const override
    {
        switch (fn) {
        case Fn::Upper: return Value::str(args[0]->eval().asText().toUpper());
        case Fn::Lower: return Value::str(args[0]->eval().asText().toLower());
        // The view points into a temporary that lives until the end of this statement, so
        // toString() has to copy it here.
        case Fn::Clip: return Value::str(clipped(args[0]->eval().asText()).toString());
        case Fn::InString: {
            const QString sub = args[0]->eval().asText(), text = args[1]->eval().asText();
            // Positions count from 1: 'b' in 'abc' gives 2, and a miss gives -1 + 1 = 0. An empty
            // search text is handled apart because indexOf would find it at once and yield 1.
            return Value::num(sub.isEmpty() ? 0 : double(text.indexOf(sub) + 1));
        }
        case Fn::Deformat: {
            // A picture that is not constant is built again from its text at each evaluation.
            const Picture pic = picture ? *picture : Picture(args[1]->eval().asText());
            return deformat(pic, args[0]->eval().asText());
        }
        }
        return {};
    }
    // Shared by eval() and the parser's folding of constant arguments, so both give the same value
    // for the same input.
    static Value deformat(const Picture &pic, const QString &text)
    {
        const std::optional<QVariant> v = pic.deformat(text);
        if (!v)
            return Value::str({});   // a text that does not fit the picture reads as nothing
        if (v->typeId() == QMetaType::QString)
            return Value::str(v->toString());
        return Value::num(v->toDouble());
    }
    Fn fn;
    std::vector<NodePtr> args;
    std::optional<Picture> picture;   // read once when the picture is a constant
};

// ---------------------------------------------------------------- lexer

enum class Tok { End, Number, Text, Picture, Name, Op, LParen, RParen, Comma };

struct Token {
    Tok kind = Tok::End;
    QString text;      // name, operator, picture, or the text of a quoted literal
    double number = 0;
    // Position of the token's first character, passed on in error reports. For the End token it is
    // the length of the text.
    qsizetype at = 0;
};

// Thrown by the lexer and the parser and caught in Expression::compile(), where at becomes the
// position given to the caller.
struct ParseError {
    QString why;
    qsizetype at;
};

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
// The colon lets prefixed names such as PEO:Id form one token; it cannot start a name.
bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u':'; }

// Cuts the whole text before any parsing, so a bad character near the end is reported ahead of a
// grammar mistake near the start. Signs become operators of their own: "1-2" yields three tokens.
std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.at = i;
        // A dot starts a number only if a digit follows, so ".5" is read and a lone "." falls
        // through to the unexpected character error.
        if (isAsciiDigit(c) || (c == u'.' && i + 1 < n && isAsciiDigit(s.at(i + 1)))) {
            qsizetype j = i;
            while (j < n && isAsciiDigit(s.at(j)))
                ++j;
            if (j < n && s.at(j) == u'.') {
                ++j;
                while (j < n && isAsciiDigit(s.at(j)))
                    ++j;
            }
            // Without this, "12abc" would split into a number and a name, and the message would
            // point at a less helpful place.
            if (j < n && isNamePart(s.at(j)))
                throw ParseError{QStringLiteral("a number cannot run into a name"), j};
            t.kind = Tok::Number;
            t.text = s.mid(i, j - i);
            bool ok = false;
            t.number = QStringView(s).mid(i, j - i).toDouble(&ok);
            if (!ok || !std::isfinite(t.number))
                throw ParseError{QStringLiteral("the number is out of range"), i};
            i = j;
        } else if (c == u'\'') {
            QString text;
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n)
                    throw ParseError{QStringLiteral("the quoted text has no closing quote"), i};
                if (s.at(j) == u'\'') {
                    // A doubled quote adds one quote and the text goes on; a single one ends it.
                    // So 'O''Hara' becomes O'Hara, '' is an empty text, and '''' holds one quote.
                    if (j + 1 < n && s.at(j + 1) == u'\'') {
                        text += u'\'';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                text += s.at(j++);
            }
            t.kind = Tok::Text;
            t.text = text;
            i = j;
        } else if (c == u'@') {
            qsizetype j = i + 1;
            // Operator characters do not end a bare picture, so a blank is needed before an
            // operator that follows it. A picture that itself contains a blank, comma or bracket
            // has to be quoted.
            while (j < n && !s.at(j).isSpace() && s.at(j) != u',' && s.at(j) != u')' && s.at(j) != u'(')
                ++j;
            t.kind = Tok::Picture;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (isNameStart(c)) {
            qsizetype j = i;
            while (j < n && isNamePart(s.at(j)))
                ++j;
            t.kind = Tok::Name;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'(' || c == u')' || c == u',') {
            t.kind = c == u'(' ? Tok::LParen : c == u')' ? Tok::RParen : Tok::Comma;
            t.text = c;
            ++i;
        } else if (c == u'<' || c == u'>') {
            t.kind = Tok::Op;
            t.text = c;
            // Takes "<=", ">=" and "<>" as whole tokens, so the parser can test for "<" without
            // mistaking the start of a longer operator for it. "< =" with a blank stays two
            // tokens.
            if (i + 1 < n && (s.at(i + 1) == u'=' || (c == u'<' && s.at(i + 1) == u'>')))
                t.text += s.at(++i);
            ++i;
        } else if (QStringLiteral("=+-*/&").contains(c)) {
            t.kind = Tok::Op;
            t.text = c;
            ++i;
        } else {
            throw ParseError{QStringLiteral("unexpected character \"%1\"").arg(c), i};
        }
        out.push_back(std::move(t));
    }
    // The closing End token lets peek() go without a bounds check: the parser calls take() only on
    // tokens of another kind, so its position cannot pass this one.
    Token end;
    end.at = n;
    out.push_back(end);
    return out;
}

// ---------------------------------------------------------------- parser

struct Variable {
    const std::int32_t *number = nullptr;
    const QString *text = nullptr;
};

} // namespace

struct Bindings::Impl {
    QHash<QString, Variable> names;   // upper-case names
};

namespace {

// Each grammar method returns the subtree it has read and leaves m_pos on the first token it could
// not use, so its caller can look for its own operator there. A parser serves one parse.
class Parser {
public:
    Parser(std::vector<Token> tokens, const Bindings::Impl &b) : m_t(std::move(tokens)), m_b(b) {}
    // The bound names read so far, upper-cased, each once.
    const QStringList &usedNames() const { return m_used; }

    NodePtr parse()
    {
        NodePtr e = orExpr();
        // Catches what the grammar could not use, such as the second number in "1 2" or a surplus
        // closing bracket.
        if (peek().kind != Tok::End)
            throw ParseError{QStringLiteral("unexpected \"%1\"").arg(peek().text), peek().at};
        return e;
    }

private:
    const Token &peek() const { return m_t[m_pos]; }
    // The reference stays good while parsing goes on, because m_t is not changed after
    // construction. additive() and its like depend on that when they use the operator after
    // reading the right side.
    const Token &take() { return m_t[m_pos++]; }
    bool keyword(const char *word) const
    {
        return peek().kind == Tok::Name && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool op(const char *o) const { return peek().kind == Tok::Op && peek().text == QLatin1String(o); }

    // Every node is built here, so that the depth limit covers long chains
    // ("1+1+1+...") as well as nesting.
    template <typename T, typename... A>
    NodePtr make(std::initializer_list<const Node *> kids, qsizetype at, A &&...args)
    {
        // The depths are read while the callers still own the children; std::move in the calls is
        // just a cast, and ownership passes when the node is constructed.
        int depth = 0;
        for (const Node *k : kids)
            depth = std::max(depth, k->depth);
        return makeAbove<T>(depth, at, std::forward<A>(args)...);
    }

    // A node over children whose deepest is childDepth deep.
    template <typename T, typename... A>
    std::unique_ptr<T> makeAbove(int childDepth, qsizetype at, A &&...args)
    {
        // Tested before the node is built, so children not yet handed over are freed by their
        // owners when this throws. Leaves are made directly elsewhere and keep depth 1.
        if (childDepth + 1 > kMaxDepth)
            throw ParseError{QStringLiteral("the expression is nested too deeply"), at};
        auto node = std::make_unique<T>(std::forward<A>(args)...);
        node->depth = childDepth + 1;
        return node;
    }

    // Each successful return must be matched by --m_nesting in the caller. After a throw the count
    // is left as it is, since the parser is then given up.
    void enter(qsizetype at)
    {
        if (++m_nesting > kMaxNesting)
            throw ParseError{QStringLiteral("the expression is nested too deeply"), at};
    }

    // Entry point for the whole text, for a bracket and for each call argument, which is why the
    // nesting is counted here. The loop groups from the left: a OR b OR c becomes (a OR b) OR c.
    NodePtr orExpr()
    {
        enter(peek().at);
        NodePtr l = andExpr();
        while (keyword("OR")) {
            const qsizetype at = take().at;
            NodePtr r = andExpr();
            l = make<Or>({l.get(), r.get()}, at, std::move(l), std::move(r));
        }
        --m_nesting;
        return l;
    }

    NodePtr andExpr()
    {
        NodePtr l = notExpr();
        while (keyword("AND")) {
            const qsizetype at = take().at;
            NodePtr r = notExpr();
            l = make<And>({l.get(), r.get()}, at, std::move(l), std::move(r));
        }
        return l;
    }

    // NOT binds looser than a comparison, so NOT a = b means NOT (a = b). It calls itself to allow
    // NOT NOT a, and counts the nesting because that recursion does not pass through orExpr().
    NodePtr notExpr()
    {
        if (keyword("NOT")) {
            const qsizetype at = take().at;
            enter(at);
            NodePtr o = notExpr();
            --m_nesting;
            return make<Not>({o.get()}, at, std::move(o));
        }
        return comparison();
    }

    NodePtr comparison()
    {
        NodePtr l = concat();
        static const std::pair<const char *, CmpOp> ops[] = {
            {"=", CmpOp::Eq}, {"<>", CmpOp::Ne}, {"<", CmpOp::Lt},
            {">", CmpOp::Gt}, {"<=", CmpOp::Le}, {">=", CmpOp::Ge}};
        for (const auto &[text, cmp] : ops) {
            if (op(text)) {
                const qsizetype at = take().at;
                NodePtr r = concat();
                // Chained, 1 < a < 5 would compare the 0 or 1 from the first half with 5, so it is
                // refused. Brackets still allow it when that is wanted.
                for (const auto &[again, unused] : ops) {
                    if (op(again))
                        throw ParseError{QStringLiteral("comparisons cannot be chained; use AND"), peek().at};
                }
                return make<Compare>({l.get(), r.get()}, at, cmp, std::move(l), std::move(r));
            }
        }
        return l;
    }

    // Joining binds looser than arithmetic: 'A' & 1 + 2 gives "A3".
    NodePtr concat()
    {
        NodePtr l = additive();
        while (op("&")) {
            const qsizetype at = take().at;
            NodePtr r = additive();
            l = make<Concat>({l.get(), r.get()}, at, std::move(l), std::move(r));
        }
        return l;
    }

    NodePtr additive()
    {
        NodePtr l = multiplicative();
        while (op("+") || op("-")) {
            const Token &t = take();
            NodePtr r = multiplicative();
            // Grouping from the left matters for minus: 10 - 3 - 2 is (10 - 3) - 2 = 5.
            l = make<Arithmetic>({l.get(), r.get()}, t.at, t.text.at(0), std::move(l), std::move(r));
        }
        return l;
    }

    NodePtr multiplicative()
    {
        NodePtr l = unary();
        while (op("*") || op("/")) {
            const Token &t = take();
            NodePtr r = unary();
            l = make<Arithmetic>({l.get(), r.get()}, t.at, t.text.at(0), std::move(l), std::move(r));
        }
        return l;
    }

    // A sign binds tighter than * and /, so -2 * 3 is (-2) * 3.
    NodePtr unary()
    {
        if (op("-") || op("+")) {
            const Token &t = take();
            enter(t.at);
            NodePtr o = unary();
            --m_nesting;
            // A plus returns its operand as it is, so +'abc' stays a text, whereas a minus turns
            // its operand into a number.
            if (t.text == u'+')
                return o;
            return make<Negate>({o.get()}, t.at, std::move(o));
        }
        return primary();
    }

    NodePtr primary()
    {
        const Token &t = peek();
        switch (t.kind) {
        case Tok::Number: take(); return std::make_unique<Constant>(Value::num(t.number));
        case Tok::Text:
        case Tok::Picture: take(); return std::make_unique<Constant>(Value::str(t.text));
        case Tok::LParen: {
            take();
            NodePtr e = orExpr();
            expect(Tok::RParen, "\")\"");
            // No node is made for the brackets, so a bracketed constant still counts as a
            // constant.
            return e;
        }
        case Tok::Name: return nameOrCall();
        case Tok::End: throw ParseError{QStringLiteral("an operand is missing at the end"), t.at};
        default: throw ParseError{QStringLiteral("an operand is missing before \"%1\"").arg(t.text), t.at};
        }
    }

    void expect(Tok kind, const char *what)
    {
        if (peek().kind != kind) {
            const QString found = peek().kind == Tok::End ? QStringLiteral("the end") : QLatin1Char('"') + peek().text + QLatin1Char('"');
            throw ParseError{QStringLiteral("%1 expected instead of %2").arg(QLatin1String(what), found), peek().at};
        }
        take();
    }

    NodePtr nameOrCall()
    {
        const Token t = take();
        const QString upper = t.text.toUpper();
        // Reached when a keyword stands where an operand is due, as in "a = NOT b". It also means
        // that a variable bound under one of these three names cannot be read.
        if (upper == QLatin1String("AND") || upper == QLatin1String("OR") || upper == QLatin1String("NOT"))
            throw ParseError{QStringLiteral("an operand is missing before \"%1\"").arg(t.text), t.at};
        // The bracket decides before the bindings are asked, so a variable named UPPER can be read
        // as long as no "(" follows it.
        if (peek().kind == Tok::LParen)
            return call(t, upper);
        const auto it = m_b.names.constFind(upper);
        if (it == m_b.names.constEnd())
            throw ParseError{QStringLiteral("unknown name \"%1\" (a text needs single quotes)").arg(t.text), t.at};
        if (!m_used.contains(upper))
            m_used.append(upper);
        if (it->number)
            return std::make_unique<IntVariable>(it->number);
        return std::make_unique<TextVariable>(it->text);
    }

    NodePtr call(const Token &name, const QString &upper)
    {
        struct Known { const char *name; Fn fn; int args; Type type; };
        static const Known known[] = {
            {"UPPER", Fn::Upper, 1, Type::Text},       {"LOWER", Fn::Lower, 1, Type::Text},
            {"CLIP", Fn::Clip, 1, Type::Text},         {"INSTRING", Fn::InString, 2, Type::Number},
            {"DEFORMAT", Fn::Deformat, 2, Type::Any},
        };
        const Known *fn = nullptr;
        for (const Known &k : known) {
            if (upper == QLatin1String(k.name))
                fn = &k;
        }
        if (!fn)
            throw ParseError{QStringLiteral("unknown function \"%1\"").arg(name.text), name.at};
        take();   // "("
        // Counts the call itself; the arguments add their own level in orExpr().
        enter(name.at);
        std::vector<NodePtr> args;
        int depth = 0;
        // An empty list goes on to the count check, so UPPER() is reported as having the wrong
        // number of arguments.
        if (peek().kind != Tok::RParen) {
            for (;;) {
                args.push_back(orExpr());
                // Collected during parsing because args is moved into the node afterwards.
                depth = std::max(depth, args.back()->depth);
                if (peek().kind != Tok::Comma)
                    break;
                take();
            }
        }
        expect(Tok::RParen, "\")\"");
        --m_nesting;
        if (int(args.size()) != fn->args)
            throw ParseError{QStringLiteral("%1 takes %2 argument(s)").arg(QLatin1String(fn->name)).arg(fn->args), name.at};
        auto node = makeAbove<Function>(depth, name.at, fn->fn, std::move(args), fn->type);
        if (fn->fn == Fn::Deformat)
            return deformat(std::move(node), name.at);
        return node;
    }

    // A constant picture is read once here; constant arguments are read
    // back at once, so that a date that does not fit its picture is
    // reported instead of silently matching nothing.
    NodePtr deformat(std::unique_ptr<Function> node, qsizetype at)
    {
        // With a picture known only at evaluation time nothing can be checked yet; eval() then
        // builds it.
        if (!node->args[1]->isConstant())
            return node;
        const Picture pic(node->args[1]->eval().asText());
        if (!pic.isValid())
            throw ParseError{QStringLiteral("DEFORMAT: %1").arg(pic.error()), at};
        if (node->args[0]->isConstant()) {
            const QString text = node->args[0]->eval().asText();
            if (!pic.deformat(text))
                throw ParseError{QStringLiteral("DEFORMAT: \"%1\" does not fit the picture %2").arg(text, pic.text()), at};
            // The call is replaced by its result, so a comparison with a written-out date reads
            // that value once and can compare it as a number if the picture yields one.
            return std::make_unique<Constant>(Function::deformat(pic, text));
        }
        node->picture = pic;
        return node;
    }

    std::vector<Token> m_t;
    const Bindings::Impl &m_b;
    QStringList m_used;
    size_t m_pos = 0;
    int m_nesting = 0;
};

} // namespace

// ---------------------------------------------------------------- public

Bindings::Bindings() : m_impl(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares. The same holds for Expression.
Bindings::~Bindings() = default;

// Binding a name to no variable unbinds it.
void Bindings::bind(const QString &name, const std::int32_t *value)
{
    if (value)
        m_impl->names.insert(name.toUpper(), Variable{value, nullptr});
    else
        m_impl->names.remove(name.toUpper());
}

// Both overloads share one map, so binding a text replaces a number bound under the same name, and
// a null pointer of either type removes the name whatever its kind.
void Bindings::bind(const QString &name, const QString *value)
{
    if (value)
        m_impl->names.insert(name.toUpper(), Variable{nullptr, value});
    else
        m_impl->names.remove(name.toUpper());
}

bool Bindings::contains(const QString &name) const
{
    return m_impl->names.contains(name.toUpper());
}

struct Expression::Impl {
    NodePtr root;
    QStringList used;
};

Expression::Expression() = default;
Expression::~Expression() = default;
// A moved-from expression has no Impl left and so reports itself as invalid.
Expression::Expression(Expression &&) noexcept = default;
Expression &Expression::operator=(Expression &&) noexcept = default;

// The tree takes over the variable pointers, not the Bindings, so later changes to the bindings do
// not affect an expression already compiled.
Expression Expression::compile(const QString &text, const Bindings &bindings, QString *why, int *position)
{
    Expression e;
    QString reason;
    qsizetype at = 0;
    try {
        // Checked before tokenizing, so an overlong text costs no work; the position then points
        // just past the allowed length.
        if (text.size() > kMaxLength) {
            reason = QStringLiteral("the expression is longer than %1 characters").arg(kMaxLength);
            at = kMaxLength;
        } else {
            Parser parser(tokenize(text), bindings.impl());
            e.m_impl = std::make_unique<Impl>();
            e.m_impl->root = parser.parse();
            e.m_impl->used = parser.usedNames();
        }
    } catch (const ParseError &error) {
        // m_impl was created before parsing, so after a failure it has to be dropped together with
        // any partial result.
        e.m_impl.reset();
        reason = error.why;
        at = error.at;
    }
    if (e.isValid()) {
        reason.clear();
        at = 0;
    }
    // Written on success too, as an empty reason and position 0, so values from an earlier failed
    // call do not linger.
    if (why)
        *why = reason;
    if (position)
        *position = int(at);
    return e;
}

bool Expression::isValid() const
{
    return m_impl && m_impl->root;
}

QStringList Expression::usedNames() const
{
    return isValid() ? m_impl->used : QStringList();
}

QString Expression::evaluate() const
{
    if (!isValid())
        return {};
    return m_impl->root->eval().asText();
}

// Asks the tree for its truth directly, which spares turning the result into a text as evaluate()
// does. An invalid expression is false, so callers that must tell the two apart need isValid().
bool Expression::isTrue() const
{
    return isValid() && m_impl->root->truth();
}

// Parses anew at each call; for repeated use over many records, keep a compiled Expression
// instead.
QString evaluate(const QString &text, const Bindings &bindings, QString *why, int *position)
{
    return Expression::compile(text, bindings, why, position).evaluate();
}

} // namespace qm
