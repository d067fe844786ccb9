#pragma once
// The report manager: runs a report from a progress window. The window's
// timer paces the work (a bounded share of time per tick, so the window keeps
// answering Cancel); each record read by the process manager goes through
// the per-record step into the report; at the end of input the window is
// asked to close, and the close request hides it, shows the pages in the
// previewer and prints them if the user asks for it.
//
// Procedures change single steps by overriding openReport(), takeRecord()
// and previewStep() and call the standard behaviour where they need it.

#include "framework/core/global_codes.h"
#include "framework/ui/report/report_engine.h"

#include <QObject>
#include <functional>
#include <vector>

class QPrinter;

namespace qm {

class Previewer;
class ReportProcess;
class ProgressWindow;

class ReportManager : public QObject {
    Q_OBJECT
public:
    // Wires itself to the window's timer ticks, Cancel and close requests.
    // The procedure owns the manager and destroys it before the process manager.
    ReportManager(ProgressWindow &window, ReportProcess &process, const ReportLayout *report);
    ~ReportManager() override;

    // The report the manager opens, prints into and previews.
    void setReport(const ReportLayout *report);
    const ReportLayout *chosenReport() const;
    Report &report();
    ReportProcess &process();
    ProgressWindow &window();

    // Open the report on the first timer tick of a run instead of at once.
    void setOpenOnFirstTick(bool on);
    bool openOnFirstTick() const;
    // Keep the progress window visible while the pages are previewed.
    void setKeepVisible(bool on);
    bool keepVisible() const;
    // The previewer's starting zoom in percent.
    void setPreviewZoom(int percent);
    int previewZoom() const;
    // Time one tick may spend reading and printing, in milliseconds.
    void setTickBudget(int milliseconds);

    // Where printed pages go: the program's printer unless one is given.
    void setPrinter(QPrinter *printer);
    QPrinter &printer() const;
    // Replaces the previewer window: called with the finished pages and the
    // printer, returns whether to print them. Tests and the benchmark use
    // printWithoutPreview(), which answers "print" without a window.
    using PreviewFunction = std::function<bool(const std::vector<ReportPage> &pages, QPrinter &printer)>;
    void setPreviewFunction(PreviewFunction preview);
    void printWithoutPreview(QPrinter *printer);

    Response response() const;
    void setResponse(Response r);

    // The standard steps.
    // Resets the view and reads the first record; with none, message 22 and
    // a close request. Then opens the chosen report.
    virtual bool openReport();
    // Prints the current record: the chosen report's first detail band.
    virtual void takeRecord();
    // Finishes the last page, shows the previewer (response completed only)
    // and prints or discards the pages.
    virtual void previewStep();

    // One timer tick: opens the report first if the setting says so, then
    // hands records to takeRecord() until the tick's time is used up.
    void tick();
    // Cancel: response cancelled and a close request.
    void cancel();
    // The standard close handling; true lets the window close.
    bool closeRequest();

    // Whether the previewer is open (the other windows stay usable while it
    // is), and closing it as its Close button does: nothing is printed.
    bool isPreviewing() const;
    void closePreview();

    // Whether the last opening failed (no record, or the view could not be read).
    bool openingFailed() const;
    // Number of times the previewer was shown and sheets printed, for the
    // program's own checks.
    int previewsShown() const;
    int pagesPrinted() const;

signals:
    void runEnded();

private:
    void endOfInput();
    void requestClose(Response response);

    ProgressWindow &m_window;
    ReportProcess &m_process;
    const ReportLayout *m_layout = nullptr;
    Report m_report;
    bool m_openOnFirstTick = false;
    bool m_keepVisible = false;
    bool m_openingFailed = false;
    bool m_closing = false;      // a close request is on its way
    int m_zoom = 100;
    int m_budgetMs = 25;
    QPrinter *m_printer = nullptr;
    PreviewFunction m_preview;
    Previewer *m_previewer = nullptr;   // while it is open
    Response m_response = Response::Cancelled;
    int m_previews = 0;
    int m_printed = 0;
};

} // namespace qm
