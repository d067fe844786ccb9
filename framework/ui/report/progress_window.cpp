/*
 * Shows the progress of a report run and turns the window's timer, Cancel button and close
 * requests into calls on the report manager. Each tick emits a signal and then goes through a
 * virtual handler to the manager; Cancel and closing take similar virtual steps that subclasses
 * can extend. Without a manager, ticks do nothing more, and Cancel and close requests simply close
 * the window. A close asked for by the run is queued and flagged, so that handlers can tell it
 * from one that comes from outside.
 */
#include "framework/ui/report/progress_window.h"

#include "framework/ui/window/dialog_units.h"
#include "framework/ui/report/report_process.h"
#include "framework/ui/report/report_manager.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace qm {

ProgressWindow::ProgressWindow(const QString &procedure, QSize size, QPoint cancelAt, QWidget *parent)
    : ProcedureWindow(procedure, parent)
{
    setWindowTitle(QStringLiteral("Progress..."));
    // The window is drawn in the system's own font at its default size.
    setFixedSize(DialogUnits::toPixels(this, size));

    m_thermometer = new QProgressBar(this);
    m_thermometer->setObjectName(QStringLiteral("?PROGRESS:THERMOMETER"));
    m_thermometer->setRange(0, 100);
    m_thermometer->setValue(0);
    m_thermometer->setTextVisible(false);
    placeControl(m_thermometer, 15, 15, 111, 12);

    m_userString = new QLabel(this);
    m_userString->setObjectName(QStringLiteral("?PROGRESS:USERSTRING"));
    m_userString->setAlignment(Qt::AlignCenter);
    placeControl(m_userString, 0, 3, 141, 10);

    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("?PROGRESS:PCTTEXT"));
    m_percent->setAlignment(Qt::AlignCenter);
    placeControl(m_percent, 0, 30, 141, 10);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("?PROGRESS:CANCEL"));
    // Qt lets Enter press an auto-default button in a dialog; switched off, a stray Enter does not
    // cancel the run.
    m_cancel->setAutoDefault(false);
    placeControl(m_cancel, cancelAt.x(), cancelAt.y(), 50, 15);
    // The lambda makes a virtual call at the time of the click, so a subclass's override is
    // reached.
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelPressed(); });

    // Qt's default coarse timer may be off by about five percent; the run is paced by these ticks.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        emit ticked();
        timerTick();
    });
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::setReportManager(ReportManager *manager) { m_manager = manager; }
ReportManager *ProgressWindow::reportManager() const { return m_manager; }

void ProgressWindow::setTimerValue(int hundredths)
{
    // A negative value counts as 0 and stops the timer. Otherwise hundredths become milliseconds:
    // 5 gives 50 ms. Setting a value on a running timer restarts its interval.
    m_timerValue = std::max(0, hundredths);
    if (m_timerValue == 0)
        m_timer.stop();
    else
        m_timer.start(m_timerValue * 10);
}

int ProgressWindow::timerValue() const { return m_timerValue; }

void ProgressWindow::showPercent(int percent)
{
    // The text is made from the percentage as given, while the bar is clamped: for 120 it stands
    // at 100.
    setPercentText(ReportProcess::percentText(percent));
    setThermometer(percent);
}

int ProgressWindow::thermometer() const { return m_thermometer->value(); }
void ProgressWindow::setThermometer(int value) { m_thermometer->setValue(std::clamp(value, 0, 100)); }
void ProgressWindow::setPercentText(const QString &text) { m_percent->setText(text); }
QString ProgressWindow::percentText() const { return m_percent->text(); }
void ProgressWindow::setUserString(const QString &text) { m_userString->setText(text); }

QProgressBar *ProgressWindow::thermometerBar() const { return m_thermometer; }
QLabel *ProgressWindow::percentLabel() const { return m_percent; }
QPushButton *ProgressWindow::cancelButton() const { return m_cancel; }

void ProgressWindow::placeControl(QWidget *control, int x, int y, int width, int height)
{
    control->setGeometry(DialogUnits::toPixels(this, x, y, width, height));
}

void ProgressWindow::postCloseRequest()
{
    // One close request at a time: Cancel pressed right at the end of input
    // must not run the close handling twice.
    if (m_closePosted)
        return;
    m_closePosted = true;
    // Queued, so the close runs only after the current handler, such as a timer tick, has returned
    // to the event loop.
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before closing, so that a new request can be posted if this one is refused.
        m_closePosted = false;
        // Closing may delete the window, so the flag is reset only if the window still exists.
        QPointer<ProgressWindow> self(this);
        m_closeFromRun = true;
        close();
        if (self)
            m_closeFromRun = false;
    }, Qt::QueuedConnection);
}

void ProgressWindow::timerTick()
{
    if (m_manager)
        m_manager->tick();
}

void ProgressWindow::cancelPressed()
{
    if (m_manager)
        m_manager->cancel();
    else
        postCloseRequest();
}

bool ProgressWindow::closeRequested()
{
    return m_manager ? m_manager->closeRequest() : true;
}

void ProgressWindow::showEvent(QShowEvent *event)
{
    ProcedureWindow::showEvent(event);
    if (m_shown)
        return;
    // The frame is set up on the first show only; the show() in the queued step must not start it
    // again.
    m_shown = true;
    // In the frame: a dialog frame without the system menu, centred.
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!sub)
        return;
    QPointer<QMdiSubWindow> guard(sub);
    // Changing window flags hides a widget, which must not happen inside its own show event. The
    // step therefore waits for the event loop, and the guard covers a subwindow deleted meanwhile.
    QMetaObject::invokeMethod(sub, [guard] {
        if (!guard)
            return;
        // The flags come before the move, because they decide the frame and so the size that is
        // centred.
        guard->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        if (QMdiArea *area = guard->mdiArea()) {
            const QRect room = area->viewport()->rect();
            guard->move(room.center() - QPoint(guard->width() / 2, guard->height() / 2));
        }
        // Needed because setWindowFlags() has hidden the subwindow.
        guard->show();
    }, Qt::QueuedConnection);
}

bool ProgressWindow::canClose()
{
    // A close from outside while the preview is open (the frame is ending)
    // closes the preview; the run then ends as after its Close button.
    if (m_manager && m_manager->isPreviewing()) {
        // This close is refused: the manager has yet to finish its run after the preview ends.
        m_manager->closePreview();
        return false;
    }
    const bool closes = closeRequested();
    // A refused close leaves the timer running, so the run goes on.
    if (closes)
        m_timer.stop();
    return closes;
}

} // namespace qm
