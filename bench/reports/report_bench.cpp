// Throughput of the report by last name: the procedure's own run (progress
// window, process manager, band engine, recorded pages, printing) to a PDF
// file without the preview, beside a plain QPainter loop that reads the same
// people and draws the same rows and lines straight into a PDF.
//
//   report_bench <people> <mode: report|plain> <folder>
//
// Prints one line: mode, rows, pages, seconds, pages per second, peak
// resident memory and the bytes the recorded pages took.

#include "people/people.h"
#include "bench/people/people_generator.h"
#include "framework/core/error_manager.h"
#include "reports/process_manager.h"
#include "framework/ui/report/report_manager.h"
#include "reports/report_by_last_name.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <sys/resource.h>

#include <cstdio>

using namespace qm;

namespace {

// The high-water mark of the whole process, which Linux gives in kilobytes. When main has to
// generate the people first, the memory used for that counts too.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void pdfPrinter(QPrinter &printer, const QString &file)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setOutputFileName(file);
}

// The plain run leaves `recorded` and `recordingSeconds` at 0, and main prints the recording and
// printing times only when the latter is above 0.
struct Result {
    int rows = 0;
    int pages = 0;
    qint64 recorded = 0;
    double recordingSeconds = 0;   // the report: from the start to the preview step
};

// Shows the procedure's window and blocks in a local event loop until its finished signal. The
// handlers write into `result` and read `clock` by reference, which holds because both outlive the
// loop.
Result runReport(QPrinter &printer, const QElapsedTimer &clock)
{
    Result result;
    auto *window = new ReportByLastName;
    ReportManager &manager = window->reportManager();
    manager.printWithoutPreview(&printer);
    // Called with the recorded pages, so the clock read here marks where recording ends and main's
    // printing share begins.
    manager.setPreviewFunction([&](const std::vector<ReportPage> &pages, QPrinter &) {
        result.pages = int(pages.size());
        qint64 bytes = 0;
        for (const ReportPage &p : pages)
            bytes += p.bytes();
        result.recorded = bytes;
        result.recordingSeconds = clock.nsecsElapsed() / 1e9;
        return true;
    });
    QEventLoop loop;
    QObject::connect(window, &ProcedureWindow::finished, &loop, &QEventLoop::quit);
    // With `loop` as context the connection ends with it, so the handler cannot write to `result`
    // after the return.
    QObject::connect(&manager, &ReportManager::runEnded, &loop,
                     [&] { result.rows = window->processManager().recordsRead(); });
    window->show();
    loop.exec();
    return result;
}

