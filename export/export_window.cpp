/*
 * Lets the user choose a table, its fields, a key and field filters, then runs the export on a
 * worker thread and reports the outcome. A table selection rebuilds the lists and resets the
 * models; edits go through ExportLists, with m_filterRow telling which field the filter entry
 * belongs to. startExport() makes the engine; begin() and finish() run on the window's thread, and
 * readRecords() runs on the worker in between. The controls stay disabled during a run or while
 * the wizard is open, so the user cannot change the lists meanwhile. Closing or destroying the
 * window waits for the worker first.
 */
#include "export/export_window.h"

#include "export/export_models.h"
#include "export/export_procedures.h"
#include "export/filter_wizard.h"
#include "framework/core/error_manager.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/procedures.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeView>

namespace qm {

namespace {

// The check-box column keeps the window's colours on the selected row, so
// that the selection bar does not cover the icon.
class CheckColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
        option->decorationAlignment = Qt::AlignCenter;
    }
};

QLabel *prompt(const QString &text, QWidget *parent, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->adjustSize();
    label->move(DialogUnits::toPixelsX(parent, x), DialogUnits::toPixelsY(parent, y));
    return label;
}

QTreeView *listView(QWidget *parent, const QString &name, const QString &tip)
{
    auto *view = new QTreeView(parent);
    view->setObjectName(name);
    view->setToolTip(tip);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->header()->setSectionsMovable(false);
    view->header()->setStretchLastSection(false);
    return view;
}

} // namespace

ExcelExportWindow::ExcelExportWindow(QWidget *parent)
    : ProcedureWindow(QString::fromLatin1(ProcedureName::ExcelExport), parent)
{
    setObjectName(QStringLiteral("ExcelExportWindow"));
    setWindowTitle(QStringLiteral("Excel Export - Template Generated Code"));
    setFont(DialogUnits::windowFont());

    // The export reads through the people file as the window opened it.
    m_openedPeople = PeopleFile::shared().open();

    // The models come before createControls(), which hands them to the views, and the lists are
    // filled after it, so that selecting the first table finds the connections in place and fills
    // the field and key lists through currentRowChanged.
    m_tableModel = new TableListModel(m_lists, this);
    m_fieldModel = new FieldListModel(m_lists, this);
    m_keyModel = new KeyListModel(m_lists, this);
    createControls();
    resize(DialogUnits::toPixels(this, 396, 208));

    m_lists.fill();
    m_tableModel->reload();
    if (m_tableModel->rowCount() > 0)
        m_tableList->setCurrentIndex(m_tableModel->index(0, 0));   // fills the field and key lists
    m_tableList->setFocus();
}

ExcelExportWindow::~ExcelExportWindow()
{
    // A window destroyed without closing (its frame went away) still ends
    // its run properly.
    if (m_worker) {
        // The worker uses the engine, which this window owns, so it must have ended before the
        // destructor goes on.
        m_worker->wait();
        recordsRead();
    }
    delete m_wizard;
}

FilterWizard *ExcelExportWindow::filterWizard() const { return m_wizard.data(); }

QSize ExcelExportWindow::sizeHint() const { return DialogUnits::toPixels(this, 396, 208); }

