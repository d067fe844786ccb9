// The band engine and the layouts, printed to PDF and read back.

#include "framework/ui/report/report_engine.h"
#include "reports/report_layouts.h"
#include "report_fixture.h"

#include <QtTest>

using namespace qm;
using namespace qm::test;

namespace {

// Chooses which layout builder print() calls, and is also a column in the test tables.
enum class Layout { LastName, Normal, TwoPass, TwoUp };

// What was read back from the PDF. A failed printing leaves it empty with pages at 0, which no
// expected page count here matches, so a test that checks the count stops there.
struct Printed {
    std::vector<PdfWord> words;
    int pages = 0;
};

// Prints `records` through one layout, the way the procedures do.
Printed print(ReportFolder &folder, Layout which, const std::vector<PeopleRecord> &records)
{
    // The layout is built on this record before it holds any data and reads it again for each
    // detail printed. It therefore has to stay alive, at the same place, until the last print()
    // call.
    PeopleRecord current;
    std::int32_t running = 0;
    // Two-pass rows show the total from the first row on, so it is taken from the list before the
    // run starts.
    std::int32_t total = std::int32_t(records.size());
    ReportLayout layout;
    switch (which) {
    case Layout::LastName: layout = lastNameReport(current); break;
    case Layout::Normal: layout = newStyleReport(current); break;
    case Layout::TwoPass: layout = twoPassReport(current, running, total); break;
    case Layout::TwoUp: layout = twoUpReport(current); break;
    }
    Report report;
    report.open(layout);
    for (const PeopleRecord &r : records) {
        // Filling the shared record and raising the counter must both come before print(): the
        // first row then reads "1 Of n", not "0 Of n", and shows its own person.
        current = r;
        ++running;
        report.print(layout.details.front());
    }
    report.finish();
    QPrinter &printer = folder.printer();
    if (!printPages(report.pages(), printer))
        return {};
    // Both reads take the file printPages() has just written. A folder has one such PDF path, so
    // each test makes a folder of its own.
    return {pdfWords(folder.pdfPath()), pdfPages(folder.pdfPath())};
}

// Ids and names carry the same number from 1 up, so "First3" stands for one record and can be
// searched for or counted without confusion. Zero gives an empty list.
std::vector<PeopleRecord> numbered(int count)
{
    std::vector<PeopleRecord> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({i, QStringLiteral("First%1").arg(i), QStringLiteral("Last%1").arg(i), QStringLiteral("F")});
    return out;
}

// Rows of a page: the printed first names "First<n>".
int countRows(const std::vector<PdfWord> &words, int page)
{
    // The digits are required because the heading "First Name" puts a bare "First" on the page,
    // which must not count as a row.
    static const QRegularExpression firstName(QStringLiteral("^First\\d+$"));
    return int(std::count_if(words.begin(), words.end(),
                             [&](const PdfWord &w) { return w.page == page && firstName.match(w.text).hasMatch(); }));
}

} // namespace

// QtTest keeps table values in QVariant, which needs this for addColumn and QFETCH to accept the
// type. The macro has to stand at global scope, so it comes after the unnamed namespace.
Q_DECLARE_METATYPE(Layout)

class ReportEngineTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs a slot ending in _data first, then the slot of the same name once for each row
    // it added. The two names must stay in step.
    void rowsPerPage_data();
    void rowsPerPage();
    void headerAndFooter_data();
    void headerAndFooter();
    void namesCutAtColumnEdgeAndIdRightAligned();
    void twoPassFirstColumn();
    void twoPassCountsPrintInFull_data();
    void twoPassCountsPrintInFull();
    void twoUpPlacesTwoPerRow();
    void pageNumbersCountOnEveryPage();
    void closeDiscardsPages();
    void firstPageLooksLikeTheReference_data();
    void firstPageLooksLikeTheReference();
};

