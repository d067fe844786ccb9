/*
 * Shows recorded report pages in a print preview and reports whether the user confirmed printing.
 * The preview widget asks for its pages through a signal, and they are drawn by the same
 * drawPages() that serves real output. Navigation goes through goToPage() and stepwise zoom
 * through setZoom(), which keep the page box and the remembered zoom in line with the view. run()
 * prepares the view, waits in a local event loop and returns the flag that print() sets; sending
 * the pages to the printer is left to its caller.
 */
#include "framework/ui/report/previewer.h"

#include "framework/ui/report/report_engine.h"

#include <QAction>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace qm {

namespace {
Previewer::PrintDialog &printDialogHook()
{
    // A function-local static is built on first use, so the hook can be set at any point of
    // program start.
    static Previewer::PrintDialog hook;
    return hook;
}

bool askPrinter(QPrinter &printer, QWidget *parent)
{
    // An empty hook falls through to the real dialog, which writes the user's choices into the
    // given printer.
    if (printDialogHook())
        return printDialogHook()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    return dialog.exec() == QDialog::Accepted;
}
} // namespace

void Previewer::setPrintDialog(PrintDialog dialog)
{
    printDialogHook() = std::move(dialog);
}

Previewer::Previewer(const std::vector<ReportPage> &pages, QPrinter &printer, QWidget *parent)
    : QDialog(parent), m_pages(pages), m_printer(printer)
{
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    m_view = new QPrintPreviewWidget(&m_printer, this);
    m_view->setObjectName(QStringLiteral("PreviewPages"));
    m_view->setViewMode(QPrintPreviewWidget::SinglePageView);
    // Connected before any preview is generated: the view has no pages until this signal is
    // answered.
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, &Previewer::paintPages);
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &Previewer::updatePageControls);

    m_tools = new QToolBar(this);
    auto add = [this](const QString &text, const QKeySequence &key, auto slot) {
        QAction *a = m_tools->addAction(text);
        a->setObjectName(text);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("Print"), QKeySequence::Print, [this] { print(); });
    m_tools->addSeparator();
    add(QStringLiteral("First Page"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { goToPage(1); });
    add(QStringLiteral("Previous Page"), QKeySequence(Qt::Key_PageUp), [this] { goToPage(currentPage() - 1); });
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("PageNumber"));
    m_pageBox->setMinimum(1);
    m_tools->addWidget(m_pageBox);
    m_pageCountLabel = new QLabel(this);
    m_tools->addWidget(m_pageCountLabel);
    // A typed number moves the view. The update that follows sets the box with its signals
    // blocked, so it does not come back here.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int page) { goToPage(page); });
    add(QStringLiteral("Next Page"), QKeySequence(Qt::Key_PageDown), [this] { goToPage(currentPage() + 1); });
    add(QStringLiteral("Last Page"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { goToPage(pageCount()); });
    m_tools->addSeparator();
    m_zoomActions << add(QStringLiteral("Zoom In"), QKeySequence::ZoomIn, [this] { zoomIn(); });
    m_zoomActions << add(QStringLiteral("Zoom Out"), QKeySequence::ZoomOut, [this] { zoomOut(); });
    m_zoomActions << add(QStringLiteral("Fit Width"), QKeySequence(), [this] {
        m_view->fitToWidth();
        // The fitted factor is read back so that the next step starts from what is seen: a fit at
        // 1.37 gives 137, and Zoom In then goes to 162.
        m_zoom = qRound(m_view->zoomFactor() * 100);
    });
    m_zoomActions << add(QStringLiteral("Whole Page"), QKeySequence(), [this] {
        m_view->fitInView();
        m_zoom = qRound(m_view->zoomFactor() * 100);
    });
    m_tools->addSeparator();
    add(QStringLiteral("Close"), QKeySequence(), [this] { reject(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tools);
    layout->addWidget(m_view, 1);

    setZoom(100);
}

Previewer::~Previewer() = default;

void Previewer::setZoom(int percent)
{
    // Any request is brought into 10 to 800 percent, so 0 becomes 10. The custom mode then ends a
    // fit mode, which would otherwise refit the page when the view is resized.
    m_zoom = std::clamp(percent, 10, 800);
    m_view->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_view->setZoomFactor(m_zoom / 100.0);
}

int Previewer::zoom() const { return m_zoom; }

void Previewer::setUserZoom(bool allowed)
{
    for (QAction *a : m_zoomActions)
        a->setVisible(allowed);
}

void Previewer::setMaximised(bool maximised) { m_maximised = maximised; }

void Previewer::prepareToShow()
{
    // Cleared for each showing, so a second run cannot return the answer of the first.
    m_printChosen = false;
    // The preview must be generated before goToPage(), which does nothing while the page count is
    // 0.
    m_view->updatePreview();
    setZoom(m_zoom);
    goToPage(1);
    setWindowState(m_maximised ? Qt::WindowMaximized : Qt::WindowNoState);
}

bool Previewer::run()
{
    prepareToShow();
    // Not exec(): that would make the preview modal to the whole program.
    // Only the report that shows it waits; the frame and the other windows
    // stay usable.
    setWindowModality(Qt::NonModal);
    QEventLoop loop;
    // Print and Close both end in the finished signal, so either one ends the wait.
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    raise();
    activateWindow();
    loop.exec();
    return m_printChosen;
}

bool Previewer::printChosen() const { return m_printChosen; }

int Previewer::currentPage() const { return m_view->currentPage(); }
int Previewer::pageCount() const { return m_view->pageCount(); }
QPrintPreviewWidget *Previewer::view() const { return m_view; }

void Previewer::goToPage(int page)
{
    // Without pages the clamp below would get an upper bound under its lower one, which is
    // undefined. With 12 pages, 0 goes to page 1 and 13 to page 12.
    if (pageCount() == 0)
        return;
    m_view->setCurrentPage(std::clamp(page, 1, pageCount()));
    updatePageControls();
}

void Previewer::print()
{
    // Declining the printer dialog leaves the preview open.
    if (!askPrinter(m_printer, this))
        return;
    m_printChosen = true;
    accept();
}

void Previewer::zoomIn()
{
    setZoom(m_zoom + 25);
}

void Previewer::zoomOut()
{
    // At 25 percent or less the zoom stays; 30 gives 5, which setZoom() raises to 10.
    setZoom(m_zoom > 25 ? m_zoom - 25 : m_zoom);
}

void Previewer::paintPages(QPrinter *printer)
{
    QPainter painter(printer);
    drawPages(painter, m_pages, *printer);
}

void Previewer::updatePageControls()
{
    // Both setters below can emit valueChanged, which would call goToPage() and end up here again.
    const QSignalBlocker block(m_pageBox);
    // The maximum comes first, or the box would cut a higher page number to its old limit. Both
    // values are at least 1 because the view can report 0 pages.
    m_pageBox->setMaximum(std::max(1, pageCount()));
    m_pageBox->setValue(std::max(1, currentPage()));
    m_pageCountLabel->setText(QStringLiteral(" of %1 ").arg(pageCount()));
}

} // namespace qm