void ExcelExportWindow::createControls()
{
    m_content = new QWidget(this);
    m_content->setGeometry(QRect(QPoint(0, 0), DialogUnits::toPixels(this, 396, 208)));

    prompt(QStringLiteral("Tables in Dictionary:"), m_content, 3, 3)->setObjectName(QStringLiteral("PROMPT1"));
    prompt(QStringLiteral("Fields in Table:"), m_content, 141, 3)->setObjectName(QStringLiteral("PROMPT2"));

    m_keyList = new QComboBox(m_content);
    m_keyList->setObjectName(QStringLiteral("VXEXLIST3"));
    m_keyList->setToolTip(QStringLiteral("List of Keys in the selected Table"));
    m_keyList->setMaxVisibleItems(10);
    m_keyList->setModel(m_keyModel);
    DialogUnits::place(m_keyList, 179, 13, 208, 13);

    m_tableList = listView(m_content, QStringLiteral("VXEXLIST1"), QStringLiteral("List of Files"));
    m_tableList->setModel(m_tableModel);
    m_tableList->setColumnWidth(0, DialogUnits::toPixelsX(this, 1020));
    DialogUnits::place(m_tableList, 3, 13, 134, 186);

    prompt(QStringLiteral("Table Key:"), m_content, 140, 15)->setObjectName(QStringLiteral("PROMPT3"));

    m_fieldList = listView(m_content, QStringLiteral("VXEXLIST2"), QStringLiteral("List of Fields"));
    m_fieldList->setModel(m_fieldModel);
    m_fieldList->setItemDelegateForColumn(FieldListModel::CheckColumn, new CheckColumnDelegate(m_fieldList));
    m_fieldList->setIconSize(QSize(12, 12));
    // Dialog units. The first four add up to 213 of the list's 248, so Picture starts in view and
    // the rest of its 320 is reached by scrolling.
    const int widths[FieldListModel::ColumnCount] = {10, 71, 98, 34, 320};
    for (int column = 0; column < FieldListModel::ColumnCount; ++column)
        m_fieldList->setColumnWidth(column, DialogUnits::toPixelsX(this, widths[column]));
    m_fieldList->header()->setSectionResizeMode(FieldListModel::CheckColumn, QHeaderView::Fixed);
    m_fieldList->header()->setSectionsClickable(false);
    // Mouse presses in an item view are delivered to its viewport, not to the view, so the filter
    // goes there.
    m_fieldList->viewport()->installEventFilter(this);
    DialogUnits::place(m_fieldList, 141, 31, 248, 130);

    m_filterEntry = new QLineEdit(m_content);
    m_filterEntry->setObjectName(QStringLiteral("VXEXFLDFILTER1"));
    m_filterEntry->setToolTip(QStringLiteral("Filter for the selected Field"));
    m_filterEntry->setMaxLength(ExportWidth::Text);
    DialogUnits::place(m_filterEntry, 180, 164, 188, 13);

    m_wizardButton = new QPushButton(QStringLiteral("..."), m_content);
    m_wizardButton->setObjectName(QStringLiteral("VXEXFILTER"));
    m_wizardButton->setToolTip(QStringLiteral("Filter Wizard"));
    DialogUnits::place(m_wizardButton, 369, 163, 21, 15);

    prompt(QStringLiteral("Field Filter:"), m_content, 141, 166)->setObjectName(QStringLiteral("PROMPT4"));

    m_exportButton = new QPushButton(QStringLiteral("Export to CSV"), m_content);
    m_exportButton->setObjectName(QStringLiteral("VXEXBUTTON1"));
    DialogUnits::place(m_exportButton, 257, 185, 73, 14);

    m_closeButton = new QPushButton(QStringLiteral("Close"), m_content);
    m_closeButton->setObjectName(QStringLiteral("CLOSE"));
    DialogUnits::place(m_closeButton, 337, 185, 53, 14);

    // A new selection in the tables list, or choosing its row again.
    connect(m_tableList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    fillFieldAndKeyLists();
            });
    // currentRowChanged is silent for a click on the row already current; this connection refills
    // the lists then too, which also sets the key back to the first row.
    connect(m_tableList, &QAbstractItemView::clicked, this, [this] { fillFieldAndKeyLists(); });
    connect(m_fieldList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { loadFilterEntry(current.isValid() ? current.row() : -1); });
    // editingFinished comes on Return and on loss of focus. loadFilterEntry() overwrites the text
    // without saving it, so the store must come before the current field changes.
    connect(m_filterEntry, &QLineEdit::editingFinished, this, &ExcelExportWindow::storeFilterEntry);
    connect(m_wizardButton, &QPushButton::clicked, this, &ExcelExportWindow::openFilterWizard);
    connect(m_exportButton, &QPushButton::clicked, this, &ExcelExportWindow::startExport);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void ExcelExportWindow::fillFieldAndKeyLists()
{
    const QModelIndex table = m_tableList->currentIndex();
    if (!table.isValid())
        return;
    // Saves under the old row numbers first: after rebuild() the same number may be another
    // table's field, and the rebuilt rows take their filters from the descriptors.
    storeFilterEntry();
    m_lists.rebuild(table.data(TableListModel::TableIdRole).toInt());
    m_fieldModel->reload();
    m_keyModel->reload();
    // The reading order starts again at "By Record Number".
    m_keyList->setCurrentIndex(m_keyModel->rowCount() > 0 ? 0 : -1);
    // Forgets the old row, or loadFilterEntry() would take row 0 of the new list for the row
    // already loaded and leave the old text in the entry.
    m_filterRow = -1;
    if (m_fieldModel->rowCount() > 0)
        m_fieldList->setCurrentIndex(m_fieldModel->index(0, FieldListModel::NameColumn));
    loadFilterEntry(m_fieldList->currentIndex().isValid() ? m_fieldList->currentIndex().row() : -1);
    m_tableList->setFocus();
}

