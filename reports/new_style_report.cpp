#include "reports/new_style_report.h"

#include "framework/ui/report/report_manager.h"
#include "framework/ui/window/procedures.h"
#include "reports/people_view.h"
#include "reports/process_manager.h"
#include "reports/report_layouts.h"
#include "reports/report_procedures.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

namespace qm {

// The report manager with this procedure's own opening, per-record and
// preview steps.
class NewStyleReport::Manager : public ReportManager {
public:
    Manager(NewStyleReport &w) : ReportManager(w, *w.m_process, &w.m_normal), m_w(w) {}

    bool openReport() override
    {
        m_w.openRun();
        return ReportManager::openReport();
    }
    void takeRecord() override { m_w.takeRecord(); }
    void previewStep() override
    {
        // A counting pass shows and prints nothing.
        if (m_w.m_countingPass) {
            report().discardPages();
            return;
        }
        ReportManager::previewStep();
    }

private:
    NewStyleReport &m_w;
};

NewStyleReport::NewStyleReport(QWidget *parent)
    : ProgressWindow(QString::fromLatin1(ProcedureName::PrintByKeyId), QSize(142, 147), QPoint(19, 115), parent)
{
    m_fileOpen = PeopleFile::shared().open();
    m_openedFile = m_fileOpen;

    auto list = [this](const char *name, const QString &entries, int y, int drop) {
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->addItems(entries.split(QLatin1Char('|')));
        box->setMaxVisibleItems(drop);
        box->setCurrentIndex(0);
        placeControl(box, 16, y, 110, 9);
        box->resize(box->width(), std::max(box->height(), box->sizeHint().height()));
        return box;
    };
    m_which = list("?LIST1", QStringLiteral("All|Male|Female"), 40, 3);
    m_order = list("?LIST2", QStringLiteral("By ID|By Last Name|By First Name|By Gender"), 60, 10);
    m_style = list("?LIST3", QStringLiteral("Normal|2 Pass|2-up"), 80, 10);

    m_pause = new QPushButton(QStringLiteral("Pause"), this);
    m_pause->setObjectName(QStringLiteral("?PAUSE"));
    m_pause->setAutoDefault(false);
    placeControl(m_pause, 75, 115, 50, 15);
    connect(m_pause, &QPushButton::clicked, this, [this] { pausePressed(); });
    // Tab follows the window's order, the lists before Cancel and "Go"
    // (Cancel belongs to the progress window, which made it first), and the
    // first list is the window's first field.
    setTabOrder(m_which, m_order);
    setTabOrder(m_order, m_style);
    setTabOrder(m_style, cancelButton());
    setTabOrder(cancelButton(), m_pause);
    m_which->setFocus();

    m_process = std::make_unique<ProcessManager>(std::make_unique<PeopleView>());
    m_process->setApproximateCount(25);
    m_process->setOrder(QString());

    const PeopleRecord &record = m_process->record();
    m_normal = newStyleReport(record);
    m_twoPass = twoPassReport(record, m_recordsPrinted, m_totalRecordsPrinted);
    m_twoUp = twoUpReport(record);

    m_manager = std::make_unique<Manager>(*this);
    m_manager->setPreviewZoom(100);
    m_manager->setOpenOnFirstTick(true);
    setUserString(QString());

    // Opens paused: nothing is read until "Go".
    m_savedTimer = 1;
    setTimerValue(0);
    m_pause->setText(QStringLiteral("Go"));
    m_paused = true;

    if (!m_fileOpen)
        QMetaObject::invokeMethod(this, [this] { cancelPressed(); }, Qt::QueuedConnection);
}

NewStyleReport::~NewStyleReport()
{
    // A window destroyed without ending (its frame went away) gives the
    // file back all the same.
    m_manager.reset();
    windowEnded();
}

ReportManager &NewStyleReport::reportManager() const { return *m_manager; }
ProcessManager &NewStyleReport::processManager() const { return *m_process; }
QComboBox *NewStyleReport::whichList() const { return m_which; }
QComboBox *NewStyleReport::orderList() const { return m_order; }
QComboBox *NewStyleReport::styleList() const { return m_style; }
QPushButton *NewStyleReport::pauseButton() const { return m_pause; }
bool NewStyleReport::isPaused() const { return m_paused; }
bool NewStyleReport::isCancelled() const { return m_cancelled; }
bool NewStyleReport::isCountingPass() const { return m_countingPass; }
NewStyleReport::Style NewStyleReport::runStyle() const { return m_runStyle; }
std::int32_t NewStyleReport::recordsPrinted() const { return m_recordsPrinted; }
std::int32_t NewStyleReport::totalRecordsPrinted() const { return m_totalRecordsPrinted; }

const ReportLayout &NewStyleReport::report(Style style) const
{
    switch (style) {
    case Style::TwoPass: return m_twoPass;
    case Style::TwoUp: return m_twoUp;
    case Style::Normal: break;
    }
    return m_normal;
}

QString NewStyleReport::filterFor(int whichEntry)
{
    switch (whichEntry) {
    case 1: return QString();
    case 2: return QStringLiteral("PEO:Gender='M'");
    default: return QStringLiteral("PEO:Gender='F'");
    }
}

QString NewStyleReport::orderFor(int orderEntry)
{
    switch (orderEntry) {
    case 1: return peopleLabel(PeopleField::Id);
    case 2: return peopleLabel(PeopleField::LastName);
    case 3: return peopleLabel(PeopleField::FirstName);
    default: return peopleLabel(PeopleField::Gender);
    }
}

void NewStyleReport::pausePressed()
{
    if (m_paused) {
        setTimerValue(m_savedTimer);
        m_pause->setText(QStringLiteral("Pause"));
    } else {
        m_savedTimer = timerValue();
        setTimerValue(0);
        m_pause->setText(QStringLiteral("Restart"));
    }
    m_paused = !m_paused;
}

void NewStyleReport::openRun()
{
    // The printing pass that follows a counting pass keeps the counted
    // selection and style, so the totals it prints are the ones it counted
    // even if the lists were changed while counting.
    if (m_countingPass) {
        m_process->setFilter(m_countedFilter);
        m_process->setOrder(m_countedOrder);
        m_runStyle = Style::TwoPass;
        m_manager->setReport(&m_twoPass);
        m_recordsPrinted = 0;
        m_countingPass = false;
        return;
    }
    m_process->setFilter(filterFor(m_which->currentIndex() + 1));
    m_process->setOrder(orderFor(m_order->currentIndex() + 1));
    switch (m_style->currentIndex() + 1) {
    case 1:
        m_runStyle = Style::Normal;
        m_manager->setReport(&m_normal);
        break;
    case 2:
        m_runStyle = Style::TwoPass;
        m_manager->setReport(&m_twoPass);
        m_recordsPrinted = 0;
        m_countingPass = !m_countingPass;
        m_countedFilter = m_process->filter();
        m_countedOrder = orderFor(m_order->currentIndex() + 1);
        break;
    case 3:
        m_runStyle = Style::TwoUp;
        m_manager->setReport(&m_twoUp);
        break;
    default:
        break;   // no valid entry: the previous report and style stay
    }
}

void NewStyleReport::takeRecord()
{
    if (m_runStyle == Style::TwoPass) {
        ++m_recordsPrinted;
        if (m_countingPass)
            return;   // counting only
    }
    // The record goes into the report openRun() chose for the run's style.
    m_manager->report().print(m_manager->chosenReport()->details.front());
}

void NewStyleReport::timerTick()
{
    if (m_paused)
        return;
    ProgressWindow::timerTick();
}

void NewStyleReport::cancelPressed()
{
    ProgressWindow::cancelPressed();
    m_cancelled = true;
}

void NewStyleReport::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelButton()->click();
        event->accept();
        return;
    }
    ProgressWindow::keyPressEvent(event);
}

