/*
 * Appends the fixed words to the number, without clamping it.
 */
#include "framework/ui/report/report_process.h"

namespace qm {

QString ReportProcess::percentText(int percent)
{
    return QString::number(percent) + QStringLiteral("% Complete");
}

} // namespace qm
