#pragma once
// The progress window of a report run: progress bar, a user text, the
// percentage text and a Cancel button, with the window's timer that paces the
// run. Sizes are dialog units of the window's font. The report manager wires
// itself to the window's timer, its Cancel button and its close requests.

#include "framework/ui/window/procedure_window.h"

#include <QPoint>
#include <QSize>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qm {

class ReportManager;

class ProgressWindow : public ProcedureWindow {
    Q_OBJECT
public:
    // `size` and `cancelAt` in dialog units.
    ProgressWindow(const QString &procedure, QSize size, QPoint cancelAt, QWidget *parent = nullptr);
    ~ProgressWindow() override;

    // The manager that handles ticks, Cancel and close requests (not owned).
    void setReportManager(ReportManager *manager);
    ReportManager *reportManager() const;

    // The window's timer in hundredths of a second; 0 stops it.
    void setTimerValue(int hundredths);
    int timerValue() const;

    // Progress:Thermometer and the percentage text follow the percentage.
    void showPercent(int percent);
    int thermometer() const;
    void setThermometer(int value);
    void setPercentText(const QString &text);
    QString percentText() const;
    void setUserString(const QString &text);

    QProgressBar *thermometerBar() const;
    QLabel *percentLabel() const;
    QPushButton *cancelButton() const;

    // Places a control of a subclass by dialog units.
    void placeControl(QWidget *control, int x, int y, int width, int height);

    // Posts a close request (the end of input, Cancel).
    void postCloseRequest();

signals:
    // Emitted for each timer tick before the report manager's handling.
    void ticked();

protected:
    // Window events of the run; subclasses add their own steps and call
    // these for the standard behaviour.
    virtual void timerTick();
    virtual void cancelPressed();
    // The close request: false keeps the window open.
    virtual bool closeRequested();
    bool canClose() override;
    void showEvent(QShowEvent *event) override;
    // Whether the close being handled is one the run posted (end of input,
    // Cancel) rather than one from outside, such as the frame ending.
    bool closeFromRun() const { return m_closeFromRun; }

private:
    ReportManager *m_manager = nullptr;
    QTimer m_timer;
    int m_timerValue = 0;
    QProgressBar *m_thermometer = nullptr;
    QLabel *m_userString = nullptr;
    QLabel *m_percent = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_closePosted = false;
    bool m_closeFromRun = false;
    bool m_shown = false;
};

} // namespace qm
