#include "framework/ui/browse/step_locator.h"

namespace qm {

bool StepLocator::take(QChar c, Target &target)
{
    if (!c.isPrint() || c.isSpace())
        return false;
    if (target.hasRows()) {
        target.stepDown();
        if (target.currentKeyText().startsWith(c, Qt::CaseInsensitive))
            return true;
    }
    if (m_numeric) {
        // A character read as a number: its digit value, 0 for anything else.
        const int digit = c.digitValue();
        m_value = digit < 0 ? 0 : digit;
    } else {
        m_value = QString(c.toUpper());
    }
    target.locate(m_value);
    return true;
}

} // namespace qm
