// The previewer window: where it starts, its page navigation, zoom, Print
// (through the printer dialog) and Close.

#include "framework/ui/report/previewer.h"
#include "framework/ui/report/report_engine.h"
#include "reports/report_layouts.h"
#include "report_fixture.h"

#include <QAction>
#include <QPrintPreviewWidget>
#include <QSpinBox>
#include <QtTest>

using namespace qm;
using namespace qm::test;

// Checks the previewer on a fixed report of three pages that is composed once for the whole class.
// Before each test and data row init() builds a new previewer on those pages and on a printer of a
// fresh folder, and shows it; the tests then work it through its named actions with trigger(). The
// printer dialog is replaced by a function that answers at once, and cleanup() takes that function
// away again.
class PreviewerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAtPageOneMaximisedAtTheZoom();
    void navigatesPages();
    void userZoom();
    void printAsksThePrinterDialog_data();
    void printAsksThePrinterDialog();
    void closeDoesNotPrint();

private:
    void trigger(const QString &action);

    // The layout is built on this record and reads it whenever a detail is printed, so the record
    // has to stay in place as long as the layout is used.
    PeopleRecord m_record;
    ReportLayout m_layout;
    Report m_report;
    std::unique_ptr<ReportFolder> m_folder;
    std::unique_ptr<Previewer> m_previewer;
    QPrinter *m_printer = nullptr;
    int m_dialogs = 0;
};

void PreviewerTest::initTestCase()
{
    m_layout = lastNameReport(m_record);
    m_report.open(m_layout);
    for (int i = 1; i <= 60; ++i) {
        // print() is given only the detail, not the data: each person must be written into the
        // shared record before the call.
        m_record = {i, QStringLiteral("F%1").arg(i), QStringLiteral("L%1").arg(i), QStringLiteral("M")};
        m_report.print(m_layout.details.front());
    }
    m_report.finish();
    // The navigation tests depend on exactly three pages; a layout that fits more or fewer rows on
    // a page is caught here first.
    QCOMPARE(m_report.pages().size(), size_t(3));
}

void PreviewerTest::init()
{
    m_folder = std::make_unique<ReportFolder>();
    m_printer = &m_folder->printer();
    m_previewer = std::make_unique<Previewer>(m_report.pages(), *m_printer);
    m_dialogs = 0;
    // Zoom, user zoom and maximising are set before prepareToShow(), and the window is shown last,
    // so the tests see these settings in its first state.
    m_previewer->setZoom(100);
    m_previewer->setUserZoom(true);
    m_previewer->setMaximised(true);
    m_previewer->prepareToShow();
    m_previewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_previewer.get()));
}

void PreviewerTest::cleanup()
{
    // The replacement is static and would outlive the test, while its lambda refers to local
    // variables of a test function that has returned.
    Previewer::setPrintDialog(nullptr);
    // Released before the folder, which owns the printer that the previewer was given.
    m_previewer.reset();
    m_folder.reset();
}

void PreviewerTest::trigger(const QString &action)
{
    auto *a = m_previewer->findChild<QAction *>(action);
    QVERIFY2(a, qPrintable(action));
    // The action must be usable as well as present. "Next Page" is therefore expected to stay
    // enabled on the last page, and "Previous Page" on the first.
    QVERIFY(a->isVisible() && a->isEnabled());
    a->trigger();
}

void PreviewerTest::startsAtPageOneMaximisedAtTheZoom()
{
    QVERIFY(m_previewer->windowState() & Qt::WindowMaximized);
    QCOMPARE(m_previewer->pageCount(), 3);
    QCOMPARE(m_previewer->currentPage(), 1);
    QCOMPARE(m_previewer->zoom(), 100);
    QCOMPARE(m_previewer->view()->zoomMode(), QPrintPreviewWidget::CustomZoom);
    QCOMPARE(m_previewer->view()->zoomFactor(), 1.0);
    QCOMPARE(m_previewer->view()->viewMode(), QPrintPreviewWidget::SinglePageView);
}

void PreviewerTest::navigatesPages()
{
    trigger(QStringLiteral("Next Page"));
    QCOMPARE(m_previewer->currentPage(), 2);
    trigger(QStringLiteral("Last Page"));
    QCOMPARE(m_previewer->currentPage(), 3);
    trigger(QStringLiteral("Next Page"));
    // Already on page 3 of 3: the step is ignored and does not wrap round to page 1.
    QCOMPARE(m_previewer->currentPage(), 3);
    trigger(QStringLiteral("First Page"));
    QCOMPARE(m_previewer->currentPage(), 1);
    trigger(QStringLiteral("Previous Page"));
    QCOMPARE(m_previewer->currentPage(), 1);
    auto *box = m_previewer->findChild<QSpinBox *>(QStringLiteral("PageNumber"));
    QVERIFY(box);
    QCOMPARE(box->maximum(), 3);
    box->setValue(2);
    QCOMPARE(m_previewer->currentPage(), 2);
}

void PreviewerTest::userZoom()
{
    trigger(QStringLiteral("Zoom In"));
    QCOMPARE(m_previewer->zoom(), 125);
    QCOMPARE(m_previewer->view()->zoomFactor(), 1.25);
    trigger(QStringLiteral("Zoom Out"));
    trigger(QStringLiteral("Zoom Out"));
    // Steps of 25: from 100 up to 125, then twice down over 100 to 75.
    QCOMPARE(m_previewer->zoom(), 75);
    m_previewer->setUserZoom(false);
    // Looked up directly because trigger() insists on a visible action; the hidden one still
    // exists and is found by its name.
    QVERIFY(!m_previewer->findChild<QAction *>(QStringLiteral("Zoom In"))->isVisible());
}

void PreviewerTest::printAsksThePrinterDialog_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("printer dialog confirmed") << true;
    QTest::newRow("printer dialog cancelled") << false;
}

void PreviewerTest::printAsksThePrinterDialog()
{
    QFETCH(bool, confirmed);
    QPrinter *asked = nullptr;
    Previewer::setPrintDialog([&](QPrinter &printer, QWidget *) {
        ++m_dialogs;
        // The address is kept to show that the dialog is offered the very printer given to the
        // previewer, not a copy.
        asked = &printer;
        return confirmed;
    });
    trigger(QStringLiteral("Print"));
    QCOMPARE(m_dialogs, 1);
    QCOMPARE(asked, m_printer);
    QCOMPARE(m_previewer->printChosen(), confirmed);
    // Confirming closes the previewer with Accepted; cancelling the dialog returns to the open
    // previewer, so the user can still look on or close it.
    QCOMPARE(m_previewer->isVisible(), !confirmed);
    if (confirmed)
        QCOMPARE(m_previewer->result(), int(QDialog::Accepted));
}

void PreviewerTest::closeDoesNotPrint()
{
    trigger(QStringLiteral("Close"));
    QVERIFY(!m_previewer->isVisible());
    QVERIFY(!m_previewer->printChosen());
    QCOMPARE(m_previewer->result(), int(QDialog::Rejected));
}

QTEST_MAIN(PreviewerTest)
#include "tst_previewer.moc"
