// The report manager's run on a progress window when the file fails in the
// middle of it. No file here can be made to fail halfway on demand, so a
// view that stops with a read error stands in for it.

#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"
#include "reports/process_manager.h"
#include "framework/ui/report/progress_window.h"
#include "framework/ui/report/report_manager.h"
#include "reports/report_layouts.h"
#include "report_fixture.h"

#include <QtTest>

using namespace qm;
using namespace qm::test;

namespace {

// Gives `good` records, then fails (or ends when `good` is negative).
class BreakingView : public ProcessView {
public:
    explicit BreakingView(int good, bool fails) : m_good(good), m_fails(fails) {}
    bool open(const ViewSetup &, QString *) override { m_at = 0; return true; }
    FileResult next(PeopleRecord &out) override
    {
        // With m_good at 40 the first 40 calls each give a record; from the 41st on m_at no longer
        // moves, so the view keeps giving the same end or failure until open() sets it back to 0.
        if (m_at >= m_good)
            return m_fails ? FileResult::Failed : FileResult::EndOfFile;
        ++m_at;
        out = {m_at, QStringLiteral("F%1").arg(m_at), QStringLiteral("L%1").arg(m_at), QStringLiteral("M")};
        return FileResult::Ok;
    }
    std::optional<PeopleRecord> first() override { return std::nullopt; }
    std::optional<PeopleRecord> last() override { return std::nullopt; }
    void close() override {}

private:
    int m_good;
    bool m_fails;
    int m_at = 0;
};

// Notes the mouse pointer the program shows when printing starts.
class PointerWatchingPrinter : public QPrinter {
public:
    // QPainter asks its device for the paint engine when it begins, so this override sees the
    // pointer at the moment printing starts. The method is const, hence the mutable list.
    QPaintEngine *paintEngine() const override
    {
        // overrideCursor() is null while no override is set; that is noted as the arrow, so a
        // missing busy pointer shows up as a wrong shape.
        const QCursor *cursor = QApplication::overrideCursor();
        pointers << (cursor ? cursor->shape() : Qt::ArrowCursor);
        return QPrinter::paintEngine();
    }
    mutable QList<Qt::CursorShape> pointers;
};

} // namespace

class ReportManagerTest : public QObject {
    Q_OBJECT
private slots:
    void readErrorIsNotACompletedReport_data();
    void readErrorIsNotACompletedReport();
    void printingShowsTheBusyPointer();
};

void ReportManagerTest::readErrorIsNotACompletedReport_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("response");
    QTest::addColumn<int>("previews");
    QTest::newRow("end of input") << false << int(Response::Completed) << 1;
    // Both rows read the same 40 records; what ends the reading alone decides between a completed
    // report with one preview and a cancelled one with none.
    QTest::newRow("read error halfway") << true << int(Response::Cancelled) << 0;
}

void ReportManagerTest::readErrorIsNotACompletedReport()
{
    QFETCH(bool, fails);
    QFETCH(int, response);
    QFETCH(int, previews);
    ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
    ReportFolder folder;
    ProcessManager process(std::make_unique<BreakingView>(40, fails));
    const ReportLayout layout = lastNameReport(process.record());
    auto *window = new ProgressWindow(QStringLiteral("Test"), QSize(142, 59), QPoint(45, 42));
    // The test never deletes the window itself. The guard turns null when the window is destroyed,
    // which the last check waits for.
    QPointer<ProgressWindow> guard(window);
    {
        // The manager works on the window and the process by reference, so this block ends its
        // life before the wait for the window to go.
        ReportManager manager(*window, process, &layout);
        PreviewSpy preview;
        preview.attach(manager, folder);
        QSignalSpy finished(window, &ProcedureWindow::finished);
        manager.setOpenOnFirstTick(true);
        window->show();
        window->setTimerValue(1);
        // wait() sees just the signals that arrive while it runs. If the window finished earlier
        // it returns false after the full 30 seconds, and the spy's own list then decides.
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
        QCOMPARE(int(finished.first().first().value<Response>()), response);
        QCOMPARE(preview.shown, previews);
        // The failing 41st call adds nothing to the count, so it is 40 in both cases.
        QCOMPARE(process.recordsRead(), 40);
    }
    QTRY_VERIFY(!guard);
}

void ReportManagerTest::printingShowsTheBusyPointer()
{
    ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
    ReportFolder folder;
    ProcessManager process(std::make_unique<BreakingView>(60, false));
    const ReportLayout layout = lastNameReport(process.record());
    auto *window = new ProgressWindow(QStringLiteral("Test"), QSize(142, 59), QPoint(45, 42));
    QPointer<ProgressWindow> guard(window);
    // Declared outside the manager's block because its list of pointers is checked after the
    // manager is gone.
    PointerWatchingPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(folder.path(QStringLiteral("busy.pdf")));
    {
        ReportManager manager(*window, process, &layout);
        manager.printWithoutPreview(&printer);
        QSignalSpy finished(window, &ProcedureWindow::finished);
        manager.setOpenOnFirstTick(true);
        window->show();
        window->setTimerValue(1);
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
        // The 60 records fill three pages of this layout; the finished PDF is counted again below.
        QCOMPARE(manager.pagesPrinted(), 3);
    }
    QVERIFY(!printer.pointers.isEmpty());
    QCOMPARE(printer.pointers.first(), Qt::WaitCursor);
    // The busy pointer has to be taken off again, or it would stay over the whole application.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(pdfPages(folder.path(QStringLiteral("busy.pdf"))), 3);
    QTRY_VERIFY(!guard);
}

QTEST_MAIN(ReportManagerTest)
#include "tst_report_manager.moc"
