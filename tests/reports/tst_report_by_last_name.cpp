// PrintPEO:KeyLastName in a real window on a real people file, its pages
// printed to PDF in place of the person at the previewer.

#include "framework/core/error_manager.h"
#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"
#include "reports/process_manager.h"
#include "framework/ui/window/procedures.h"
#include "reports/report_by_last_name.h"
#include "reports/report_procedures.h"
#include "report_fixture.h"
#include "damage.h"
#include "framework/core/file_manager.h"

#include <QFile>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace qm;
using namespace qm::test;

class ReportByLastNameTest : public ReportWindowTest {
    Q_OBJECT
public:
    ReportByLastNameTest() : ReportWindowTest(QStringLiteral("PrintPEO:KeyLastName")) {}

private slots:
    void printsEveryoneInLastNameOrder();
    void rangeForTheCurrentLastName();
    void noRecords_data();
    void noRecords();
    void cancelDuringTheRun();
    void closingThePreviewerPrintsNothing();
    void percentagesGrowToTheLastName();
    void sameLastNameShowsOnePercentage();
    void damagedKeyEndsTheRunWithoutAReport();

private:
    // Starts the procedure with a request code, as the frame or the browse do.
    ReportByLastName *start(Request request);
    // Waits for the window to end; returns the response code it left.
    Response finish();
    QStringList rows(const QString &pdf);
    void endWindow() override
    {
        if (m_window)
            delete m_window.data();
    }

    QPointer<ReportByLastName> m_window;
};

ReportByLastName *ReportByLastNameTest::start(Request request)
{
    GlobalCodes::setRequest(request);
    m_window = qobject_cast<ReportByLastName *>(createProcedure(QStringLiteral("PrintPEO:KeyLastName")));
    if (!m_window)
        return nullptr;
    m_preview.attach(m_window->reportManager(), *m_folder);
    m_finished = std::make_unique<QSignalSpy>(m_window.data(), &ProcedureWindow::finished);
    m_window->show();
    return m_window;
}

Response ReportByLastNameTest::finish()
{
    if (!m_finished->wait(30000) && m_finished->isEmpty())
        return Response::None;
    return GlobalCodes::response();
}

QStringList ReportByLastNameTest::rows(const QString &pdf)
{
    // Every printed line but the title, the headings and the page number.
    const std::vector<PdfWord> words = pdfWords(pdf);
    QStringList out;
    for (int page = 1; page <= pdfPages(pdf); ++page) {
        const QStringList lines = pdfLines(words, page);
        out << lines.mid(2, lines.size() - 3);
    }
    return out;
}

void ReportByLastNameTest::printsEveryoneInLastNameOrder()
{
    for (int i = 1; i <= 30; ++i)
        m_folder->add(i, QStringLiteral("F%1").arg(i), QStringLiteral("N%1").arg(31 - i, 2, 10, QLatin1Char('0')),
                      i % 2 ? QStringLiteral("M") : QStringLiteral("F"));
    ReportByLastName *w = start(Request::None);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), QStringLiteral("Progress..."));
    QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("PrintPEO:KeyLastName"));
    QCOMPARE(finish(), Response::Completed);

    QCOMPARE(m_preview.shown, 1);
    QCOMPARE(m_preview.pageCounts, QList<int>{2});
    QCOMPARE(m_preview.windowVisible, QList<bool>{false});   // hidden while previewing
    const QString pdf = m_preview.pdf(*m_folder, 1);
    QCOMPARE(pdfPages(pdf), 2);
    const QStringList printed = rows(pdf);
    QCOMPARE(printed.size(), 30);
    QCOMPARE(printed.first(), QStringLiteral("30 F30 N01 F"));
    QCOMPARE(printed.last(), QStringLiteral("1 F1 N30 M"));
    QCOMPARE(pdfLines(pdfWords(pdf), 2).last(), QStringLiteral("Page 2"));
    QCOMPARE(ErrorManager::instance().procedure(), QString());
    QVERIFY(m_messages->titles().isEmpty());
}

void ReportByLastNameTest::rangeForTheCurrentLastName()
{
    m_folder->add(1, QStringLiteral("Ann"), QStringLiteral("Jones"), QStringLiteral("F"));
    m_folder->add(2, QStringLiteral("Bob"), QStringLiteral("Smith"), QStringLiteral("M"));
    m_folder->add(3, QStringLiteral("Cy"), QStringLiteral("Smithers"), QStringLiteral("M"));
    m_folder->add(4, QStringLiteral("Di"), QStringLiteral("Smith"), QStringLiteral("F"));
    m_folder->add(5, QStringLiteral("Ed"), QStringLiteral("Adams"), QStringLiteral("M"));
    // The browse puts its highlighted row into the shared buffer first.
    PeopleFile::shared().buffer() = {4, QStringLiteral("Di"), QStringLiteral("Smith"), QStringLiteral("F")};
    QVERIFY(start(Request::Process));
    QCOMPARE(finish(), Response::Completed);
    QStringList printed = rows(m_preview.pdf(*m_folder, 1));
    printed.sort();
    QCOMPARE(printed, (QStringList{"2 Bob Smith M", "4 Di Smith F"}));
    // The report reads through its own record: the browse's row is untouched.
    QCOMPARE(PeopleFile::shared().buffer().firstName, QStringLiteral("Di"));
}

