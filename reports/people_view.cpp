/*
 * Turns a view setup into a stream of people records, by one of two paths chosen in open(). An
 * order on the identifier or the last name, or no order text at all, leaves a cursor from which
 * next() reads the file one record at a time. An order on another field loads the whole selection
 * into memory and sorts it, and next() then walks that list. Both paths take their conditions from
 * selection(), so a last-name range applies either way.
 */
#include "reports/people_view.h"

#include <algorithm>

namespace qm {

PeopleView::PeopleView() = default;
PeopleView::~PeopleView() = default;

std::optional<PeopleField> PeopleView::orderField(const QString &order)
{
    return peopleFieldByLabel(order);
}

PeopleSelection PeopleView::selection(bool backward) const
{
    PeopleSelection s;
    s.order = m_key;
    s.backward = backward;
    if (m_setup.lastNameRange)
        s.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Equal, *m_setup.lastNameRange});
    return s;
}

bool PeopleView::open(const ViewSetup &setup, QString *error)
{
    // Drops the cursor and rows of an earlier run, so after a failed open next() finds nothing to
    // read and reports the end of the file.
    close();
    m_setup = setup;
    m_sorted = false;
    m_key = setup.key;
    if (!setup.orderField.isEmpty()) {
        const std::optional<PeopleField> field = orderField(setup.orderField);
        if (!field) {
            if (error)
                *error = QStringLiteral("The order %1 names no field of the people file.").arg(setup.orderField);
            return false;
        }
        // The two keys read in order straight from the file.
        if (*field == PeopleField::Id) {
            m_key = PeopleOrder::KeyId;
        } else if (*field == PeopleField::LastName) {
            m_key = PeopleOrder::KeyLastName;
        } else {
            m_key = PeopleOrder::KeyId;
            m_sorted = true;
            // This cursor is read to its end before open() returns, so a read failure stops the
            // run here and not halfway through the records.
            PeopleCursor cursor(selection(false));
            StoredPerson row;
            FileResult r;
            while ((r = cursor.next(row)) == FileResult::Ok)
                m_rows.push_back(std::move(row.record));
            if (r == FileResult::Failed) {
                m_rows.clear();
                if (error)
                    *error = cursor.errorText();
                return false;
            }
            const PeopleFieldInfo &info = peopleFieldInfo(*field);
            // Stability keeps the identifier order among equals: genders M, F, M for identifiers
            // 1, 2, 3 come out as 2, 1, 3.
            std::stable_sort(m_rows.begin(), m_rows.end(), [&](const PeopleRecord &a, const PeopleRecord &b) {
                if (info.number)
                    return a.*info.number < b.*info.number;
                return (a.*info.text).compare(b.*info.text, Qt::CaseInsensitive) < 0;
            });
            m_at = 0;
            return true;
        }
    }
    m_cursor = std::make_unique<PeopleCursor>(selection(false));
    // A report that reads a whole key checks it as it reads it, unless the
    // file's full check has passed already: a damaged key ends the run with
    // "Record Retrieval Error" instead of a report read through it.
    m_cursor->setKeyCheck(true);
    return true;
}

FileResult PeopleView::next(PeopleRecord &out)
{
    if (m_sorted) {
        if (m_at >= m_rows.size())
            return FileResult::EndOfFile;
        // Copied, not moved out, because first() and last() still answer from m_rows after reading
        // has begun.
        out = m_rows[m_at++];
        return FileResult::Ok;
    }
    if (!m_cursor)
        return FileResult::EndOfFile;
    StoredPerson row;
    const FileResult r = m_cursor->next(row);
    if (r == FileResult::Ok)
        out = std::move(row.record);
    return r;
}

std::optional<PeopleRecord> PeopleView::readOne(bool backward)
{
    // A cursor of its own leaves m_cursor where it is, so asking for the first or last record does
    // not disturb next().
    PeopleCursor cursor(selection(backward));
    StoredPerson row;
    if (cursor.next(row) == FileResult::Ok)
        return row.record;
    return std::nullopt;
}

std::optional<PeopleRecord> PeopleView::first()
{
    if (m_sorted)
        return m_rows.empty() ? std::nullopt : std::optional<PeopleRecord>(m_rows.front());
    return readOne(false);
}

std::optional<PeopleRecord> PeopleView::last()
{
    if (m_sorted)
        return m_rows.empty() ? std::nullopt : std::optional<PeopleRecord>(m_rows.back());
    return readOne(true);
}

void PeopleView::close()
{
    m_cursor.reset();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_at = 0;
}

} // namespace qm
