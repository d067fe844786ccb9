#pragma once
// The filter locator of a browse: the typed text narrows the list to the rows
// whose key field contains it, ignoring letter case. The text is only ever a
// value compared with the field, never part of an expression.

#include <QString>

class QKeyEvent;

namespace qm {

class FilterLocator {
public:
    // Takes one key: Backspace removes the last character, a space or a
    // printable character is appended. True when the typed text changed.
    bool take(const QKeyEvent &event);
    bool backspace();
    bool append(QChar c);

    // The typed text, upper-cased; empty means no filter.
    QString text() const { return m_text.toUpper(); }
    bool isActive() const { return !m_text.isEmpty(); }
    // Forgets the typed text (a change of sort order).
    void reset() { m_text.clear(); }

private:
    QString m_text;
};

} // namespace qm