// The counts sit on both sides of a page break. A page takes 26 detail lines, so 27 records leave
// one for page 2, and 53 = 26 + 26 + 1 need a third page. Two-up puts two records on a line, which
// moves its break to 52.
void ReportEngineTest::rowsPerPage_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("rowsOnLastPage");
    QTest::newRow("by last name 26") << Layout::LastName << 26 << 1 << 26;
    QTest::newRow("by last name 27") << Layout::LastName << 27 << 2 << 1;
    QTest::newRow("normal 26") << Layout::Normal << 26 << 1 << 26;
    QTest::newRow("normal 27") << Layout::Normal << 27 << 2 << 1;
    QTest::newRow("normal 53") << Layout::Normal << 53 << 3 << 1;
    QTest::newRow("2 pass 27") << Layout::TwoPass << 27 << 2 << 1;
    QTest::newRow("2-up 52") << Layout::TwoUp << 52 << 1 << 52;
    QTest::newRow("2-up 53") << Layout::TwoUp << 53 << 2 << 1;
}

void ReportEngineTest::rowsPerPage()
{
    QFETCH(Layout, layout);
    QFETCH(int, rows);
    QFETCH(int, pages);
    QFETCH(int, rowsOnLastPage);
    ReportFolder folder;
    const Printed out = print(folder, layout, numbered(rows));
    QCOMPARE(out.pages, pages);
    QCOMPARE(countRows(out.words, pages), rowsOnLastPage);
    // When there is a further page, the first must have been filled before the break: 26 lines,
    // which is 52 records in the two-up layout.
    if (pages > 1)
        QCOMPARE(countRows(out.words, 1), layout == Layout::TwoUp ? 52 : 26);
}

void ReportEngineTest::headerAndFooter_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("titleLeft");      // thousandths, page-relative
    QTest::addColumn<int>("titleWidth");
    // The title's middle is expected at left + width / 2: 1000 + 3000 = 4000 here, and 1000 + 1146
    // = 2146 for the narrower title below.
    QTest::newRow("by last name") << Layout::LastName << "Print the people File by PEO:KeyLastName" << 1000 << 6000;
    QTest::newRow("normal") << Layout::Normal << "Print the people File" << 1000 << 2292;
}

void ReportEngineTest::headerAndFooter()
{
    QFETCH(Layout, layout);
    QFETCH(QString, title);
    QFETCH(int, titleLeft);
    QFETCH(int, titleWidth);
    ReportFolder folder;
    // The id is 7 so that the page number is the sole "1" on the page; the search for "1" further
    // down depends on it.
    const Printed out = print(folder, layout, {{7, QStringLiteral("Ann"), QStringLiteral("Smith"), QStringLiteral("F")}});
    QCOMPARE(out.pages, 1);
    const QStringList lines = pdfLines(out.words, 1);
    // value() gives an empty string past the end, so a page with too few lines fails the
    // comparison instead of running out of range.
    QCOMPARE(lines.value(0), title);
    QCOMPARE(lines.value(1), QStringLiteral("Id First Name Last Name Gender"));
    QCOMPARE(lines.value(2), QStringLiteral("7 Ann Smith F"));
    QCOMPARE(lines.value(3), QStringLiteral("Page 1"));
    QCOMPARE(lines.size(), 4);

    // The title is centred in its width.
    const std::vector<PdfWord> first = findWords(out.words, QStringLiteral("Print"));
    const std::vector<PdfWord> last = findWords(out.words, title.section(QLatin1Char(' '), -1));
    // Must come before front() and back() below, which are undefined on an empty vector.
    QVERIFY(!first.empty() && !last.empty());
    const double centre = (first.front().xMin + last.back().xMax) / 2;
    QVERIFY2(std::abs(centre - points(titleLeft + titleWidth / 2)) < 1.5, qPrintable(QString::number(centre)));

    // Headings sit in their columns; the page number at the footer's place.
    const std::vector<PdfWord> gender = findWords(out.words, QStringLiteral("Gender"));
    QCOMPARE(gender.size(), size_t(1));
    QVERIFY(std::abs(gender.front().xMin - points(1000 + 4550)) < 1.0);
    const std::vector<PdfWord> page = findWords(out.words, QStringLiteral("Page"));
    QCOMPARE(page.size(), size_t(1));
    QVERIFY(std::abs(page.front().xMin - points(1000 + 5250)) < 1.0);
    QVERIFY(std::abs(page.front().yMin - points(9000 + 30)) < 3.0);
    // "Page" then the number in the fourth of four digit positions.
    const std::vector<PdfWord> one = findWords(out.words, QStringLiteral("1"));
    QCOMPARE(one.size(), size_t(1));
    QVERIFY(one.front().xMin - page.front().xMax > 6.0);
}

