// The browse manager's commands: the actions and their enabled state, the
// frame's toolbar buttons, insert, change, delete, print, query and the
// toolbox, and the list's pop-up menu.

#include "framework/ui/browse/browse_manager.h"

#include "framework/ui/browse/browse_pager.h"
#include "framework/ui/browse/qbe_manager.h"
#include "framework/ui/browse/toolbox.h"
#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

namespace qm {

// A null toolbar detaches the browse: updateCommands() then skips the toolbar part. Otherwise the
// toolbar gets its button states at once, at the end, instead of waiting for the next move or
// edit.
void BrowseManager::attachToolbar(ToolbarManager *toolbar)
{
    m_toolbar = toolbar;
    if (!m_toolbar)
        return;
    // Each handler keeps its own copy of the button number, since the loop variable is gone by the
    // time a button is pressed.
    for (int b : ToolbarManager::buttons())
        if (b != ToolButton::Select && b != ToolButton::History)
            m_toolbar->setHandler(b, [this, b] { dispatchToolbar(b); });
    m_toolbar->setToolTip(ToolButton::Down, tr("Go to the Next Record"));
    m_toolbar->setToolTip(ToolButton::Bottom, tr("Go to the Last Page"));
    m_toolbar->setToolTip(ToolButton::Top, tr("Go to the First Page"));
    m_toolbar->setToolTip(ToolButton::PageDown, tr("Go to the Next Page"));
    m_toolbar->setToolTip(ToolButton::PageUp, tr("Go to the Prior Page"));
    m_toolbar->setToolTip(ToolButton::Up, tr("Go to the Prior Record"));
    m_toolbar->setToolTip(ToolButton::Insert, tr("Insert a new Record"));
    updateCommands();
}

// The one place that decides whether a command may run. The command methods ask it again when they
// are called, because keys, double clicks and toolbar presses reach them without going through a
// QAction.
bool BrowseManager::isEnabled(Command command) const
{
    // A rebuild still reading leaves only the query commands (a new query
    // replaces it).
    const bool idle = !m_edit->isEditing() && !isRebuilding();
    const bool row = current() != nullptr;
    switch (command) {
    case Command::Insert: return idle && m_editingAllowed;
    case Command::Change:
    case Command::Delete: return idle && m_editingAllowed && row;
    case Command::Print: return idle && row && bool(m_print);
    case Command::Query: return !m_edit->isEditing() && m_qbe;
    case Command::Clear: return !m_edit->isEditing() && m_qbe && !m_qbe->query().isEmpty();
    case Command::Toolbox: return idle;
    }
    return false;
}

void BrowseManager::updateCommands()
{
    // The index is cast to a Command, so the constructor must create the actions in the order of
    // the enum.
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        m_actions[i]->setEnabled(isEnabled(Command(i)));
    if (m_toolbar) {
        // Unlike in isEnabled(), a running rebuild does not count here: the move buttons stay
        // enabled and the moves themselves do nothing until the page has come.
        const bool idle = !m_edit->isEditing();
        m_toolbar->setEnabled(ToolButton::Insert, isEnabled(Command::Insert));
        m_toolbar->setEnabled(ToolButton::Change, isEnabled(Command::Change));
        m_toolbar->setEnabled(ToolButton::Delete, isEnabled(Command::Delete));
        for (int b : {ToolButton::Top, ToolButton::PageUp, ToolButton::Up, ToolButton::Down,
                      ToolButton::PageDown, ToolButton::Bottom})
            m_toolbar->setEnabled(b, idle);
        m_toolbar->setEnabled(ToolButton::Locate, isEnabled(Command::Query));
        m_toolbar->setEnabled(ToolButton::Help, true);
        m_toolbar->setEnabled(ToolButton::Select, false);
        m_toolbar->setEnabled(ToolButton::History, false);
    }
    emit commandsChanged();
}

// The result tells whether the browse took the press, not whether anything happened: Insert
// returns true even when insertRecord() refuses.
bool BrowseManager::dispatchToolbar(int button)
{
    switch (button) {
    case ToolButton::Insert: insertRecord(); return true;
    case ToolButton::Change: changeRecord(); return true;
    case ToolButton::Delete: deleteRecord(); return true;
    // The event must be on the heap, as the event queue deletes it after delivery. In edit mode
    // onListKey() lets F1 through, so Help works there too.
    case ToolButton::Help:
        // Help sends F1 to the window, as the key would.
        QCoreApplication::postEvent(m_view, new QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier));
        return true;
    case ToolButton::Select:
    case ToolButton::History:
        return false;
    default:
        break;
    }
    // Moves and the query are not taken while a row is being edited; the buttons handled above do
    // their own checks.
    if (m_edit->isEditing())
        return false;
    switch (button) {
    case ToolButton::Top: first(); return true;
    case ToolButton::PageUp: pageUp(); return true;
    case ToolButton::Up: up(); return true;
    case ToolButton::Down: down(); return true;
    case ToolButton::PageDown: pageDown(); return true;
    case ToolButton::Bottom: last(); return true;
    case ToolButton::Locate: openQuery(); return true;
    default: return false;
    }
}

void BrowseManager::insertRecord() { insertRecordAt(-1); }