bool NewStyleReport::closeRequested()
{
    if (!closeFromRun()) {
        // Closed from outside (the frame is ending): the window goes as with
        // Cancel, or the frame could never close while it is open.
        m_cancelled = true;
        m_manager->setResponse(Response::Cancelled);
    }
    m_manager->setKeepVisible(true);
    m_manager->closeRequest();
    if (m_cancelled || m_manager->openingFailed() || !m_fileOpen)
        return true;
    resetAfterRun();
    return false;
}

void NewStyleReport::resetAfterRun()
{
    setThermometer(0);
    setPercentText(QStringLiteral("0% Completed"));
    m_manager->setOpenOnFirstTick(true);
    setTimerValue(0);
    m_pause->setText(QStringLiteral("Go"));
    m_paused = true;
    m_process->close();
    m_manager->setResponse(Response::Cancelled);
    if (m_countingPass) {
        // The counting pass is over: the printing pass starts at once.
        QMetaObject::invokeMethod(m_pause, &QPushButton::click, Qt::QueuedConnection);
        m_totalRecordsPrinted = m_recordsPrinted;
    }
    update();
}

void NewStyleReport::windowEnded()
{
    m_process->close();
    if (m_openedFile) {
        PeopleFile::shared().close();
        m_openedFile = false;
    }
}

} // namespace qm