// Text too wide for its column is clipped at the edge, while numbers of different lengths line up
// on the right.
void ReportEngineTest::namesCutAtColumnEdgeAndIdRightAligned()
{
    ReportFolder folder;
    const QString longFirst = QStringLiteral("Maximilianwolfgangamadeus");
    const QString longLast = QStringLiteral("Wolfeschlegelsteinhausenberger");
    const Printed out = print(folder, Layout::LastName,
                              {{7, longFirst, longLast, QStringLiteral("M")},
                               {1234567, QStringLiteral("Bo"), QStringLiteral("Li"), QStringLiteral("F")}});
    QCOMPARE(out.pages, 1);
    const QStringList lines = pdfLines(out.words, 1);
    // The names hold no blanks, so a sound row splits into id, first name, last name and gender.
    // The size check that follows also guards the indexing.
    const QStringList row = lines.value(2).split(QLatin1Char(' '));
    QCOMPARE(row.size(), 4);
    // Cut, not dropped and not running into the next column.
    QVERIFY(row[1].size() > 5 && row[1].size() < longFirst.size() && longFirst.startsWith(row[1]));
    QVERIFY(row[2].size() > 5 && row[2].size() < longLast.size() && longLast.startsWith(row[2]));
    const std::vector<PdfWord> last = findWords(out.words, row[2]);
    QCOMPARE(last.size(), size_t(1));
    // The last-name column ends at 1000 + 3050 + 1400 = 5450. The cut name may pass that by half a
    // point at most and must end less than 12 points short of it, so a cut made far too early
    // fails too.
    QVERIFY(last.front().xMax <= points(1000 + 3050 + 1400) + 0.5);
    QVERIFY(last.front().xMax > points(1000 + 3050 + 1400) - 12);

    // Both identifiers end at the column's right edge less the offset.
    const double edge = points(1000 + 50 + 1400 - 1);
    for (const QString &id : {QStringLiteral("7"), QStringLiteral("1234567")}) {
        const std::vector<PdfWord> w = findWords(out.words, id);
        QCOMPARE(w.size(), size_t(1));
        QVERIFY2(std::abs(w.front().xMax - edge) < 1.0, qPrintable(id + QLatin1Char(' ') + QString::number(w.front().xMax)));
    }
}

void ReportEngineTest::twoPassFirstColumn()
{
    ReportFolder folder;
    const Printed out = print(folder, Layout::TwoPass, numbered(3));
    QCOMPARE(out.pages, 1);
    // No header and no footer: just the rows.
    QCOMPARE(pdfLines(out.words, 1),
             QStringList({QStringLiteral("1 Of 3 First1 Last1 F"), QStringLiteral("2 Of 3 First2 Last2 F"),
                          QStringLiteral("3 Of 3 First3 Last3 F")}));
}

// 9,999 is the last count of four digits; from 10,000 on the test also checks where the numbers
// start. The row with 999,999 of a million gives the two counts different lengths.
void ReportEngineTest::twoPassCountsPrintInFull_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("total");
    QTest::newRow("9,999") << 9999 << 9999;
    QTest::newRow("10,000") << 10000 << 10000;
    QTest::newRow("999,999 of a million") << 999999 << 1000000;
    QTest::newRow("a million") << 1000000 << 1000000;
    QTest::newRow("ten million") << 10000000 << 10000000;
}