void BrowseManager::insertRecordAt(int column)
{
    if (!isEnabled(Command::Insert))
        return;
    BrowseRow row;
    // The id is reserved before the page is touched, so a failure leaves the list and the
    // highlight as they were.
    if (m_source->reserveNextId(row) != BrowseEditResult::Ok)
        return;
    // Copied before rows are removed and the highlight moves, after which current() no longer
    // gives this row.
    if (const BrowseRow *now = current())
        m_beforeInsert = *now;
    else
        m_beforeInsert.reset();
    const int page = pageSize();
    int at = m_model->rowCount() == 0 ? 0 : currentRow() + 1;
    // With a page of 10 and row 9 highlighted, at is 10: row 0 goes and the new row lands at 9.
    // With row 3 highlighted, at is 4 and nothing is removed here.
    if (at >= page && m_model->rowCount() > 0) {
        // The new row goes below the last one shown: the page moves up a row.
        m_model->removeRowAt(0);
        --at;
    }
    m_model->insertRow(at, std::move(row));
    // An insert in the middle of a full page leaves one row too many, dropped from the bottom: 11
    // rows become 10. The second condition keeps the new row itself from being dropped when the
    // page holds more rows than now fit.
    while (m_model->rowCount() > page && m_model->rowCount() - 1 != at)
        m_model->removeRowAt(m_model->rowCount() - 1);
    setCurrentRow(at);
    m_edit->begin(at, column, true);
    // The commands depend on edit mode, which began only after the highlight was set.
    updateCommands();
}

void BrowseManager::changeRecord(int column)
{
    if (!isEnabled(Command::Change))
        return;
    m_edit->begin(currentRow(), column, false);
    updateCommands();
}

void BrowseManager::deleteRecord()
{
    if (!isEnabled(Command::Delete))
        return;
    // A copy, because the row is still needed for the rebuild after it has left the model.
    const BrowseRow row = *current();
    const int index = currentRow();
    if (m_source->remove(row) != BrowseEditResult::Ok)
        return;
    // Reached only when the source has removed the record; otherwise the page stays unchanged. The
    // pager then rebuilds the page from the deleted row's values and its old index.
    m_model->removeRowAt(index);
    m_pager->rebuildAround(row, index, false);
}

void BrowseManager::printRecord()
{
    if (!isEnabled(Command::Print))
        return;
    const BrowseRow row = *current();
    // The handler is known to be set, since Print is disabled without one and calling an empty
    // std::function throws. It gets a copy that stays valid whatever happens to the page
    // meanwhile.
    m_print(row);
    refresh();
}

// Returns null when the query is refused, so callers must check. A running rebuild does not refuse
// it.
QbeWindow *BrowseManager::openQuery()
{
    if (!isEnabled(Command::Query))
        return nullptr;
    return m_qbe->ask(m_window);
}

void BrowseManager::clearQuery()
{
    if (isEnabled(Command::Clear))
        m_qbe->clear();
}

void BrowseManager::applySavedQuery(const QString &name)
{
    // Checked again here because a saved query's menu entry keeps the enabled state it had when
    // the menu was built.
    if (m_qbe && !m_edit->isEditing())
        m_qbe->applySaved(name);
}

Toolbox *BrowseManager::showToolbox()
{
    if (!isEnabled(Command::Toolbox))
        return nullptr;
    // Made on first use and again if it was destroyed, which sets the QPointer to null. The title
    // is read only at this point, so a later setToolboxTitle() does not change an existing
    // toolbox. Its commands are the shared actions, so updateCommands() reaches them too.
    if (!m_toolbox) {
        m_toolbox = new Toolbox(m_toolboxTitle,
                                {action(Command::Insert), action(Command::Change), action(Command::Delete),
                                 nullptr, action(Command::Print), nullptr, action(Command::Query),
                                 action(Command::Clear)},
                                m_window);
    }
    m_toolbox->show();
    m_toolbox->raise();
    return m_toolbox;
}

// The command actions belong to the manager and outlive the menu; the saved query entries belong
// to their submenu and go with it. Clear is offered here only together with the saved queries.
QMenu *BrowseManager::buildPopupMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->addAction(action(Command::Insert));
    menu->addAction(action(Command::Change));
    menu->addAction(action(Command::Delete));
    menu->addAction(action(Command::Print));
    if (m_qbe && m_qbe->hasSavedFamily()) {
        menu->addSeparator();
        QMenu *saved = menu->addMenu(tr("Sa&ved Queries"));
        saved->setObjectName(QStringLiteral("savedQueries"));
        saved->setIcon(m_qbe->savedMenuIcon());
        const QStringList names = m_qbe->savedQueries();
        if (names.isEmpty()) {
            saved->addAction(tr("Empty"))->setEnabled(false);
        } else {
            for (const QString &name : names) {
                QAction *a = saved->addAction(m_qbe->savedQueryIcon(), name);
                a->setEnabled(!m_edit->isEditing());
                // The name is captured by value, as the list of names ends with this function.
                connect(a, &QAction::triggered, this, [this, name] { applySavedQuery(name); });
            }
        }
        menu->addAction(action(Command::Clear));
    }
    menu->addSeparator();
    menu->addAction(action(Command::Query));
    menu->addSeparator();
    menu->addAction(action(Command::Toolbox));
    return menu;
}

void BrowseManager::showPopup(const QPoint &globalPos)
{
    // The old menu is closed before the pointer is replaced, or it would be left open with nothing
    // referring to it.
    if (m_popup)
        m_popup->close();
    m_popup = buildPopupMenu(m_view);
    // Closing deletes the menu, which sets m_popup back to null. popup() returns at once, so the
    // menu has to be on the heap and outlive this call.
    m_popup->setAttribute(Qt::WA_DeleteOnClose);
    m_popup->popup(globalPos);
}

} // namespace qm
