#pragma once
// The step locator of a browse: each typed character steps the highlight to
// the next row whose key begins with it, or positions on the first row whose
// key is not less than the character. It has no entry field of its own and
// ignores letter case.

#include <QString>
#include <QVariant>

namespace qm {

class StepLocator {
public:
    // What the locator works on: the browse's list.
    class Target {
    public:
        virtual ~Target() = default;
        virtual bool hasRows() const = 0;
        // Moves the highlight one row down (stays on the last row).
        virtual void stepDown() = 0;
        // The highlighted row's key as text.
        virtual QString currentKeyText() const = 0;
        // Positions on the first row whose key is not less than `value`.
        virtual void locate(const QVariant &value) = 0;
    };

    // The locator value is numeric (an identifier key) or text.
    explicit StepLocator(bool numericKey = true) : m_numeric(numericKey) {}

    // Handles one typed character; false when it is not printable.
    bool take(QChar c, Target &target);
    // Forgets the last located value.
    void reset() { m_value.clear(); }
    QVariant value() const { return m_value; }

private:
    bool m_numeric;
    QVariant m_value;
};

} // namespace qm
