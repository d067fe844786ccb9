/*
 * Builds the band layouts of four reports and returns each one by value. The two tabular reports
 * share one path: the header band gets its own title and then the common column headings, the
 * detail band the common four columns, the footer the page number. The two-pass report reuses just
 * the column lines and the name columns, and the two-up report places its own two fields. Values
 * are handed over as closures, so no record is read while a layout is built.
 */
#include "reports/report_layouts.h"

#include "framework/core/picture.h"

namespace qm {

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);

// The lines at 1500, 3000 and 4500 cut the 6000 width into four equal columns and must match those
// in columnLines, or headings and rows no longer join up. Each text starts 50 in and is 1400 wide:
// the second runs from 1550 to 2950, 50 short of the next line.
void columnHeadings(ReportBand &header)
{
    header.box({0, 260, 6000, 280}).filled(Silver);
    header.line(1500, 260, 0, 280);
    header.line(3000, 260, 0, 280);
    header.line(4500, 260, 0, 280);
    // Transparent, so the silver box stays visible behind the letters.
    header.text({50, 310, 1400, 170}, QStringLiteral("Id")).makeTransparent();
    header.text({1550, 310, 1400, 170}, QStringLiteral("First Name")).makeTransparent();
    header.text({3050, 310, 1400, 170}, QStringLiteral("Last Name")).makeTransparent();
    header.text({4550, 310, 1400, 170}, QStringLiteral("Gender")).makeTransparent();
}

void columnLines(ReportBand &detail)
{
    detail.line(1500, 0, 0, 280);
    detail.line(3000, 0, 0, 280);
    detail.line(4500, 0, 0, 280);
}

// Names and gender in the last three columns, then the row's bottom line.
void nameColumns(ReportBand &detail, const PeopleRecord &r, const char *first, const char *last,
                 const char *gender)
{
    // The capture refers to the caller's record, not to the parameter, so the closure still works
    // after this function has returned. The control names are passed in because the two-pass
    // layout uses different ones.
    detail.field({1550, 50, 1400, 170}, QStringLiteral("@S30"), [&r] { return QVariant(r.firstName); })
        .named(QString::fromLatin1(first));
    detail.field({3050, 50, 1400, 170}, QStringLiteral("@S30"), [&r] { return QVariant(r.lastName); })
        .named(QString::fromLatin1(last));
    detail.field({4550, 50, 1400, 170}, QStringLiteral("@S1"), [&r] { return QVariant(r.gender); })
        .named(QString::fromLatin1(gender));
}

void fourColumnDetail(ReportBand &detail, const PeopleRecord &r)
{
    columnLines(detail);
    detail.field({50, 50, 1400, 170}, QStringLiteral("@S10"), [&r] { return QVariant(QString::number(r.id)); })
        .named(QStringLiteral("?PEO:ID"))
        .alignRight(1);
    nameColumns(detail, r, "?PEO:FIRSTNAME", "?PEO:LASTNAME", "?PEO:GENDER");
    detail.line(50, 280, 5900, 0);
}

// A count of the "2 Pass" rows: in four positions like "n4" (so pages up to
// 9,999 people look as they always did), with every further digit it needs.
QVariant countText(std::int32_t count)
{
    // Static, so the picture is built on the first call only. 9999 still goes through it; 10000
    // takes the plain number and keeps all five digits.
    static const Picture fourPositions(QStringLiteral("n4"));
    return count < 10000 ? fourPositions.format(count) : QString::number(count);
}

void pageFooter(ReportLayout &layout, const char *name)
{
    ReportBand &footer = layout.setFooter({1000, 9000}, 6000, 219);
    footer.pageNumber({5250, 30, 700, 135}, QStringLiteral("pPage <<<#p")).named(QString::fromLatin1(name)).fontPoints(8);
}

} // namespace

ReportLayout lastNameReport(const PeopleRecord &record)
{
    ReportLayout layout;
    layout.name = QStringLiteral("REPORT");
    // The top is the header's top plus its height (1000 + 540), and 1540 + 7460 = 9000 is where
    // pageFooter puts the footer, so these figures change together.
    layout.detailArea = {1000, 1540, 6000, 7460};
    ReportBand &header = layout.setHeader({1000, 1000}, 6000, 540);
    header.text({0, 20, 6000, 220}, QStringLiteral("Print the people File by PEO:KeyLastName")).centred().makeBold();
    columnHeadings(header);
    fourColumnDetail(layout.addDetail(6000, 280), record);
    pageFooter(layout, "?PAGECOUNT");
    return layout;
}

ReportLayout newStyleReport(const PeopleRecord &record)
{
    ReportLayout layout;
    layout.name = QStringLiteral("REPORT");
    layout.detailArea = {1000, 1540, 6000, 7458};
    ReportBand &header = layout.setHeader({1000, 1000}, 6000, 542);
    header.text({0, 21, 2292, 219}, QStringLiteral("Print the people File")).centred().makeBold();
    columnHeadings(header);
    fourColumnDetail(layout.addDetail(6000, 281), record);
    pageFooter(layout, "?PAGECOUNT");
    return layout;
}

ReportLayout twoPassReport(const PeopleRecord &record, const std::int32_t &recordsPrinted,
                           const std::int32_t &totalRecordsPrinted)
{
    ReportLayout layout;
    layout.name = QStringLiteral("REPORT1");
    layout.detailArea = {1000, 1540, 6000, 7458};
    ReportBand &detail = layout.addDetail(6000, 281);
    columnLines(detail);
    nameColumns(detail, record, "?S2", "?S3", "?S4");
    // The running number stops short of "Of", the total short of the
    // column's line; a count too wide for that room prints smaller.
    detail.field({63, 73, -1, -1}, QStringLiteral("@S10"), [&recordsPrinted] { return countText(recordsPrinted); })
        .named(QStringLiteral("?RECORDSPRINTED"))
        .makeTransparent()
        .shrinkBeyond(583 - 20 - 63);
    // The room comes from the neighbours' positions: 583 - 20 - 63 = 500 for the running number,
    // 1500 - 30 - 917 = 553 here. Moving "Of" or the column line changes these sums.
    detail.field({917, 52, -1, -1}, QStringLiteral("@S10"), [&totalRecordsPrinted] { return countText(totalRecordsPrinted); })
        .named(QStringLiteral("?TOTALRECORDSPRINTED"))
        .makeTransparent()
        .shrinkBeyond(1500 - 30 - 917);
    detail.text({583, 42, 240, 208}, QStringLiteral("Of")).named(QStringLiteral("?STRING6")).makeTransparent();
    detail.line(50, 280, 5900, 0);
    return layout;
}

ReportLayout twoUpReport(const PeopleRecord &record)
{
    ReportLayout layout;
    layout.name = QStringLiteral("REPORT2");
    layout.detailArea = {1000, 1540, 6000, 7460};
    // Half the width of the detail area, so two bands fit side by side; the last name ends at
    // 2950, inside the 3000.
    ReportBand &detail = layout.addDetail(3000, 280);
    detail.field({0, 50, 1400, 170}, QStringLiteral("@S30"), [&record] { return QVariant(record.firstName); })
        .named(QStringLiteral("?S5"));
    detail.field({1550, 50, 1400, 170}, QStringLiteral("@S30"), [&record] { return QVariant(record.lastName); })
        .named(QStringLiteral("?S6"));
    pageFooter(layout, "?PAGECOUNT1");
    return layout;
}

} // namespace qm