bool ExcelExportWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_fieldList->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The press ends here: the view does not handle it, so toggleFieldSelection() sets the
            // current row itself. Other buttons and events go on as usual.
            toggleFieldSelection(mouse->position().toPoint());
            return true;
        }
    }
    return ProcedureWindow::eventFilter(watched, event);
}

// The position is in viewport coordinates, as indexAt() expects. A click below the last row
// changes nothing; in the check-box column it flips the flag, 2 to 1 or 1 to 2, before the row
// becomes current, and in other columns it only selects.
void ExcelExportWindow::toggleFieldSelection(const QPoint &position)
{
    const QModelIndex index = m_fieldList->indexAt(position);
    if (!index.isValid())
        return;
    if (index.column() == FieldListModel::CheckColumn) {
        const std::int32_t flag = m_lists.fields()[std::size_t(index.row())].flag;
        m_lists.setSelected(index.row(), flag == FieldFlag::Exported ? FieldFlag::Skipped : FieldFlag::Exported);
        m_fieldModel->rowChanged(index.row());
    }
    m_fieldList->setCurrentIndex(m_fieldModel->index(index.row(), FieldListModel::NameColumn));
}

// Leaving at once for the same row keeps text typed but not yet stored. A change to row -1 empties
// the entry, and storeFilterEntry() then has no row to write to.
void ExcelExportWindow::loadFilterEntry(int row)
{
    if (row == m_filterRow)
        return;
    m_filterRow = row;
    const bool valid = row >= 0 && row < int(m_lists.fields().size());
    m_filterEntry->setText(valid ? m_lists.fields()[std::size_t(row)].filter : QString());
    m_filterEntry->setModified(false);
}

void ExcelExportWindow::storeFilterEntry()
{
    if (m_filterRow < 0 || m_filterRow >= int(m_lists.fields().size()))
        return;
    if (m_lists.fields()[std::size_t(m_filterRow)].filter == m_filterEntry->text())
        return;
    m_lists.setFilter(m_filterRow, m_filterEntry->text());
    m_fieldModel->rowChanged(m_filterRow);
}

void ExcelExportWindow::openFilterWizard()
{
    // Typed text is stored before the wizard opens, so that Cancel falls back to it and not to an
    // older filter.
    storeFilterEntry();
    if (m_wizard || m_filterRow < 0 || m_filterRow >= int(m_lists.fields().size()))
        return;
    const FieldRow &row = m_lists.fields()[std::size_t(m_filterRow)];
    const int forRow = m_filterRow;
    // The wizard is not modal to the program: this window waits for it with
    // its controls disabled, while the other windows stay usable.
    m_wizard = new FilterWizard(row.name, row.picture, this);
    m_wizard->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_wizard, &QDialog::finished, this, [this, forRow](int result) { applyWizardResult(forRow, result); });
    setControlsEnabled(false);
    m_wizard->show();
}

void ExcelExportWindow::applyWizardResult(int row, int result)
{
    setControlsEnabled(true);
    if (result != QDialog::Accepted || !m_wizard)
        return;   // Cancel keeps the filter the field had
    const QString text = m_wizard->resultText().left(ExportWidth::Text);
    if (m_lists.setFilter(row, text))
        m_fieldModel->rowChanged(row);
    // loadFilterEntry() would return early for this row, so the entry is set here; otherwise its
    // old text would be written back over the wizard's filter by the next store.
    if (row == m_filterRow) {
        m_filterEntry->setText(m_lists.fields()[std::size_t(row)].filter);
        m_filterEntry->setModified(false);
    }
}

void ExcelExportWindow::startExport()
{
    if (m_engine || m_wizard)
        return;   // a run in progress, or the wizard open: the window waits
    storeFilterEntry();
    ExportChoice choice;
    choice.tableRow = m_tableList->currentIndex().isValid() ? m_tableList->currentIndex().row() : -1;
    choice.keyRow = m_keyList->currentIndex();
    m_engine = std::make_unique<ExportEngine>(m_lists, m_writer, choice);
    setBusy(true);
    // A refused start still goes through endRun(), so finish() gives an outcome to report and the
    // controls come back. No thread exists yet.
    if (!m_engine->begin()) {
        endRun();
        return;
    }
    // The lambda holds a bare pointer, so the engine must outlive the thread: endRun() destroys it
    // only after recordsRead() has waited.
    m_worker.reset(QThread::create([engine = m_engine.get()] { engine->readRecords(); }));
    // The finished signal is emitted in the worker thread; the queued connection brings
    // recordsRead() to the window's thread, where the controls may be touched.
    connect(m_worker.get(), &QThread::finished, this, &ExcelExportWindow::recordsRead, Qt::QueuedConnection);
    m_worker->start();
}

