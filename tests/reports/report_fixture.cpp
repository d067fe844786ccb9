/*
 * Gives report tests a PEOPLE file in a folder of their own, sends the printed reports to PDF
 * files there and reads those back as page counts, text, words and lines. The readers go through
 * the pdfinfo and pdftotext programs, and pdfLines and findWords work on the words that pdfWords
 * extracts. Rows pass through the one shared PeopleFile, so each test must open it in init and
 * have it closed again in cleanup. Pages count from 1.
 */
#include "report_fixture.h"

#include "framework/core/global_codes.h"
#include "framework/ui/report/progress_window.h"
#include "framework/ui/window/procedures.h"
#include "reports/report_procedures.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qm::test {

ReportFolder::ReportFolder() = default;

ReportFolder::~ReportFolder()
{
    // The printer and the file are let go here because the folder, being a member, is destroyed
    // only after this body has run.
    m_printer.reset();
    if (m_opened)
        PeopleFile::shared().close();
}

bool ReportFolder::isValid() const { return m_dir.isValid(); }
QString ReportFolder::path(const QString &name) const { return m_dir.filePath(name); }

bool ReportFolder::openPeople()
{
    PeopleFile::shared().setPath(path(QStringLiteral("PEOPLE.sqlite")));
    // Remembered so that the destructor closes the shared file only if this object's open
    // succeeded.
    m_opened = PeopleFile::shared().open();
    return m_opened;
}

void ReportFolder::add(int id, const QString &first, const QString &last, const QString &gender)
{
    // The buffer belongs to the shared file and insert() takes the row from it, so all four fields
    // are set and none carries over from the row before.
    PeopleRecord &r = PeopleFile::shared().buffer();
    r.id = id;
    r.firstName = first;
    r.lastName = last;
    r.gender = gender;
    PeopleFile::shared().insert();
}

void ReportFolder::addNumbered(int count)
{
    // Last names are padded to five digits so that text order equals number order: Last00002 sorts
    // before Last00010. Odd numbers get M, even ones F.
    for (int i = 1; i <= count; ++i)
        add(i, QStringLiteral("First%1").arg(i), QStringLiteral("Last%1").arg(i, 5, 10, QLatin1Char('0')),
            i % 2 ? QStringLiteral("M") : QStringLiteral("F"));
}

QPrinter &ReportFolder::printer(const QString &name)
{
    m_pdf = path(name);
    // Replaces and destroys the printer of an earlier call, so a reference obtained from that call
    // must no longer be used.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setOutputFormat(QPrinter::PdfFormat);
    m_printer->setPageSize(QPageSize(QPageSize::Letter));
    m_printer->setOutputFileName(m_pdf);
    return *m_printer;
}

QString ReportFolder::pdfPath() const { return m_pdf; }

void PreviewSpy::attach(ReportManager &manager, ReportFolder &folder)
{
    QPrinter &printer = folder.printer();
    manager.setPrinter(&printer);
    QWidget *window = &manager.window();
    // The function keeps this spy, the folder and the window by address, so all three must outlive
    // every preview the manager shows.
    manager.setPreviewFunction([this, &folder, window](const std::vector<ReportPage> &pages, QPrinter &p) {
        ++shown;
        pageCounts << int(pages.size());
        windowVisible << window->isVisible();
        // The count has already been raised, so the first preview prints to run1.pdf and a later
        // one does not overwrite it.
        p.setOutputFileName(pdf(folder, shown));
        return print;
    });
}

QString PreviewSpy::pdf(ReportFolder &folder, int run) const
{
    return folder.path(QStringLiteral("run%1.pdf").arg(run));
}

namespace {
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot start, runs past a minute, crashes or reports an error gives an empty
    // string, the same as one that prints nothing.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

int pdfPages(const QString &pdf)
{
    if (!QFile::exists(pdf))
        return -1;
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                         QRegularExpression::MultilineOption).match(info);
    // A missing file, a failed pdfinfo and output without a page count all give -1, which no real
    // document can have.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfText(const QString &pdf, int page)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The closing dash makes pdftotext write to standard output, where run() collects it.
    args << pdf << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

std::vector<PdfWord> pdfWords(const QString &pdf)
{
    std::vector<PdfWord> words;
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // One pattern matches both page tags and words, so matches arrive in document order and
    // counting the page tags tells which page a word is on.
    static const QRegularExpression pageRe(QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                                          "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    int page = 0;
    for (auto it = pageRe.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        PdfWord w;
        w.page = page;
        w.xMin = m.captured(1).toDouble();
        w.yMin = m.captured(2).toDouble();
        w.xMax = m.captured(3).toDouble();
        w.yMax = m.captured(4).toDouble();
        w.text = m.captured(5).replace(QLatin1String("&amp;"), QLatin1String("&"));
        words.push_back(w);
    }
    return words;
}

std::vector<PdfWord> findWords(const std::vector<PdfWord> &words, const QString &text, int page)
{
    std::vector<PdfWord> found;
    for (const PdfWord &w : words)
        if (w.text == text && (page == 0 || w.page == page))
            found.push_back(w);
    return found;
}

QStringList pdfLines(const std::vector<PdfWord> &words, int page)
{
    // Words whose boxes overlap vertically by half their height share a line.
    std::vector<PdfWord> on;
    for (const PdfWord &w : words)
        if (w.page == page)
            on.push_back(w);
    // With the words sorted by bottom edge, each needs comparing only with the first word of the
    // latest line.
    std::sort(on.begin(), on.end(), [](const PdfWord &a, const PdfWord &b) { return a.yMax < b.yMax; });
    std::vector<std::vector<PdfWord>> lines;
    for (const PdfWord &w : on) {
        if (!lines.empty()) {
            const PdfWord &ref = lines.back().front();
            const double overlap = std::min(ref.yMax, w.yMax) - std::max(ref.yMin, w.yMin);
            // A word from 104 to 112 against one from 100 to 110 overlaps by 6, more than half the
            // smaller height of 8, and joins its line. One from 108 to 118 overlaps by only 2 and
            // starts a new line.
            if (overlap > 0.5 * std::min(ref.yMax - ref.yMin, w.yMax - w.yMin)) {
                lines.back().push_back(w);
                continue;
            }
        }
        lines.push_back({w});
    }
    QStringList out;
    for (auto &line : lines) {
        // Grouping went by height on the page, so the reading order from left to right is restored
        // here.
        std::sort(line.begin(), line.end(), [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
        QStringList texts;
        for (const PdfWord &w : line)
            texts << w.text;
        out << texts.join(QLatin1Char(' '));
    }
    return out;
}

void ReportWindowTest::initTestCase()
{
    registerReportProcedures();
    QVERIFY(isProcedureRegistered(m_procedure));
}

void ReportWindowTest::init()
{
    m_messages = std::make_unique<ScriptedPresenter>(ScriptedPresenter::FatalMode::Record);
    m_folder = std::make_unique<ReportFolder>();
    QVERIFY(m_folder->openPeople());
    m_preview = PreviewSpy();
    GlobalCodes::reset();
}

void ReportWindowTest::cleanup()
{
    // Takes down in the reverse of init's order: the window first, then the folder, which closes
    // the file, and the message recorder last.
    endWindow();
    m_finished.reset();
    m_folder.reset();
    m_messages.reset();
    // Checked after the folder is gone; an open without its matching close shows up here, in the
    // test that caused it.
    QCOMPARE(PeopleFile::shared().useCount(), 0);
}

} // namespace qm::test
