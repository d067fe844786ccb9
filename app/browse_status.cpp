/*
 * Turns the narrowing state into a short status text and a full one that spells out each query
 * term, both built from the argument alone.
 */
#include "app/browse_status.h"

#include <QStringList>

namespace qm {

namespace {
QString operatorText(BrowseCondition::Op op)
{
    for (const QbeOperator &o : qbeOperators())
        if (o.op == op)
            return QString::fromLatin1(o.text);
    // An operator missing from the table leaves a gap between field and value.
    return QString();
}

QString queryText(const QbeQuery &query)
{
    QStringList terms;
    // One arg() call fills all three places in a single pass, so a "%1" inside a value stays as
    // typed.
    for (const QbeTerm &t : query.terms)
        terms << QStringLiteral("%1 %2 \"%3\"").arg(t.field, operatorText(t.op), t.value);
    return terms.join(QStringLiteral(" and "));
}
} // namespace

QString narrowingSummary(const BrowseNarrowing &n)
{
    if (!n.isNarrowed())
        return QString();
    // Outranks the parts below; the reasons then appear only in the details.
    if (n.listEmpty)
        return QStringLiteral("no matching people");
    QStringList parts;
    if (!n.locatorText.isEmpty())
        parts << QStringLiteral("Name has \"%1\"").arg(n.locatorText);
    if (!n.query.isEmpty())
        parts << QStringLiteral("Query");
    return parts.join(QStringLiteral(", "));
}

QString narrowingDetails(const BrowseNarrowing &n)
{
    QStringList parts;
    if (!n.locatorText.isEmpty())
        parts << QStringLiteral("Last name contains \"%1\"").arg(n.locatorText);
    if (!n.query.isEmpty())
        parts << QStringLiteral("query: ") + queryText(n.query);
    QString text = parts.join(QStringLiteral("; "));
    // Without isNarrowed(), an empty file would show this prefix with nothing after it.
    if (n.listEmpty && n.isNarrowed())
        text = QStringLiteral("no matching people: ") + text;
    return text;
}

} // namespace qm