// Reached from the finished signal, canClose() and the destructor. Whichever comes first resets
// m_worker, so a queued call that arrives later returns here and the run ends once.
void ExcelExportWindow::recordsRead()
{
    if (!m_worker)
        return;
    // The finished signal comes slightly before the thread is over, and a QThread must not be
    // destroyed while it runs.
    m_worker->wait();
    m_worker.reset();
    endRun();
}

// The engine goes and the controls return before the outcome is reported and exportFinished is
// emitted, so a receiver finds m_lastOutcome set and can start the next run.
void ExcelExportWindow::endRun()
{
    m_lastOutcome = m_engine->finish();
    m_engine.reset();
    setBusy(false);
    report(m_lastOutcome);
    emit exportFinished();
}

void ExcelExportWindow::report(const ExportOutcome &outcome)
{
    for (const QString &problem : outcome.problems)
        ErrorManager::instance().notifyWithoutIcon(ExportEngine::messageTitle(), problem);
    // What went where, in the frame's status bar: no box to dismiss.
    showStatusMessage(exportSummary(outcome));
}

QString exportSummary(const ExportOutcome &outcome)
{
    switch (outcome.status) {
    case ExportOutcome::Status::NotStarted:
        return QStringLiteral("Nothing exported");
    case ExportOutcome::Status::Cancelled:
        return QStringLiteral("Export cancelled: nothing exported");
    case ExportOutcome::Status::Finished:
        break;
    }
    // Counts as people read them (1,000), whatever the desktop's language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const std::int64_t inSheet = outcome.records - outcome.rowsLeftOut;
    const QString sheet = QFileInfo(outcome.sheetFile).absolutePath() == QDir::currentPath()
                              ? QFileInfo(outcome.sheetFile).fileName()
                              : outcome.sheetFile;
    // With 1,200 records and 200 left out, inSheet is 1,000 and the text reads "1,200 records
    // exported to" the text file, "1,000 of them to" the sheet. With none left out, both files
    // share one count. The values go in with a single arg() call, so a "%1" inside a file name is
    // not replaced.
    QString text = inSheet == outcome.records
                       ? QStringLiteral("%1 %2 exported to %3 and %4")
                             .arg(english.toString(qlonglong(outcome.records)),
                                  outcome.records == 1 ? QStringLiteral("record") : QStringLiteral("records"),
                                  sheet, outcome.textFile)
                       : QStringLiteral("%1 records exported to %2, %3 of them to %4")
                             .arg(english.toString(qlonglong(outcome.records)), outcome.textFile,
                                  english.toString(qlonglong(inSheet)), sheet);
    if (!outcome.problems.isEmpty())
        text = QStringLiteral("Export ended early: ") + text;
    return text;
}

void ExcelExportWindow::setControlsEnabled(bool enabled)
{
    if (!enabled) {
        // Switching off the focused control would pass the focus on to the
        // next window of the frame, which then comes to the front: while its
        // controls wait, the window holds the focus itself.
        QWidget *focused = window()->focusWidget();
        m_focusBeforeWait = focused && m_content->isAncestorOf(focused) ? focused : nullptr;
        setFocus(Qt::OtherFocusReason);
        m_content->setEnabled(false);
        return;
    }
    // Enabled first, because a disabled widget does not take the focus and isEnabled() also
    // depends on the parent.
    m_content->setEnabled(true);
    if (m_focusBeforeWait && m_focusBeforeWait->isEnabled())
        m_focusBeforeWait->setFocus(Qt::OtherFocusReason);
    m_focusBeforeWait = nullptr;
}

void ExcelExportWindow::setBusy(bool busy)
{
    setControlsEnabled(!busy);
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

bool ExcelExportWindow::canClose()
{
    // A run in progress is finished before the window goes.
    if (m_worker) {
        // Blocks the window's thread until readRecords() returns: closing is delayed, not refused.
        m_worker->wait();
        recordsRead();
    }
    // Rejecting counts as Cancel: applyWizardResult() enables the controls and leaves the filter
    // alone.
    if (m_wizard)
        m_wizard->reject();
    return true;
}

void ExcelExportWindow::windowEnded()
{
    // Clearing the flag pairs one close() with the constructor's open(), even if this runs twice;
    // an open() that gave false gets no close().
    if (m_openedPeople) {
        PeopleFile::shared().close();
        m_openedPeople = false;
    }
}

} // namespace qm