void ReportByLastNameTest::noRecords_data()
{
    QTest::addColumn<bool>("withPeople");
    QTest::newRow("empty file") << false;
    QTest::newRow("nobody of that last name") << true;
}

void ReportByLastNameTest::noRecords()
{
    QFETCH(bool, withPeople);
    if (withPeople)
        m_folder->addNumbered(3);
    PeopleFile::shared().buffer().lastName = QStringLiteral("Nobody");
    QVERIFY(start(withPeople ? Request::Process : Request::None));
    QCOMPARE(finish(), Response::Cancelled);
    QCOMPARE(m_messages->titles(), QStringList{"No Records"});
    QCOMPARE(m_messages->last().text, QStringLiteral("There are no records available to process."));
    QCOMPARE(m_messages->last().procedure, QStringLiteral("PrintPEO:KeyLastName"));
    QCOMPARE(m_preview.shown, 0);
}

void ReportByLastNameTest::cancelDuringTheRun()
{
    m_folder->addNumbered(1500);
    ReportByLastName *w = start(Request::None);
    w->reportManager().setTickBudget(1);
    int ticks = 0;
    connect(w, &ProgressWindow::ticked, w, [&] {
        if (++ticks == 2)
            w->cancelButton()->click();
    });
    QCOMPARE(finish(), Response::Cancelled);
    QCOMPARE(ticks, 2);   // nothing more was read after Cancel
    QCOMPARE(m_preview.shown, 0);
    QVERIFY(!QFile::exists(m_preview.pdf(*m_folder, 1)));
    QVERIFY(m_messages->titles().isEmpty());
}

void ReportByLastNameTest::closingThePreviewerPrintsNothing()
{
    m_folder->addNumbered(3);
    m_preview.print = false;
    QVERIFY(start(Request::None));
    QCOMPARE(finish(), Response::Completed);
    QCOMPARE(m_preview.shown, 1);
    QVERIFY(!QFile::exists(m_preview.pdf(*m_folder, 1)));
    QTRY_VERIFY(!m_window);   // the procedure ended; the window does not come back
}

void ReportByLastNameTest::percentagesGrowToTheLastName()
{
    const QStringList names{"Adams", "Baker", "Carter", "Miller", "Smith", "Young", "Zimmer"};
    for (int i = 0; i < names.size(); ++i)
        m_folder->add(i + 1, QStringLiteral("P"), names[i]);
    ReportByLastName *w = start(Request::None);
    QList<int> values;
    QStringList texts;
    connect(w->thermometerBar(), &QProgressBar::valueChanged, w, [&](int v) {
        values << v;
        texts << w->percentLabel()->text();
    });
    QCOMPARE(finish(), Response::Completed);
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.first(), 1);
    QCOMPARE(values.last(), 100);
    QCOMPARE(texts.last(), QStringLiteral("100% Complete"));
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values[i] > values[i - 1]);
}

void ReportByLastNameTest::sameLastNameShowsOnePercentage()
{
    for (int i = 1; i <= 4; ++i)
        m_folder->add(i, QStringLiteral("P%1").arg(i), QStringLiteral("Smith"));
    ReportByLastName *w = start(Request::None);
    QList<int> values;
    connect(w->thermometerBar(), &QProgressBar::valueChanged, w, [&](int v) { values << v; });
    QCOMPARE(finish(), Response::Completed);
    QCOMPARE(values, QList<int>{100});
    QCOMPARE(rows(m_preview.pdf(*m_folder, 1)).size(), 4);
}

QTEST_MAIN(ReportByLastNameTest)
// A file whose last-name key was damaged behind the program's back, opened
// with the check left to the reader (as at a start, before the background
// check has ended): the run reads the whole key, finds it damaged at its
// end and stops with "Record Retrieval Error"; no report is shown.
void ReportByLastNameTest::damagedKeyEndsTheRunWithoutAReport()
{
    const QStringList names{"Smith", "Miller", "Adams", "Young", "Baker"};
    for (int i = 0; i < names.size(); ++i)
        m_folder->add(i + 1, QStringLiteral("F"), names[i]);
    PeopleFile &people = PeopleFile::shared();
    people.close();
    // Another file, so that its first open is a first open of the run.
    const QString damaged = m_folder->path(QStringLiteral("DAMAGED.sqlite"));
    QVERIFY(QFile::copy(m_folder->path(QStringLiteral("PEOPLE.sqlite")), damaged));
    damageIndex(damaged, "people_key_last_name", "Miller", "Ziller");
    FileManager &manager = people.fileManager();
    manager.setKeyCheck(KeyCheck::ByTheRun);
    people.setPath(damaged);
    const bool opened = people.open();
    manager.setKeyCheck(KeyCheck::InTheOpen);
    QVERIFY(opened);

    ReportByLastName *w = start(Request::None);
    QVERIFY(w);
    finish();
    QCOMPARE(m_preview.shown, 0);
    QVERIFY2(m_messages->titles().contains(QStringLiteral("Record Retrieval Error")),
             qPrintable(m_messages->titles().join(u',')));
}

#include "tst_report_by_last_name.moc"
