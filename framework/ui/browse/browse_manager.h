#pragma once
// The browse manager: binds a list view to a browse source through a model
// that holds one page of rows. Its pager (browse_pager.h) reads only what the
// list shows (the rows next to the page, a page from a key value, the first
// or last page), so a browse opens and moves at the same speed on any size of
// file. It owns the locators of its sort orders, the edit-in-place manager,
// the list's pop-up menu and the commands behind it (browse_commands.cpp),
// the row editor that completes a row in edit mode (browse_row_editor.cpp),
// and takes the frame's toolbar presses.

#include "framework/ui/browse/browse_model.h"
#include "framework/ui/browse/browse_source.h"
#include "framework/ui/browse/edit_in_place.h"
#include "framework/ui/browse/filter_locator.h"
#include "framework/ui/browse/step_locator.h"
#include "framework/ui/browse/toolbox.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QScrollBar;
class QTableView;

namespace qm {

class BrowsePager;
class BackgroundRebuild;
class QbeManager;
class QbeWindow;
class ToolbarManager;

class BrowseManager : public QObject {
    Q_OBJECT
public:
    enum class LocatorKind { Step, Filter };
    enum class Command { Insert, Change, Delete, Print, Query, Clear, Toolbox };

    // `window` parents the pop-up menu, the query window and the toolbox.
    BrowseManager(QTableView *view, BrowseSource *source, std::vector<BrowseColumn> columns,
                  QWidget *window);
    ~BrowseManager() override;

    BrowseModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    // The list's position bar: where the highlighted row lies in the order.
    QScrollBar *scrollBar() const { return m_scrollBar; }
    EditInPlace *editInPlace() const { return m_edit; }
    FilterLocator &filterLocator() { return m_filter; }

    // Sort orders, in the order they are added; the first one is in force
    // until setSortOrder() picks another.
    void addSortOrder(int sourceOrder, LocatorKind locator);
    // Picks a sort order; a change resets the new order's locator and
    // rebuilds the list from its first row.
    void setSortOrder(int index);
    int sortOrder() const { return m_order; }

    // Insert, change and delete are offered only when editing is allowed.
    void setEditingAllowed(bool allowed);
    bool editingAllowed() const { return m_editingAllowed; }
    void setQbe(QbeManager *qbe);
    QbeManager *qbe() const { return m_qbe; }
    // Runs the print procedure for the highlighted row; the list is
    // refreshed when it returns.
    void setPrintHandler(std::function<void(const BrowseRow &)> handler);
    void setToolboxTitle(const QString &title) { m_toolboxTitle = title; }
    // Makes the browse the target of a window's toolbar manager.
    void attachToolbar(ToolbarManager *toolbar);

    // Rebuilds the list from the first row of the current order.
    void reset();
    // Rebuilds the list around the highlighted row.
    void refresh();

    // A rebuild for a new query, filter text or order reads its first page
    // on a worker thread; the window's thread waits for it this long, and
    // when it takes longer the browse shows the busy pointer until the page
    // comes, taking keystrokes meanwhile (moves and edits wait for it).
    void setRebuildWait(int milliseconds) { m_rebuildWaitMs = milliseconds; }
    bool isRebuilding() const;
    // The wait of browse managers made from now on (80 ms unless changed;
    // tests that are not about the worker wait as long as a read takes).
    static void setDefaultRebuildWait(int milliseconds);

    int pageSize() const;
    int currentRow() const;
    const BrowseRow *current() const;
    void setCurrentRow(int row);

    bool isEnabled(Command command) const;
    QAction *action(Command command) const;
    // A new pop-up menu in its order; the caller owns it.
    QMenu *buildPopupMenu(QWidget *parent);
    // The last pop-up menu shown over the list (null when closed).
    QMenu *popupMenu() const { return m_popup; }

    // Commands.
    void insertRecord();
    // Inserts a new row below the highlighted one, editing from `column`.
    void insertRecordAt(int column);
    void changeRecord(int column = -1);
    void deleteRecord();
    void printRecord();
    QbeWindow *openQuery();
    void clearQuery();
    void applySavedQuery(const QString &name);
    Toolbox *showToolbox();

    // Completes the row in edit mode, asking "Save Record" when it changed;
    // false when it is still in edit mode (Cancel, or the save failed).
    bool completeEditing();

    // Moves.
    void first();
    void last();
    void up();
    void down();
    void pageUp();
    void pageDown();
    // The first row whose key is not less than `key` (the last row when none is).
    void locate(const QVariant &key);
    // The row at a fraction of the order, 0..1.
    void locateFraction(double fraction);

    // A press of a frame toolbar button; false when the browse does not take it.
    bool dispatchToolbar(int button);

signals:
    // The enabled state of the commands may have changed.
    void commandsChanged();
    // The list was rebuilt or the highlight moved.
    void positionChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Order { int sourceOrder; LocatorKind locator; };
    class StepTarget;

    // The sort order in force; null until one is picked.
    const Order *currentOrder() const;

    std::vector<BrowseCondition> conditions() const;
    void applyConditions();
    void rebuildFirstPage();
    void showRebuiltPage();
    void setBusy(bool busy);
    void scheduleFilter();
    void showHighlight();
    void updateScrollBar();
    void updateCommands();
    void onScrollAction(int action);
    bool onListKey(QKeyEvent *event);
    void onEditKey(EditInPlace::Key key);
    enum class Completion { Save, Ask, Discard };
    enum class Then { Stay, NextRow, PriorRow };
    void completeRow(Completion how, Then then);
    bool saveRow();
    void discardRow();
    void showPopup(const QPoint &globalPos);

    QTableView *m_view;
    QObject *m_viewport;
    BrowseSource *m_source;
    QWidget *m_window;
    BrowseModel *m_model;
    std::unique_ptr<BrowsePager> m_pager;
    BackgroundRebuild *m_rebuild;
    int m_rebuildWaitMs;
    BrowseDelegate *m_delegate;
    EditInPlace *m_edit;
    QScrollBar *m_scrollBar;
    QbeManager *m_qbe = nullptr;
    ToolbarManager *m_toolbar = nullptr;
    std::function<void(const BrowseRow &)> m_print;
    QString m_toolboxTitle;
    QPointer<Toolbox> m_toolbox;
    QPointer<QMenu> m_popup;
    std::vector<Order> m_orders;
    int m_order = -1;
    int m_lastPageSize = 0;
    bool m_editingAllowed = true;
    bool m_filterPending = false;
    QString m_appliedFilter;
    // The highlighted row before an insert, to go back to when it is discarded.
    std::optional<BrowseRow> m_beforeInsert;
    StepLocator m_step;
    FilterLocator m_filter;
    std::vector<QAction *> m_actions;
};

} // namespace qm
