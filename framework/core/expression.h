#pragma once
// A small expression interpreter over bound names, used for record filters.
// It evaluates nothing but these expressions: no file, shell or SQL access.
//
// What it reads, loosest binding first:
//   a OR b,  a AND b,  NOT a,
//   comparisons  =  <>  <  >  <=  >=  (one per operand pair; chain with AND),
//   a & b (texts joined),  + -,  * /,  unary - and +,
//   numbers (3, 2.5), texts in single quotes ('O''Hara' holds a quote),
//   pictures written bare (@D6, @S10) or quoted, bound names, brackets, and
//   DEFORMAT(text, picture), UPPER(text), LOWER(text), CLIP(text),
//   INSTRING(sub, text). Keywords, functions and names ignore letter case.
// Two numbers or numeric texts compare as numbers, anything else as texts
// (letter case counts, trailing blanks do not). A text that is not a number
// counts as 0 in arithmetic; a division by zero gives 0. DEFORMAT of a text
// that does not fit its picture gives an empty text; with both arguments
// written out, that is a compile error instead. Texts over 8192 characters
// and deeper nesting than 64 levels are refused.
//
//   Bindings b;  b.bind("PEO:Id", &record.id);
//   QString why; int at = 0;
//   Expression e = Expression::compile("PEO:Id >= 3 AND PEO:Id <= 10", b, &why, &at);
//   if (e.isValid() && e.isTrue()) ...

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace qm {

// Names bound to program variables. Names are matched ignoring letter case;
// binding a name again replaces its variable, binding it to null unbinds it.
// The variables must outlive every expression compiled against the bindings.
class Bindings {
public:
    Bindings();
    ~Bindings();
    Bindings(const Bindings &) = delete;
    Bindings &operator=(const Bindings &) = delete;

    void bind(const QString &name, const std::int32_t *value);
    void bind(const QString &name, const QString *value);
    bool contains(const QString &name) const;

    struct Impl;
    Impl &impl() const { return *m_impl; }
private:
    std::unique_ptr<Impl> m_impl;
};

class Expression {
public:
    Expression();
    ~Expression();
    Expression(Expression &&) noexcept;
    Expression &operator=(Expression &&) noexcept;

    // Parses once. On failure the expression is invalid, `why` says what is
    // wrong and `position` (0-based, in characters) where.
    static Expression compile(const QString &text, const Bindings &bindings,
                              QString *why = nullptr, int *position = nullptr);

    bool isValid() const;
    // The bound names the expression reads, upper-cased, each once, in the
    // order they first appear; none for an invalid expression.
    QStringList usedNames() const;

    // The result as a text: "1" for a true condition, "0" for a false one,
    // the value otherwise; an empty text for an invalid expression.
    QString evaluate() const;
    // True when the result is a true condition (or a non-zero number / non-blank text).
    bool isTrue() const;

    struct Impl;
private:
    std::unique_ptr<Impl> m_impl;
};

// One-shot evaluation: compile and evaluate; an empty text when the text
// cannot be parsed.
QString evaluate(const QString &text, const Bindings &bindings,
                 QString *why = nullptr, int *position = nullptr);

} // namespace qm
