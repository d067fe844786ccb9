#pragma once
// PrintPEO:KeyLastName: prints the people file in last-name order, or only
// the people of one last name when started with the request "process" (the
// browse's print command puts the current record in the shared buffer).

#include "people/people.h"
#include "framework/ui/report/progress_window.h"
#include "framework/ui/report/report_engine.h"

#include <memory>

namespace qm {

class ProcessManager;
class ReportManager;

class ReportByLastName : public ProgressWindow {
    Q_OBJECT
public:
    explicit ReportByLastName(QWidget *parent = nullptr);
    ~ReportByLastName() override;

    ReportManager &reportManager() const;
    ProcessManager &processManager() const;
    const ReportLayout &layout() const;

protected:
    void showEvent(QShowEvent *event) override;
    void windowEnded() override;

private:
    void start();

    std::unique_ptr<ProcessManager> m_process;
    ReportLayout m_report;
    std::unique_ptr<ReportManager> m_manager;
    bool m_openedFile = false;
    bool m_fileOpen = false;
    bool m_started = false;
};

} // namespace qm