// The same page drawn with no engine in between: header, 26 rows a page
// with their lines, the footer.
Result runPlain(QPrinter &printer)
{
    Result result;
    // Coordinates below are thousandths of an inch: at 1200 dots per inch s is 1.2, and x = 1000
    // lands on dot 1200, one inch in.
    const double s = printer.resolution() / 1000.0;
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    QPainter p(&printer);
    // The painter's origin is the corner of the printable area; this moves it to the paper's edge.
    // It comes before the scaling because the offset is in dots.
    p.translate(-paint.left(), -paint.top());
    p.scale(s, s);
    QFont font(QStringLiteral("Arial"));
    // Pixel sizes are scaled as well: 139 thousandths of an inch is about 10 points, and 111 about
    // 8.
    font.setPixelSize(139);
    QFont bold = font;
    bold.setBold(true);
    QFont small = font;
    small.setPixelSize(111);
    const QFontMetricsF fm(font);
    // Width 0 is a cosmetic pen, one device dot wide whatever the scale.
    p.setPen(QPen(Qt::black, 0));

    PeopleSelection selection;
    selection.order = PeopleOrder::KeyLastName;
    PeopleCursor cursor(selection);
    StoredPerson row;
    // Starts as if a page were full, so that the first row opens page 1.
    int onPage = 26;
    auto footer = [&] {
        p.setFont(small);
        p.drawText(QPointF(6250, 9030 + 100), QStringLiteral("Page %1").arg(result.pages, 4));
    };
    while (cursor.next(row) == FileResult::Ok) {
        if (onPage == 26) {
            if (result.pages > 0) {
                // The footer prints the current page count, so it must be drawn before the new
                // page starts and the count goes up.
                footer();
                printer.newPage();
            }
            ++result.pages;
            onPage = 0;
            p.setFont(bold);
            p.drawText(QRectF(1000, 1020, 6000, 220), Qt::AlignHCenter, QStringLiteral("Print the people File by PEO:KeyLastName"));
            p.setBrush(QColor(0xC0, 0xC0, 0xC0));
            p.drawRect(QRectF(1000, 1260, 6000, 280));
            p.setBrush(Qt::NoBrush);
            p.setFont(font);
            for (int x : {2500, 4000, 5500})
                p.drawLine(x, 1260, x, 1540);
            // Text drawn at a point sits on its baseline, so the ascent is added to the intended
            // top.
            p.drawText(QPointF(1050, 1310 + fm.ascent()), QStringLiteral("Id"));
            p.drawText(QPointF(2550, 1310 + fm.ascent()), QStringLiteral("First Name"));
            p.drawText(QPointF(4050, 1310 + fm.ascent()), QStringLiteral("Last Name"));
            p.drawText(QPointF(5550, 1310 + fm.ascent()), QStringLiteral("Gender"));
        }
        // Rows start where the heading band ends, 1260 + 280. The last of the 26 runs from 8540 to
        // 8820, above the footer.
        const int y = 1540 + onPage * 280;
        for (int x : {2500, 4000, 5500})
            p.drawLine(x, y, x, y + 280);
        const QString id = QString::number(row.record.id);
        // Right-aligned by hand: the number ends at 2449, just short of the column line at 2500.
        p.drawText(QPointF(2449 - fm.horizontalAdvance(id), y + 50 + fm.ascent()), id);
        p.drawText(QPointF(2550, y + 50 + fm.ascent()), row.record.firstName);
        p.drawText(QPointF(4050, y + 50 + fm.ascent()), row.record.lastName);
        p.drawText(QPointF(5550, y + 50 + fm.ascent()), row.record.gender);
        p.drawLine(1050, y + 280, 6950, y + 280);
        ++onPage;
        ++result.rows;
    }
    // The loop draws a footer only when another page follows, so the last page gets its own here.
    footer();
    p.end();
    return result;
}

} // namespace

// Returns 2 on wrong usage, and 1 on an error or when no rows came out. The people count matters
// only when the folder has no data file yet; an existing one is used as it is.
int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: report_bench <people> <report|plain> <folder>\n");
        return 2;
    }
    // Must be set before QApplication is constructed, which loads the platform plugin. A platform
    // already chosen in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const long long people = std::atoll(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QDir folder(QString::fromLocal8Bit(argv[3]));
    const QString data = folder.filePath(QStringLiteral("PEOPLE.sqlite"));
    if (!QFile::exists(data)) {
        const QString error = bench::generatePeople(data, people);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    PeopleFile::shared().setPath(data);
    if (!PeopleFile::shared().open())
        return 1;

    QPrinter printer(QPrinter::HighResolution);
    pdfPrinter(printer, folder.filePath(mode + QStringLiteral(".pdf")));
    // Started after the data is made and opened, so neither counts in the pages per second.
    QElapsedTimer clock;
    clock.start();
    // Any mode word except "plain" runs the report, and the word also names the PDF.
    const Result r = mode == QLatin1String("plain") ? runPlain(printer) : runReport(printer, clock);
    const double seconds = clock.nsecsElapsed() / 1e9;
    PeopleFile::shared().close();
    std::printf("%-6s rows %7d pages %5d  %7.2f s  %7.1f pages/s  peak %6ld MB  recorded pages %6.1f MB",
                qPrintable(mode), r.rows, r.pages, seconds, r.pages / seconds, peakKilobytes() / 1024,
                r.recorded / 1048576.0);
    if (r.recordingSeconds > 0)
        std::printf("  (recording %.2f s, printing %.2f s)", r.recordingSeconds, seconds - r.recordingSeconds);
    std::printf("\n");
    return r.rows > 0 ? 0 : 1;
}
