// The browse manager's row editor: the keys of a row in edit mode, and
// completing it (save, ask "Save Record", discard) with the move after it.

#include "framework/ui/browse/browse_manager.h"

#include "framework/core/error_manager.h"
#include "framework/ui/browse/browse_pager.h"

namespace qm {

void BrowseManager::onEditKey(EditInPlace::Key key)
{
    switch (key) {
    case EditInPlace::Key::NextColumn: {
        const int next = m_edit->nextEditableColumn(m_edit->column(), 1);
        if (next >= 0)
            m_edit->editColumn(next);
        else
            completeRow(Completion::Ask, Then::Stay);
        break;
    }
    case EditInPlace::Key::PriorColumn: {
        const int prior = m_edit->nextEditableColumn(m_edit->column(), -1);
        if (prior >= 0)
            m_edit->editColumn(prior);
        break;
    }
    case EditInPlace::Key::Enter: completeRow(Completion::Save, Then::Stay); break;
    case EditInPlace::Key::Escape: completeRow(Completion::Discard, Then::Stay); break;
    case EditInPlace::Key::Down: completeRow(Completion::Save, Then::NextRow); break;
    case EditInPlace::Key::Up: completeRow(Completion::Save, Then::PriorRow); break;
    }
}

void BrowseManager::completeRow(Completion how, Then then)
{
    if (!m_edit->isEditing())
        return;
    const int column = m_edit->column();
    const bool wasInsert = m_edit->isInsert();
    m_edit->commit();
    if (!m_edit->changed()) {
        // Nothing changed: nothing is saved and nothing is asked.
        discardRow();
        how = Completion::Discard;
    } else if (how == Completion::Ask) {
        const Answer answer = ErrorManager::instance().throwMessage(Msg::SaveRecord);
        if (answer == Answer::Cancel) {
            m_edit->editColumn(m_edit->firstEditableColumn());
            return;
        }
        how = answer == Answer::No ? Completion::Discard : Completion::Save;
        if (how == Completion::Discard)
            discardRow();
    } else if (how == Completion::Discard) {
        discardRow();
    }
    if (how == Completion::Save && !saveRow())
        return;
    if (then == Then::Stay || (wasInsert && how == Completion::Discard))
        return;
    if (then == Then::NextRow && wasInsert) {
        insertRecordAt(column);
        return;
    }
    const std::int64_t before = current() ? current()->position : 0;
    const int beforeIndex = currentRow();
    then == Then::NextRow ? down() : up();
    if (current() && (current()->position != before || currentRow() != beforeIndex))
        changeRecord(column);
}

bool BrowseManager::completeEditing()
{
    completeRow(Completion::Ask, Then::Stay);
    return !m_edit->isEditing();
}

bool BrowseManager::saveRow()
{
    const int index = m_edit->row();
    BrowseRow row = m_model->row(index);
    BrowseEditResult result;
    if (m_edit->isInsert()) {
        result = m_source->insert(row);
    } else {
        const BrowseRow asRead{row.position, m_edit->original()};
        result = m_source->change(row, asRead);
    }
    if (result != BrowseEditResult::Ok) {
        // The row stays in edit mode, from its first editable column. When
        // another station had changed it, its values replace the entered
        // ones and become the row as read, so that the next save does not
        // run into the same change again.
        if (row != m_model->row(index)) {
            m_model->replaceRow(index, row);
            m_edit->begin(index, m_edit->firstEditableColumn(), m_edit->isInsert());
        } else {
            m_edit->editColumn(m_edit->firstEditableColumn());
        }
        return false;
    }
    m_edit->end();
    m_beforeInsert.reset();
    m_pager->rebuildAround(row, index, true);
    updateCommands();
    return true;
}

void BrowseManager::discardRow()
{
    const int index = m_edit->row();
    const bool insert = m_edit->isInsert();
    const QVector<QVariant> original = m_edit->original();
    m_edit->end();
    if (insert) {
        m_model->removeRowAt(index);
        m_source->cancelPrimed();
        const std::optional<BrowseRow> before = std::move(m_beforeInsert);
        m_beforeInsert.reset();
        if (before)
            m_pager->rebuildAround(*before, index - 1, true);
        else
            first();
    } else {
        BrowseRow row = m_model->row(index);
        row.values = original;
        m_model->replaceRow(index, row);
        refresh();
    }
    updateCommands();
}

} // namespace qm