// Every digit of both counts prints, each in its own room: the running
// number before "Of", the total before the column's line, where the layout
// puts them.
void ReportEngineTest::twoPassCountsPrintInFull()
{
    QFETCH(int, running);
    QFETCH(int, total);
    ReportFolder folder;
    PeopleRecord current{1, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("F")};
    // The report is built by hand because print() counts up from 1 and takes the total from the
    // list. Setting both numbers directly tests ten million with a single row.
    std::int32_t printed = running;
    std::int32_t counted = total;
    const ReportLayout layout = twoPassReport(current, printed, counted);
    Report report;
    report.open(layout);
    report.print(layout.details.front());
    report.finish();
    QVERIFY(printPages(report.pages(), folder.printer()));
    const std::vector<PdfWord> words = pdfWords(folder.pdfPath());
    QCOMPARE(pdfLines(words, 1), QStringList{QStringLiteral("%1 Of %2 Anna Smith F").arg(running).arg(total)});

    const std::vector<PdfWord> of = findWords(words, QStringLiteral("Of"));
    QCOMPARE(of.size(), size_t(1));
    QVERIFY(std::abs(of.front().xMin - points(1000 + 583)) < 1.5);
    // With equal counts both searches find the same two words, so the running number is taken from
    // the front and the total from the back. This relies on the words coming in left-to-right
    // order within the line.
    const std::vector<PdfWord> first = findWords(words, QString::number(running));
    const std::vector<PdfWord> last = findWords(words, QString::number(total));
    QVERIFY(!first.empty() && !last.empty());
    const PdfWord &runningWord = first.front();
    const PdfWord &totalWord = last.back();
    QVERIFY2(runningWord.xMax < of.front().xMin, qPrintable(QString::number(runningWord.xMax)));
    QVERIFY2(totalWord.xMin > of.front().xMax, qPrintable(QString::number(totalWord.xMin)));
    QVERIFY2(totalWord.xMax < points(1000 + 1500), qPrintable(QString::number(totalWord.xMax)));
    if (running >= 10000)   // no blanks before it: it starts where the layout puts it
        QVERIFY(std::abs(runningWord.xMin - points(1000 + 63)) < 1.5);
    if (total >= 10000)
        QVERIFY(std::abs(totalWord.xMin - points(1000 + 917)) < 1.5);
}

// An odd number of records leaves the last line half filled, and that line must still print before
// the page number.
void ReportEngineTest::twoUpPlacesTwoPerRow()
{
    ReportFolder folder;
    const Printed out = print(folder, Layout::TwoUp, numbered(5));
    QCOMPARE(pdfLines(out.words, 1),
             QStringList({QStringLiteral("First1 Last1 First2 Last2"), QStringLiteral("First3 Last3 First4 Last4"),
                          QStringLiteral("First5 Last5"), QStringLiteral("Page 1")}));
    const double left = points(1000);
    const double right = points(1000 + 3000);
    for (int i = 1; i <= 5; ++i) {
        const std::vector<PdfWord> w = findWords(out.words, QStringLiteral("First%1").arg(i));
        QCOMPARE(w.size(), size_t(1));
        QVERIFY(std::abs(w.front().xMin - (i % 2 ? left : right)) < 1.0);
        // Whole-number division gives both records of a pair the same line: 1 and 2 give 0, 3 and
        // 4 give 1, 5 gives 2. The expected tops are 1590, 1870 and 2150.
        const double rowTop = points(1540 + 50 + 280 * ((i - 1) / 2));
        QVERIFY(std::abs(w.front().yMin - rowTop) < 3.0);
    }
}

void ReportEngineTest::pageNumbersCountOnEveryPage()
{
    ReportFolder folder;
    // 60 records make pages of 26, 26 and 8 rows, so title and number are checked on a first, a
    // middle and a last page.
    const Printed out = print(folder, Layout::Normal, numbered(60));
    QCOMPARE(out.pages, 3);
    for (int page = 1; page <= 3; ++page) {
        const QStringList lines = pdfLines(out.words, page);
        QCOMPARE(lines.value(0), QStringLiteral("Print the people File"));
        QCOMPARE(lines.last(), QStringLiteral("Page %1").arg(page));
    }
}

