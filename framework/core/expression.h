#pragma once
// A small expression interpreter over bound names, used for record filters.
// It evaluates nothing but these expressions: no file, shell or SQL access.
//
//   Bindings b;  b.bind("PEO:Id", &record.id);
//   QString why; int at = 0;
//   Expression e = Expression::compile("PEO:Id >= 3 AND PEO:Id <= 10", b, &why, &at);
//   if (e.isValid() && e.isTrue()) ...

#include <QString>
#include <cstdint>
#include <memory>

namespace qm {

// Names bound to program variables. Names are matched ignoring letter case.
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
