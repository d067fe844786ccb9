// PrintPEO:KeyId in a real window on a real people file: the paused start,
// the three lists, Go / Pause / Restart, the three styles, the reset after a
// run and Cancel in every state.

#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"
#include "reports/process_manager.h"
#include "framework/ui/window/procedures.h"
#include "reports/new_style_report.h"
#include "reports/report_procedures.h"
#include "report_fixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace qm;
using namespace qm::test;

class NewStyleReportTest : public ReportWindowTest {
    Q_OBJECT
public:
    NewStyleReportTest() : ReportWindowTest(QStringLiteral("PrintPEO:KeyId")) {}

private slots:
    void opensPausedAndReadsNothing();
    void goPrintsEveryoneByIdAndResets();
    void percentages_data();
    void percentages();
    void filters_data();
    void filters();
    void orders_data();
    void orders();
    void twoPassCountsThenPrints();
    void styleChangeWhileCountingKeepsTwoPass();
    void twoUpPlacesTwoPerRow();
    void pauseAndRestartSkipNothing();
    void cancelInEveryState_data();
    void cancelInEveryState();
    void noRecordsEndsTheProcedure();
    void tabFollowsTheWindowOrder();

private:
    NewStyleReport *start();
    // Selects list entries (1 for the first) and presses "Go".
    void go(int which, int order, int style);
    // `run` is the number of the preview, from 1. `headed` tells whether each page carries two
    // lines above the records and one below them, which are then dropped; the "2 Pass" and two-up
    // tests pass false and compare the whole page.
    QStringList rows(int run, bool headed = true);

    void endWindow() override
    {
        // The testers go first, so that none of them still watches a list's model while the window
        // is being destroyed.
        m_testers.clear();
        if (m_window)
            delete m_window.data();
    }