void ReportEngineTest::closeDiscardsPages()
{
    PeopleRecord current;
    const ReportLayout layout = lastNameReport(current);
    Report report;
    report.open(layout);
    // The record stays blank, as the number of lines alone matters: 30 of them fill one page and
    // start a second.
    for (int i = 0; i < 30; ++i)
        report.print(layout.details.front());
    report.finish();
    QCOMPARE(report.pages().size(), size_t(2));
    // Checked before close() so that the zero afterwards shows that something was released.
    QVERIFY(report.recordedBytes() > 0);
    report.close();
    QVERIFY(!report.isOpen());
    QCOMPARE(report.pages().size(), size_t(0));
    QCOMPARE(report.recordedBytes(), 0);
}

void ReportEngineTest::firstPageLooksLikeTheReference_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("reference");
    QTest::newRow("by last name") << Layout::LastName << "by_last_name.png";
    QTest::newRow("normal") << Layout::Normal << "normal.png";
    QTest::newRow("2 pass") << Layout::TwoPass << "two_pass.png";
    QTest::newRow("2-up") << Layout::TwoUp << "two_up.png";
}

// The first page rendered at 50 dots per inch against an image of it that
// was looked at and found right; small differences of anti-aliasing pass.
void ReportEngineTest::firstPageLooksLikeTheReference()
{
    QFETCH(Layout, layout);
    QFETCH(QString, reference);
    ReportFolder folder;
    std::vector<PeopleRecord> records = numbered(30);
    // An overlong last name and a seven-digit id go into rows of the first page, so that clipping
    // and right alignment show in the image wherever the layout prints those fields.
    records[2].lastName = QStringLiteral("Wolfeschlegelsteinhausenbergerdorff");
    records[4].id = 1234567;
    QCOMPARE(print(folder, layout, records).pages > 0, true);
    // Needs pdftoppm on the search path. With -singlefile it adds no page number to the output
    // name, so the image is page.png.
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-gray"),
                                              QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                              QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                              folder.pdfPath(), folder.path(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
    const QImage page = QImage(folder.path(QStringLiteral("page.png"))).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY(!page.isNull());
    const QString referencePath = QStringLiteral(REFERENCE_DIR "/") + reference;
    // Setting this variable replaces the reference with the page just rendered, and the comparison
    // below then reads that same file. New images have to be looked at before they are kept.
    if (qEnvironmentVariableIsSet("QM_UPDATE_REFERENCE"))
        QVERIFY(page.save(referencePath));
    const QImage expected = QImage(referencePath).convertToFormat(QImage::Format_Grayscale8);
    QVERIFY2(!expected.isNull(), qPrintable(referencePath));
    // The loops take their limits from one image and index both, so the sizes must agree first.
    QCOMPARE(page.size(), expected.size());
    qint64 total = 0;
    int far = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar *a = page.constScanLine(y);
        const uchar *b = expected.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            const int d = std::abs(int(a[x]) - int(b[x]));
            total += d;
            // Counts pixels more than 96 of 255 grey levels apart, far beyond a slightly different
            // edge.
            far += d > 96 ? 1 : 0;
        }
    }
    const double pixels = double(page.width()) * page.height();
    // The two limits catch different changes. In 200,000 pixels, 1,000 that differ by 200 levels
    // give a mean of 1.0, which passes here, but exceed the 400 allowed below. A faint change over
    // the whole page does the reverse.
    QVERIFY2(total / pixels < 1.5, qPrintable(QStringLiteral("mean difference %1").arg(total / pixels)));
    QVERIFY2(far < pixels * 0.002, qPrintable(QStringLiteral("%1 pixels far off").arg(far)));
}

QTEST_MAIN(ReportEngineTest)
#include "tst_report_engine.moc"
