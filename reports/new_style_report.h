#pragma once
// PrintPEO:KeyId, the "New Style Report": the user picks which people
// (all, male, female), the order and the style ("Normal", "2 Pass", "2-up")
// in the progress window, presses "Go", and may pause, restart and run again
// after each preview; only Cancel (or Esc) ends it.

#include "people/people.h"
#include "framework/ui/report/progress_window.h"
#include "framework/ui/report/report_engine.h"

#include <cstdint>
#include <memory>

class QComboBox;
class QPushButton;

namespace qm {

class ProcessManager;
class ReportManager;

class NewStyleReport : public ProgressWindow {
    Q_OBJECT
public:
    enum class Style { Normal, TwoPass, TwoUp };

    explicit NewStyleReport(QWidget *parent = nullptr);
    ~NewStyleReport() override;

    ReportManager &reportManager() const;
    ProcessManager &processManager() const;

    QComboBox *whichList() const;     // ?LIST1
    QComboBox *orderList() const;     // ?LIST2
    QComboBox *styleList() const;     // ?LIST3
    QPushButton *pauseButton() const; // ?PAUSE

    bool isPaused() const;
    bool isCancelled() const;
    bool isCountingPass() const;
    Style runStyle() const;
    std::int32_t recordsPrinted() const;
    std::int32_t totalRecordsPrinted() const;
    const ReportLayout &report(Style style) const;

    // Filter and order texts of the list entries (1 for the first entry).
    static QString filterFor(int whichEntry);
    static QString orderFor(int orderEntry);

protected:
    void timerTick() override;
    void cancelPressed() override;
    bool closeRequested() override;
    void keyPressEvent(QKeyEvent *event) override;
    void windowEnded() override;

private:
    class Manager;
    friend class Manager;

    void pausePressed();
    void openRun();
    void takeRecord();
    void resetAfterRun();

    std::unique_ptr<ProcessManager> m_process;
    ReportLayout m_normal;
    ReportLayout m_twoPass;
    ReportLayout m_twoUp;
    std::unique_ptr<Manager> m_manager;

    QComboBox *m_which = nullptr;
    QComboBox *m_order = nullptr;
    QComboBox *m_style = nullptr;
    QPushButton *m_pause = nullptr;

    bool m_paused = false;
    int m_savedTimer = 0;
    bool m_cancelled = false;
    bool m_countingPass = false;
    Style m_runStyle = Style::Normal;
    QString m_countedFilter;
    QString m_countedOrder;
    std::int32_t m_recordsPrinted = 0;
    std::int32_t m_totalRecordsPrinted = 0;
    bool m_openedFile = false;
    bool m_fileOpen = false;
};

} // namespace qm
