/*
 * Drives one report run at a time, from the first record to the printed sheets. openReport() reads
 * the first record and opens the recording; each tick() then prints the record in hand and reads
 * the next until its time is used up. Every way a run ends goes through requestClose(), which
 * stores the response before asking the window to close. closeRequest() later runs previewStep(),
 * and that response decides there whether the pages are shown or dropped. m_closing holds ticks
 * off between the request and the end of closeRequest().
 */
#include "framework/ui/report/report_manager.h"

#include <QApplication>

#include "framework/core/error_manager.h"
#include "framework/ui/report/previewer.h"
#include "framework/ui/report/report_process.h"
#include "framework/ui/report/program_printer.h"
#include "framework/ui/report/progress_window.h"

#include <QElapsedTimer>
#include <QMdiSubWindow>
#include <QPrinter>

namespace qm {

ReportManager::ReportManager(ProgressWindow &window, ReportProcess &process, const ReportLayout *report)
    : m_window(window), m_process(process), m_layout(report)
{
    m_window.setReportManager(this);
    m_process.setPercentListener([this](int pct) { m_window.showPercent(pct); });
    // The run counts as cancelled until endOfInput() says otherwise, so a window closed halfway
    // shows and prints nothing.
    setResponse(Response::Cancelled);
}

ReportManager::~ReportManager()
{
    // The window may have been given another manager since, whose link must stay. The percent
    // listener captures this object and would dangle if it were left in place.
    if (m_window.reportManager() == this)
        m_window.setReportManager(nullptr);
    m_process.setPercentListener({});
}

void ReportManager::setReport(const ReportLayout *report) { m_layout = report; }
const ReportLayout *ReportManager::chosenReport() const { return m_layout; }
Report &ReportManager::report() { return m_report; }
ReportProcess &ReportManager::process() { return m_process; }
ProgressWindow &ReportManager::window() { return m_window; }

void ReportManager::setOpenOnFirstTick(bool on) { m_openOnFirstTick = on; }
bool ReportManager::openOnFirstTick() const { return m_openOnFirstTick; }
void ReportManager::setKeepVisible(bool on) { m_keepVisible = on; }
bool ReportManager::keepVisible() const { return m_keepVisible; }
void ReportManager::setPreviewZoom(int percent) { m_zoom = percent; }
int ReportManager::previewZoom() const { return m_zoom; }
// At least one millisecond: 0 or -5 is stored as 1.
void ReportManager::setTickBudget(int milliseconds) { m_budgetMs = std::max(1, milliseconds); }

void ReportManager::setPrinter(QPrinter *printer) { m_printer = printer; }
// The printer is looked up on each call, so passing null to setPrinter() goes back to the
// program's printer. The manager never deletes the one it was given.
QPrinter &ReportManager::printer() const { return m_printer ? *m_printer : ProgramPrinter::printer(); }
void ReportManager::setPreviewFunction(PreviewFunction preview) { m_preview = std::move(preview); }

void ReportManager::printWithoutPreview(QPrinter *printer)
{
    setPrinter(printer);
    setPreviewFunction([](const std::vector<ReportPage> &, QPrinter &) { return true; });
}

Response ReportManager::response() const { return m_response; }

void ReportManager::setResponse(Response r)
{
    m_response = r;
    m_window.setResult(r);
}

bool ReportManager::openReport()
{
    m_openingFailed = false;
    m_closing = false;
    m_report.close();
    // Without a layout the process is not reset at all, and both cases end as a failed opening.
    if (!m_layout || !m_process.reset()) {
        if (!m_process.errorText().isEmpty())
            ErrorManager::instance().notify(QStringLiteral("Report Not Started"), m_process.errorText());
        m_openingFailed = true;
    } else {
        const FileResult first = m_process.next();
        if (first == FileResult::Ok) {
            m_report.open(*m_layout);
            // The setting serves one opening only; once this run is closed, a later tick does not
            // start another by itself.
            m_openOnFirstTick = false;
            return true;
        }
        // A read error has been shown by the file layer; only an empty
        // selection is "No Records".
        if (first == FileResult::EndOfFile)
            ErrorManager::instance().throwMessage(Msg::NoRecords);
        m_openingFailed = true;
    }
    requestClose(Response::Cancelled);
    return false;
}

void ReportManager::takeRecord()
{
    // A layout without detail bands prints nothing, but tick() still reads through its records.
    // The check also keeps front() off an empty list.
    if (m_layout && !m_layout->details.empty())
        m_report.print(m_layout->details.front());
}

void ReportManager::tick()
{
    // Nothing more is read once Cancel or the end of input asked to close.
    if (m_closing)
        return;
    if (!m_report.isOpen()) {
        // With the setting off, ticks do nothing until someone calls openReport().
        if (!m_openOnFirstTick || !openReport())
            return;
    }
    QElapsedTimer clock;
    clock.start();
    // The record in hand was read by openReport() or by the previous pass, so it is printed before
    // the next read; reading first would lose the first record. The clock is checked after each
    // record: with a budget of 25 ms and records taking 10 ms, a tick handles three and stops at
    // 30 ms. One record is handled however long it takes.
    do {
        takeRecord();
        const FileResult r = m_process.next();
        if (r == FileResult::EndOfFile) {
            endOfInput();
            return;
        }
        if (r != FileResult::Ok) {
            // The file layer has shown what went wrong; a report that lost
            // records on the way is not offered as complete.
            requestClose(Response::Cancelled);
            return;
        }
    } while (clock.elapsed() < m_budgetMs);
}

void ReportManager::endOfInput()
{
    requestClose(m_process.recordsRead() > 0 ? Response::Completed : Response::Cancelled);
}

void ReportManager::cancel()
{
    requestClose(Response::Cancelled);
}

void ReportManager::requestClose(Response response)
{
    setResponse(response);
    m_closing = true;
    m_window.setTimerValue(0);
    m_window.postCloseRequest();
}

void ReportManager::previewStep()
{
    if (!m_report.isOpen() || m_response != Response::Completed) {
        m_report.discardPages();
        return;
    }
    // The page in progress joins pages() only here, so this must come before the preview or the
    // last page would be missing.
    m_report.finish();
    bool print = false;
    if (m_preview) {
        print = m_preview(m_report.pages(), printer());
    } else {
        Previewer previewer(m_report.pages(), printer(), m_window.window());
        previewer.setZoom(m_zoom);
        previewer.setUserZoom(true);
        previewer.setMaximised(true);
        // Set only while run() is active, since the previewer lives on this stack frame;
        // closePreview() and isPreviewing() rely on it being null otherwise.
        m_previewer = &previewer;
        print = previewer.run();
        m_previewer = nullptr;
    }
    ++m_previews;
    if (print) {
        // Sending thousands of pages takes seconds: the pointer says so.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool sent = printPages(m_report.pages(), printer());
        QApplication::restoreOverrideCursor();
        if (sent)
            m_printed += int(m_report.pages().size());
        else
            ErrorManager::instance().notify(QStringLiteral("Print Error"),
                                            QStringLiteral("The report could not be sent to the printer."));
    }
    m_report.discardPages();
}

bool ReportManager::closeRequest()
{
    m_window.setTimerValue(0);
    if (!m_keepVisible) {
        // In an MDI area the frame around the window has to be hidden too, or it would stay behind
        // empty. Without such a parent the cast gives null and the window itself is hidden.
        QWidget *frame = qobject_cast<QMdiSubWindow *>(m_window.parentWidget());
        (frame ? frame : static_cast<QWidget *>(&m_window))->hide();
    }
    // The preview comes before close(), which discards the pages. m_closing is cleared only after
    // both, so that ticks arriving during the preview read nothing.
    previewStep();
    m_report.close();
    m_closing = false;
    emit runEnded();
    return true;
}

bool ReportManager::isPreviewing() const { return m_previewer != nullptr; }

void ReportManager::closePreview()
{
    if (m_previewer)
        m_previewer->reject();
}

bool ReportManager::openingFailed() const { return m_openingFailed; }
int ReportManager::previewsShown() const { return m_previews; }
int ReportManager::pagesPrinted() const { return m_printed; }

} // namespace qm
