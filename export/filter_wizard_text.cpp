/*
 * Composes the operator-and-value text for each wizard option and tells which value entries an
 * option needs.
 */
#include "export/filter_wizard_text.h"

#include "export/code_page.h"

namespace qm {

QStringList filterOptionLabels()
{
    return {QStringLiteral("All Values (no filter)"), QStringLiteral("Equal To"),
            QStringLiteral("In Range"),               QStringLiteral("In Date Range"),
            QStringLiteral("Greater"),                QStringLiteral("Greate or equal"),
            QStringLiteral("Less"),                   QStringLiteral("Less or Equal")};
}

bool showsFirstValue(FilterOption option) { return option != FilterOption::AllValues; }

bool showsSecondValue(FilterOption option)
{
    return option == FilterOption::InRange || option == FilterOption::InDateRange;
}

QString filterText(FilterOption option, const QString &value1, const QString &value2,
                   const QString &field, const QString &picture)
{
    // Blanks are cut at the end only; leading ones stay in the text.
    const QString v1 = withoutTrailingBlanks(value1);
    const QString v2 = withoutTrailingBlanks(value2);
    const QString f = withoutTrailingBlanks(field);
    const QString p = withoutTrailingBlanks(picture);
    QString text;
    switch (option) {
    // The text stays empty, which stands for no filter.
    case FilterOption::AllValues: break;
    case FilterOption::EqualTo: text = " = " + v1; break;
    // With values 10 and 20 and the label F this gives " >= 10 AND F <= 20".
    case FilterOption::InRange: text = " >= " + v1 + " AND " + f + " <= " + v2; break;
    case FilterOption::InDateRange:
        // The values are quoted and the picture is not: D1, D2, label F and picture P give " >=
        // DEFORMAT('D1',P) AND F <= DEFORMAT('D2',P)".
        text = " >= DEFORMAT('" + v1 + "'," + p + ")" + " AND " + f + " <= " + "DEFORMAT('" + v2 + "'," + p + ")";
        break;
    case FilterOption::Greater: text = " > " + v1; break;
    case FilterOption::GreaterEqual: text = " >= " + v1; break;
    case FilterOption::Less: text = " < " + v1; break;
    case FilterOption::LessEqual: text = " <= " + v1; break;
    }
    // The limit applies to the finished text, operators and repeated label included.
    return text.left(FilterWizardWidth::Result);
}

} // namespace qm