    // A QPointer turns null when the window is destroyed by other hands, so endWindow() deletes it
    // only if it still exists and cannot delete it twice.
    QPointer<NewStyleReport> m_window;
    // One tester for each of the three lists, held here because they have no parent to delete
    // them.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

// Returns null when the procedure cannot be created as a NewStyleReport or its window does not
// appear, so callers check the result before they touch the window. The window starts paused,
// which leaves time to connect further slots before the first record is read.
NewStyleReport *NewStyleReportTest::start()
{
    m_window = qobject_cast<NewStyleReport *>(createProcedure(QStringLiteral("PrintPEO:KeyId")));
    if (!m_window)
        return nullptr;
    m_preview.attach(m_window->reportManager(), *m_folder);
    // In Fatal mode a model that breaks the rules of QAbstractItemModel aborts the test program at
    // once, also when the breach happens in the middle of a run.
    for (QComboBox *list : {m_window->whichList(), m_window->orderList(), m_window->styleList()})
        m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
            list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    // The spy records from here on, so a finish that comes directly out of a click is kept and can
    // be found afterwards.
    m_finished = std::make_unique<QSignalSpy>(m_window.data(), &ProcedureWindow::finished);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        return nullptr;
    return m_window;
}

// The entries count from 1 and the combo boxes from 0, so go(3, 1, 1) selects index 2 in the first
// list and index 0 in the other two.
void NewStyleReportTest::go(int which, int order, int style)
{
    m_window->whichList()->setCurrentIndex(which - 1);
    m_window->orderList()->setCurrentIndex(order - 1);
    m_window->styleList()->setCurrentIndex(style - 1);
    // The same button also pauses and restarts. Without this check a click during a run would hold
    // it, and the test would wait for a preview until its timeout.
    QCOMPARE(m_window->pauseButton()->text(), QStringLiteral("Go"));
    QTest::mouseClick(m_window->pauseButton(), Qt::LeftButton);
}

QStringList NewStyleReportTest::rows(int run, bool headed)
{
    // The printed lines less the title, the headings and the page number.
    const QString pdf = m_preview.pdf(*m_folder, run);
    const std::vector<PdfWord> words = pdfWords(pdf);
    QStringList out;
    // For an unreadable file pdfPages() gives -1, the loop does not run and the result is an empty
    // list, which then fails the caller's comparison.
    for (int page = 1; page <= pdfPages(pdf); ++page) {
        const QStringList lines = pdfLines(words, page);
        // With five people on a page there are 8 lines: two on top, five records and the page
        // number. mid(2, 5) keeps the third to the seventh.
        out << (headed ? lines.mid(2, lines.size() - 3) : lines);
    }
    return out;
}

void NewStyleReportTest::opensPausedAndReadsNothing()
{
    m_folder->addNumbered(3);
    NewStyleReport *w = start();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Progress..."));
    QCOMPARE(w->pauseButton()->text(), QStringLiteral("Go"));
    QCOMPARE(w->cancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(w->whichList()->currentText(), QStringLiteral("All"));
    QCOMPARE(w->orderList()->currentText(), QStringLiteral("By ID"));
    QCOMPARE(w->styleList()->currentText(), QStringLiteral("Normal"));
    QCOMPARE(w->styleList()->count(), 3);
    QCOMPARE(w->timerValue(), 0);
    QVERIFY(w->isPaused());
    // Empty before the first run; after a run the reset writes "0% Completed" instead, as the next
    // test checks.
    QCOMPARE(w->percentLabel()->text(), QString());
    QCOMPARE(w->thermometerBar()->value(), 0);
    // Gives a timer or queued call that was started by mistake the chance to act before the count
    // of records is checked.
    QCoreApplication::processEvents();
    QCOMPARE(w->processManager().recordsRead(), 0);
    QVERIFY(!w->reportManager().report().isOpen());
}

void NewStyleReportTest::goPrintsEveryoneByIdAndResets()
{
    // Added out of order, so that the ascending rows below come from the report's order and not
    // from the order of entry.
    for (int id : {5, 2, 4, 1, 3})
        m_folder->add(id, QStringLiteral("F%1").arg(id), QStringLiteral("L%1").arg(id), QStringLiteral("M"));
    NewStyleReport *w = start();
    QVERIFY(w);
    // Clicked directly rather than through go(), so that this run uses the entries the window
    // opened with.
    QTest::mouseClick(w->pauseButton(), Qt::LeftButton);
    QCOMPARE(w->pauseButton()->text(), QStringLiteral("Pause"));
    QCOMPARE(w->timerValue(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    QCOMPARE(m_preview.windowVisible, QList<bool>{true});   // kept visible during the preview
    QCOMPARE(rows(1), (QStringList{"1 F1 L1 M", "2 F2 L2 M", "3 F3 L3 M", "4 F4 L4 M", "5 F5 L5 M"}));
    const QStringList lines = pdfLines(pdfWords(m_preview.pdf(*m_folder, 1)), 1);
    QCOMPARE(lines.first(), QStringLiteral("Print the people File"));
    QCOMPARE(lines.last(), QStringLiteral("Page 1"));

    // The window stays open, reset for another run.
    QTRY_COMPARE(w->pauseButton()->text(), QStringLiteral("Go"));
    QVERIFY(m_window && w->isVisible());
    QVERIFY(m_finished->isEmpty());
    QCOMPARE(w->percentLabel()->text(), QStringLiteral("0% Completed"));
    QCOMPARE(w->thermometerBar()->value(), 0);
    QCOMPARE(w->timerValue(), 0);

    // Another run with other entries.
    go(1, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 2, 30000);
    QCOMPARE(rows(2).size(), 5);
    QTRY_COMPARE(w->pauseButton()->text(), QStringLiteral("Go"));
    QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    // wait() notices only signals emitted after it has begun. If the click has already finished
    // the procedure, wait() returns false and the second condition accepts the recorded signal.
    QVERIFY(m_finished->wait(10000) || !m_finished->isEmpty());
    // The two printed runs do not change the outcome: leaving with Cancel still gives the
    // Cancelled response.
    QCOMPARE(GlobalCodes::response(), Response::Cancelled);
}

void NewStyleReportTest::percentages_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("changes");
    // Each record adds 4%, so 10 records end at 10 * 4 = 40. From the 25th record on the value
    // stays at 100, which is why 30 records give 25 changes and not 30.
    QTest::newRow("10 end at 40") << 10 << 40 << 10;
    QTest::newRow("25 reach 100") << 25 << 100 << 25;
    QTest::newRow("30 stay at 100") << 30 << 100 << 25;
}

void NewStyleReportTest::percentages()
{
    QFETCH(int, records);
    QFETCH(int, last);
    QFETCH(int, changes);
    m_folder->addNumbered(records);
    NewStyleReport *w = start();
    QVERIFY(w);
    QStringList texts;
    // The label is read inside the bar's change signal, so the test also demands that the label is
    // written before the bar moves. The change back to 0 after the run is left out by v > 0.
    connect(w->thermometerBar(), &QProgressBar::valueChanged, w, [&](int v) {
        if (v > 0)
            texts << w->percentLabel()->text();
    });
    go(1, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    QCOMPARE(texts.size(), changes);
    QCOMPARE(texts.first(), QStringLiteral("4% Complete"));
    QCOMPARE(texts.last(), QStringLiteral("%1% Complete").arg(last));
    QTRY_COMPARE(w->percentLabel()->text(), QStringLiteral("0% Completed"));
}

void NewStyleReportTest::filters_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("All") << 1 << QStringList{"1", "2", "3", "4"};
    QTest::newRow("Male") << 2 << QStringList{"1", "4"};
    // Person 3 has the gender "X" and so appears under "All" but under neither of the other two
    // entries.
    QTest::newRow("Female") << 3 << QStringList{"2"};
}

void NewStyleReportTest::filters()
{
    QFETCH(int, which);
    QFETCH(QStringList, ids);
    m_folder->add(1, QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("M"));
    m_folder->add(2, QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("F"));
    m_folder->add(3, QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("X"));
    m_folder->add(4, QStringLiteral("D"), QStringLiteral("D"), QStringLiteral("M"));
    QVERIFY(start());
    go(which, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    QStringList got;
    // The first word of a printed row is the id; it is enough to tell who was printed and in which
    // order.
    for (const QString &row : rows(1))
        got << row.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(got, ids);
}

void NewStyleReportTest::orders_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("By ID") << 1 << QStringList{"1", "2", "3", "4"};
    // Letter case does not count: "adams" comes before "Baker", where a comparison by character
    // code would put it last.
    QTest::newRow("By Last Name") << 2 << QStringList{"3", "1", "4", "2"};
    QTest::newRow("By First Name") << 3 << QStringList{"4", "3", "2", "1"};
    // Equal genders keep the order of their ids: 2 and 4 for F, then 1 and 3 for M.
    QTest::newRow("By Gender") << 4 << QStringList{"2", "4", "1", "3"};
}

void NewStyleReportTest::orders()
{
    QFETCH(int, order);
    QFETCH(QStringList, ids);
    m_folder->add(1, QStringLiteral("Dora"), QStringLiteral("Baker"), QStringLiteral("M"));
    m_folder->add(2, QStringLiteral("Cleo"), QStringLiteral("Young"), QStringLiteral("F"));
    m_folder->add(3, QStringLiteral("Bert"), QStringLiteral("adams"), QStringLiteral("M"));
    m_folder->add(4, QStringLiteral("anna"), QStringLiteral("Miller"), QStringLiteral("F"));
    QVERIFY(start());
    go(1, order, 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    QStringList got;
    for (const QString &row : rows(1))
        got << row.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(got, ids);
}

void NewStyleReportTest::twoPassCountsThenPrints()
{
    m_folder->addNumbered(3);
    NewStyleReport *w = start();
    QVERIFY(w);
    go(1, 1, 2);
    // The counting pass shows nothing; the printing pass follows by itself.
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    QCOMPARE(w->totalRecordsPrinted(), 3);
    const QStringList expected{"1 Of 3 First1 Last00001 M", "2 Of 3 First2 Last00002 F", "3 Of 3 First3 Last00003 M"};
    // Compared as whole pages, which shows as well that this style prints no title, headings or
    // page number.
    QCOMPARE(rows(1, false), expected);
    QTRY_COMPARE(w->pauseButton()->text(), QStringLiteral("Go"));
    QVERIFY(!w->isCountingPass());

    // A second "2 Pass" run counts again before it prints.
    m_folder->add(4, QStringLiteral("First4"), QStringLiteral("Last00004"), QStringLiteral("F"));
    go(1, 1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 2, 30000);
    // The person added between the runs shows that the total is taken afresh: a total kept from
    // the first run would print "4 Of 3", and one that was added to would print "4 Of 7".
    QCOMPARE(rows(2, false).last(), QStringLiteral("4 Of 4 First4 Last00004 F"));
    QCOMPARE(m_preview.pageCounts, (QList<int>{1, 1}));
}

void NewStyleReportTest::styleChangeWhileCountingKeepsTwoPass()
{
    m_folder->addNumbered(3);
    NewStyleReport *w = start();
    QVERIFY(w);
    // While the counting pass runs the user picks other entries.
    connect(w, &ProgressWindow::ticked, w, [w] {
        // The second condition makes the change happen once, because index 1 ("2 Pass") is no
        // longer selected after it. The first limits it to the counting pass.
        if (w->isCountingPass() && w->styleList()->currentIndex() == 1) {
            w->styleList()->setCurrentIndex(0);
            w->whichList()->setCurrentIndex(1);
        }
    });
    go(1, 1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    // Shows that the slot above did act during the counting pass; otherwise the list would still
    // read "2 Pass" and the checks below would prove nothing.
    QCOMPARE(w->styleList()->currentText(), QStringLiteral("Normal"));
    // Three rows, although "Male" is now selected and would leave two: both passes keep the filter
    // and the style that were set when "Go" was pressed.
    QCOMPARE(rows(1, false).size(), 3);
    QCOMPARE(rows(1, false).last(), QStringLiteral("3 Of 3 First3 Last00003 M"));
    QTRY_COMPARE(w->pauseButton()->text(), QStringLiteral("Go"));
    QVERIFY(!w->isCountingPass());
    QCoreApplication::processEvents();
    QCOMPARE(m_preview.shown, 1);   // no run restarts itself

    // The next run takes the new entries: "Normal", men only.
    QTest::mouseClick(w->pauseButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 2, 30000);
    QCOMPARE(rows(2), (QStringList{"1 First1 Last00001 M", "3 First3 Last00003 M"}));
}

void NewStyleReportTest::twoUpPlacesTwoPerRow()
{
    m_folder->addNumbered(5);
    QVERIFY(start());
    go(1, 1, 3);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    // The fifth person stands alone in the last row. The page number remains in the list because
    // nothing is cut off here.
    QCOMPARE(rows(1, false), (QStringList{"First1 Last00001 First2 Last00002", "First3 Last00003 First4 Last00004",
                                          "First5 Last00005", "Page 1"}));
}

void NewStyleReportTest::pauseAndRestartSkipNothing()
{
    const int count = 1200;
    m_folder->addNumbered(count);
    NewStyleReport *w = start();
    QVERIFY(w);
    // The small budget spreads the 1200 records over several ticks, so that the third tick falls
    // in the middle of the run. The check of readWhenHeld against 0 and count makes sure that it
    // did.
    w->reportManager().setTickBudget(1);
    int ticks = 0;
    // -1 means that the slot has not yet paused the run; the wait below looks for any value from 0
    // up.
    int readWhenHeld = -1;
    connect(w, &ProgressWindow::ticked, w, [&] {
        if (++ticks == 3) {
            // The click comes from within a tick, so pausing has to work while the run's own step
            // is still on the call stack.
            QTest::mouseClick(w->pauseButton(), Qt::LeftButton);
            readWhenHeld = w->processManager().recordsRead();
        }
    });
    go(1, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(readWhenHeld >= 0, true, 30000);
    QCOMPARE(w->pauseButton()->text(), QStringLiteral("Restart"));
    QCOMPARE(w->timerValue(), 0);
    QVERIFY(readWhenHeld > 0 && readWhenHeld < count);
    QCoreApplication::processEvents();
    // The count must not move while the run is held, even after the event loop has turned once
    // more.
    QCOMPARE(w->processManager().recordsRead(), readWhenHeld);
    QCOMPARE(m_preview.shown, 0);

    QTest::mouseClick(w->pauseButton(), Qt::LeftButton);
    QCOMPARE(w->pauseButton()->text(), QStringLiteral("Pause"));
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 60000);
    const QStringList printed = rows(1);
    QCOMPARE(printed.size(), count);
    // Row i must hold id i + 1. If the restart skipped person 500, printed[499] would show 501; a
    // person printed twice would shift the rows the other way.
    for (int i = 0; i < count; ++i)
        QCOMPARE(printed[i].section(QLatin1Char(' '), 0, 0).toInt(), i + 1);
}

void NewStyleReportTest::cancelInEveryState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("how");   // 0 the Cancel button, 1 Esc, 2 Esc while a list has the focus, 3 closed from outside
    // Three states with three ways out each, and one further row for Esc in a list, make ten rows.
    for (const char *state : {"Ready", "Running", "Held"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, Cancel").arg(state))) << state << 0;
        QTest::newRow(qPrintable(QStringLiteral("%1, Esc").arg(state))) << state << 1;
        QTest::newRow(qPrintable(QStringLiteral("%1, closed by the frame").arg(state))) << state << 3;
    }
    QTest::newRow("Ready, Esc in a list") << "Ready" << 2;
}

void NewStyleReportTest::cancelInEveryState()
{
    QFETCH(QString, state);
    QFETCH(int, how);
    m_folder->addNumbered(1000);
    NewStyleReport *w = start();
    QVERIFY(w);
    w->reportManager().setTickBudget(1);
    auto cancel = [w, how] {
        if (how == 3) {
            w->close();   // as the frame does when it ends
        } else if (how == 2) {
            // With the focus in a list the combo box receives the key first, so this shows that it
            // does not keep Esc from the window.
            w->orderList()->setFocus();
            QTest::keyClick(w->orderList(), Qt::Key_Escape);
        } else if (how == 1) {
            QTest::keyClick(w, Qt::Key_Escape);
        } else {
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        }
    };
    int ticks = 0;
    if (state == QLatin1String("Ready")) {
        cancel();
    } else {
        connect(w, &ProgressWindow::ticked, w, [&, w] {
            // Acts on the second tick alone, when the run is under way; later ticks return here
            // and do not cancel again.
            if (++ticks != 2)
                return;
            // For "Held" the pause and the cancel follow each other within the same tick.
            if (state == QLatin1String("Held"))
                QTest::mouseClick(w->pauseButton(), Qt::LeftButton);
            cancel();
        });
        go(1, 1, 1);
    }
    // The spy is looked at before waiting, since in the "Ready" state cancel() may already have
    // finished the window and wait() would then sit out its 30 seconds.
    QVERIFY(!m_finished->isEmpty() || m_finished->wait(30000));
    QCOMPARE(GlobalCodes::response(), Response::Cancelled);
    QCOMPARE(m_preview.shown, 0);
    // A cancelled run leaves no PDF behind, and no message is shown for it either.
    QVERIFY(!QFile::exists(m_preview.pdf(*m_folder, 1)));
    QVERIFY(m_messages->titles().isEmpty());
}

void NewStyleReportTest::noRecordsEndsTheProcedure()
{
    m_folder->add(1, QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("M"));
    QVERIFY(start());
    // Unlike a run that prints, one that finds nobody does not reset the window for another try:
    // it shows one message and finishes the procedure as cancelled.
    go(3, 1, 1);   // nobody is female
    QVERIFY(m_finished->wait(30000) || !m_finished->isEmpty());
    QCOMPARE(m_messages->titles(), QStringList{"No Records"});
    QCOMPARE(m_messages->last().procedure, QStringLiteral("PrintPEO:KeyId"));
    QCOMPARE(m_preview.shown, 0);
    QCOMPARE(GlobalCodes::response(), Response::Cancelled);
}

void NewStyleReportTest::tabFollowsTheWindowOrder()
{
    m_folder->addNumbered(3);
    NewStyleReport *w = start();
    QVERIFY(w);
    w->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the focus checks and key
    // clicks below would have nothing to work on.
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The first list is the first field; Tab goes through the lists, then
    // Cancel and "Go", and round again.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->whichList()));
    // Starts with the second list because the first already has the focus, and ends with the first
    // to prove that Tab wraps round.
    const QList<QWidget *> order{w->orderList(), w->styleList(), w->cancelButton(), w->pauseButton(), w->whichList()};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Space on "Go" starts the run; nothing was cancelled on the way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Four Tabs lead from the first list over the second, the third and Cancel to the "Go" button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->pauseButton()));
    QTest::keyClick(w->pauseButton(), Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(m_preview.shown, 1, 30000);
    QVERIFY(m_finished->isEmpty());
}

QTEST_MAIN(NewStyleReportTest)
#include "tst_new_style_report.moc"
