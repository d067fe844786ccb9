#pragma once
// Browsepeople: the people file in a list, in identifier or last-name order,
// with the locators, edit in place, query by example and the print of the
// people of one last name.

#include "app/browse_people_source.h"
#include "app/browse_status.h"
#include "framework/ui/browse/browse_manager.h"
#include "framework/ui/window/procedure_window.h"

#include <memory>

class QKeyEvent;
class QPushButton;
class QTabWidget;
class QTableView;

namespace qm {

class QbeManager;

class BrowsePeopleWindow : public ProcedureWindow {
    Q_OBJECT
public:
    // Takes over the request code; Request::View offers no insert, change
    // or delete.
    explicit BrowsePeopleWindow(QWidget *parent = nullptr);
    ~BrowsePeopleWindow() override;

    BrowseManager *browse() const { return m_browse; }
    QbeManager *qbe() const { return m_qbe; }
    QTabWidget *tabSheet() const { return m_tabs; }
    QTableView *list() const { return m_list; }
    bool isViewOnly() const { return m_viewOnly; }
    // While its report runs the browse waits, disabled, and does not close.
    bool isWaitingForReport() const { return m_waitingForReport; }

    // The procedure dispatcher: procedure 2 is PrintPEO:KeyLastName, the only
    // one the browse runs. A browse opened for viewing calls nothing and
    // answers Cancelled.
    Response runProcedure(int number, Request request);

    // What narrows the list now; the frame's status section shows it.
    BrowseNarrowing narrowing() const;

    // The tab a key moves to: +1 next, -1 previous, 0 not a tab key.
    static int tabStep(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool canClose() override;
    void windowEnded() override;

private:
    void createControls();
    QPushButton *hiddenButton(const char *name, const QString &text, QWidget *parent);
    void linkButtons();
    void onTabChanged(int tab);
    void showNarrowing();
    // Gives the people file back once (the window's end or its destruction).
    void releaseFile();

    bool m_viewOnly = false;
    bool m_fileOpened = false;
    bool m_waitingForReport = false;
    PeopleBrowseSource m_source;
    QTabWidget *m_tabs = nullptr;
    QTableView *m_list = nullptr;
    BrowseManager *m_browse = nullptr;
    QbeManager *m_qbe = nullptr;
    std::vector<std::pair<QPushButton *, BrowseManager::Command>> m_buttons;
};

} // namespace qm
