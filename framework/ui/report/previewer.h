#pragma once
// The print previewer: shows a report's recorded pages, maximised, one page
// at a time from page 1 at the chosen zoom, with zoom, page navigation, Print
// and Close. Print asks the printer dialog (which also offers a PDF file) on
// the given printer; run() answers whether the user chose to print.

#include <QDialog>
#include "framework/ui/report/report_engine.h"

#include <functional>
#include <vector>

class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QSpinBox;
class QToolBar;

namespace qm {

class Previewer : public QDialog {
    Q_OBJECT
public:
    // `pages` and `printer` must outlive the previewer.
    Previewer(const std::vector<ReportPage> &pages, QPrinter &printer, QWidget *parent = nullptr);
    ~Previewer() override;

    void setZoom(int percent);
    int zoom() const;
    void setUserZoom(bool allowed);
    void setMaximised(bool maximised);

    // Shows the previewer and waits; true when the user chose to print and
    // confirmed the printer dialog.
    bool run();
    bool printChosen() const;
    // What run() does before it waits: page 1, the zoom, maximised.
    void prepareToShow();

    int currentPage() const;
    int pageCount() const;
    void goToPage(int page);
    QPrintPreviewWidget *view() const;

    // Actions, as their buttons do them.
    void print();
    void zoomIn();
    void zoomOut();

    // Replaces the printer dialog (tests: no person to answer it). Null puts
    // the real dialog back.
    using PrintDialog = std::function<bool(QPrinter &printer, QWidget *parent)>;
    static void setPrintDialog(PrintDialog dialog);

private:
    void paintPages(QPrinter *printer);
    void updatePageControls();

    const std::vector<ReportPage> &m_pages;
    QPrinter &m_printer;
    QPrintPreviewWidget *m_view = nullptr;
    QToolBar *m_tools = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    QList<QAction *> m_zoomActions;
    bool m_printChosen = false;
    bool m_maximised = true;
    int m_zoom = 100;
};

} // namespace qm
