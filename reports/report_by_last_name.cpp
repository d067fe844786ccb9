#include "reports/report_by_last_name.h"

#include "framework/ui/report/report_manager.h"
#include "framework/ui/window/procedures.h"
#include "reports/people_view.h"
#include "reports/process_manager.h"
#include "reports/report_layouts.h"
#include "reports/report_procedures.h"

#include <QShowEvent>

namespace qm {

ReportByLastName::ReportByLastName(QWidget *parent)
    : ProgressWindow(QString::fromLatin1(ProcedureName::PrintByLastName), QSize(142, 59), QPoint(45, 42), parent)
{
    // The window base has named the procedure and taken the request over.
    m_fileOpen = PeopleFile::shared().open();
    m_openedFile = m_fileOpen;

    m_process = std::make_unique<ProcessManager>(std::make_unique<PeopleView>());
    m_process->setStepEstimator(true);
    m_process->setKey(PeopleOrder::KeyLastName);
    m_report = lastNameReport(m_process->record());

    m_manager = std::make_unique<ReportManager>(*this, *m_process, &m_report);
    m_manager->setPreviewZoom(100);
    setThermometer(0);
    setUserString(QString());

    // Started by the browse's print command: only the current record's last name.
    if (request() == Request::Process)
        m_process->setRange(PeopleFile::shared().buffer().lastName);
}

ReportByLastName::~ReportByLastName()
{
    // A window destroyed without ending (its frame went away) gives the
    // file back all the same.
    m_manager.reset();
    windowEnded();
}

ReportManager &ReportByLastName::reportManager() const { return *m_manager; }
ProcessManager &ReportByLastName::processManager() const { return *m_process; }
const ReportLayout &ReportByLastName::layout() const { return m_report; }

void ReportByLastName::showEvent(QShowEvent *event)
{
    ProgressWindow::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // The report opens as soon as the window is up, before the first tick.
    QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

void ReportByLastName::start()
{
    if (!m_fileOpen) {
        m_manager->cancel();
        return;
    }
    if (m_manager->openReport())
        setTimerValue(1);
}

void ReportByLastName::windowEnded()
{
    m_process->close();
    if (m_openedFile) {
        PeopleFile::shared().close();
        m_openedFile = false;
    }
}

} // namespace qm
