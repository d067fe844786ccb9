#pragma once
// ExcelExportWindow: shows the tables of the data dictionary, the chosen
// table's keys and fields; the user ticks the fields to export (a click in
// the check-box column), types or builds a filter text per field, picks the
// reading order and starts the export, as often as wanted. The record loop
// of a run goes on a worker thread: this window shows the busy pointer and
// takes no input meanwhile, while the program's other windows stay usable.

#include "export/export_engine.h"
#include "export/export_lists.h"
#include "framework/ui/window/procedure_window.h"
#include "writer/excel_write.h"

#include <QPointer>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QThread;
class QTreeView;

namespace qm {

class FieldListModel;
class FilterWizard;
class KeyListModel;
class TableListModel;

class ExcelExportWindow : public ProcedureWindow {
    Q_OBJECT
public:
    explicit ExcelExportWindow(QWidget *parent = nullptr);
    ~ExcelExportWindow() override;

    // The window's lists (read by tests and by the export).
    const ExportLists &lists() const { return m_lists; }

    // Controls, for the program's tests.
    QTreeView *tableList() const { return m_tableList; }
    QTreeView *fieldList() const { return m_fieldList; }
    QComboBox *keyList() const { return m_keyList; }
    QLineEdit *filterEntry() const { return m_filterEntry; }
    QPushButton *wizardButton() const { return m_wizardButton; }
    QPushButton *exportButton() const { return m_exportButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    TableListModel *tableModel() const { return m_tableModel; }
    FieldListModel *fieldModel() const { return m_fieldModel; }
    KeyListModel *keyModel() const { return m_keyModel; }
    // The filter wizard while it is open, else null.
    FilterWizard *filterWizard() const;

    // The window's designed size, 396 x 208 dialog units.
    QSize sizeHint() const override;

    bool isExporting() const { return m_engine != nullptr; }
    // What the last finished run reported.
    ExportOutcome lastOutcome() const { return m_lastOutcome; }

public slots:
    // "Export to CSV".
    void startExport();
    // "...": opens the filter wizard for the current field.
    void openFilterWizard();

signals:
    // A run has ended (also one that did not start).
    void exportFinished();

protected:
    bool canClose() override;
    void windowEnded() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void fillFieldAndKeyLists();
    void toggleFieldSelection(const QPoint &position);
    void loadFilterEntry(int row);
    void storeFilterEntry();
    void applyWizardResult(int row, int result);
    void recordsRead();
    void endRun();
    void report(const ExportOutcome &outcome);
    void setBusy(bool busy);
    void setControlsEnabled(bool enabled);

    ExportLists m_lists;
    ExcelWrite m_writer;
    bool m_openedPeople = false;

    TableListModel *m_tableModel = nullptr;
    FieldListModel *m_fieldModel = nullptr;
    KeyListModel *m_keyModel = nullptr;

    QWidget *m_content = nullptr;
    QTreeView *m_tableList = nullptr;
    QTreeView *m_fieldList = nullptr;
    QComboBox *m_keyList = nullptr;
    QLineEdit *m_filterEntry = nullptr;
    QPushButton *m_wizardButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPointer<FilterWizard> m_wizard;
    QPointer<QWidget> m_focusBeforeWait;   // the control that had the focus while the controls are off

    int m_filterRow = -1;   // the field-list row the filter entry shows

    std::unique_ptr<ExportEngine> m_engine;
    std::unique_ptr<QThread> m_worker;
    ExportOutcome m_lastOutcome;
};

// The line the frame's status bar shows after a run: how many people went
// to which files ("1,000 records exported to people.xls and
// ./people_exp.csv"), also for a run that ended early or wrote nothing.
QString exportSummary(const ExportOutcome &outcome);

} // namespace qm
