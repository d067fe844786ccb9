#include "app/browse_people_source.h"

#include "people/people_name_index.h"
#include "people/people_store.h"
#include "framework/core/text.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

PeopleField peopleField(int field)
{
    switch (field) {
    case PeopleBrowseSource::FirstName: return PeopleField::FirstName;
    case PeopleBrowseSource::LastName: return PeopleField::LastName;
    case PeopleBrowseSource::Gender: return PeopleField::Gender;
    default: return PeopleField::Id;
    }
}

PeopleCondition::Op peopleOp(BrowseCondition::Op op)
{
    using B = BrowseCondition::Op;
    using P = PeopleCondition::Op;
    switch (op) {
    case B::Equal: return P::Equal;
    case B::NotEqual: return P::NotEqual;
    case B::Less: return P::Less;
    case B::LessEqual: return P::LessEqual;
    case B::Greater: return P::Greater;
    case B::GreaterEqual: return P::GreaterEqual;
    case B::BeginsWith: return P::BeginsWith;
    case B::Contains: return P::Contains;
    }
    return P::Equal;
}

// An edit's outcome as the browse sees it: a Cancel in a question is no failure.
BrowseEditResult editResult(FileResult result)
{
    switch (result) {
    case FileResult::Ok: return BrowseEditResult::Ok;
    case FileResult::Cancelled: return BrowseEditResult::Cancelled;
    default: return BrowseEditResult::Failed;
    }
}

// Last names as numbers for the position bar: the first bytes of the name's
// key as digits of base 256, so that the scale follows the key's order.
constexpr int KeyDigits = 7;

double keyNumber(const QByteArray &key)
{
    double v = 0.0, scale = 1.0;
    for (int i = 0; i < KeyDigits; ++i) {
        scale /= 256.0;
        v += (i < key.size() ? quint8(key[i]) : 0) * scale;
    }
    return v;
}

QByteArray keyAtNumber(double v)
{
    QByteArray key;
    for (int i = 0; i < KeyDigits; ++i) {
        v *= 256.0;
        const int c = std::clamp(int(std::floor(v)), 0, 255);
        v -= c;
        key.append(char(c));
    }
    while (!key.isEmpty() && key.back() == '\0')
        key.chop(1);
    return key;
}

// The selection for a read of `count` rows.
PeopleSelection limited(const PeopleSelection &selection, int count)
{
    PeopleSelection s = selection;
    s.limit = count;
    return s;
}

} // namespace

BrowseRow PeopleBrowseSource::toRow(const StoredPerson &person)
{
    BrowseRow row;
    row.position = person.position;
    row.values = {QVariant(qint32(person.record.id)), person.record.firstName, person.record.lastName,
                  person.record.gender};
    return row;
}

PeopleRecord PeopleBrowseSource::toRecord(const BrowseRow &row)
{
    PeopleRecord r;
    auto text = [&](int f) { return f < row.values.size() ? row.values[f].toString() : QString(); };
    r.id = row.values.isEmpty() ? 0 : row.values[Id].toInt();
    r.firstName = text(FirstName);
    r.lastName = text(LastName);
    r.gender = text(Gender);
    return r;
}

void PeopleBrowseSource::setOrder(int order)
{
    m_order = order == ByLastName ? PeopleOrder::KeyLastName : PeopleOrder::KeyId;
    forget();
}

void PeopleBrowseSource::setConditions(const std::vector<BrowseCondition> &conditions)
{
    m_conditions.clear();
    for (const BrowseCondition &c : conditions)
        m_conditions.push_back({peopleField(c.field), peopleOp(c.op), c.value});
    forget();
}

PeopleSelection PeopleBrowseSource::selection(bool backward) const
{
    PeopleSelection s;
    s.order = m_order;
    s.backward = backward;
    s.conditions = m_conditions;
    // Known not to serve this turn: no cursor asks the index again.
    s.mayUseTextIndex = m_textIndexServes.value_or(true);
    return s;
}

bool PeopleBrowseSource::searchesText() const
{
    return std::any_of(m_conditions.begin(), m_conditions.end(), [](const PeopleCondition &c) {
        return c.op == PeopleCondition::Op::Contains || c.op == PeopleCondition::Op::BeginsWith
            || c.op == PeopleCondition::Op::Equal;
    });
}

// When the index for "contains" narrows the conditions to few rows, all of
// them are read at once, sorted: every read of this turn (the page, the rows
// before it, the position bar's bounds) then comes from them.
void PeopleBrowseSource::readThroughTextIndex()
{
    if (m_textIndexServes || m_all || !searchesText())
        return;
    // In last-name order the index of names reads a page in a few seeks,
    // however many rows hold the text.
    if (searchesNamesOnly()) {
        m_textIndexServes = false;
        forgetAfterThisTurn();
        return;
    }
    // Up to this many rows are read at once; more are read a page at a time,
    // each read sorting them anew.
    constexpr std::int64_t MostRemembered = 20000;
    PeopleCursor cursor(selection(false));
    prepare(cursor);
    std::int64_t candidates = 0;
    m_textIndexServes = cursor.readsThroughTextIndex(&candidates);
    if (*m_textIndexServes && candidates <= std::min(MostRemembered, cursor.mostWorthReadingAtOnce())) {
        std::vector<BrowseRow> rows;
        StoredPerson p;
        FileResult r;
        while ((r = cursor.next(p)) == FileResult::Ok)
            rows.push_back(toRow(p));
        if (r == FileResult::Failed) {
            m_failed = true;
            m_textIndexServes.reset();
            return;
        }
        remember(std::move(rows), false);
    } else {
        forgetAfterThisTurn();
    }
}

std::vector<BrowseRow> PeopleBrowseSource::run(const PeopleSelection &selection, int count) const
{
    std::vector<BrowseRow> rows;
    if (count <= 0)
        return rows;
    if (selection.order == PeopleOrder::KeyLastName) {
        const auto it = std::find_if(selection.conditions.begin(), selection.conditions.end(), [](const PeopleCondition &c) {
            return c.field == PeopleField::LastName && c.op == PeopleCondition::Op::Contains;
        });
        if (it != selection.conditions.end()) {
            const QString text = people_store::foldKey(it->value.toString());
            // The index of names gives the matching names in key order.
            people_names::LastNameSearch search(selection, text);
            prepare(search);
            if (search.serves()) {
                std::vector<StoredPerson> read;
                if (search.fetch(count, read) == FileResult::Failed)
                    m_failed = true;
                rows.reserve(read.size());
                for (const StoredPerson &p : read)
                    rows.push_back(toRow(p));
                return rows;
            }
            // Many rows hold the text (or it has one character, or the
            // index is still being built): the walk below finds a page soon.
            if (!selection.mayUseTextIndex)
                return runContains(selection, text, count);
        }
    }
    append(selection, count, rows);
    return rows;
}

void PeopleBrowseSource::prepare(PeopleCursor &cursor) const
{
    if (!m_isCopy)
        return;
    cursor.setQuiet(true);
    cursor.setCancelFlag(&m_cancelled);
}

void PeopleBrowseSource::prepare(people_names::LastNameSearch &search) const
{
    if (!m_isCopy)
        return;
    search.setQuiet(true);
    search.setCancelFlag(&m_cancelled);
}

bool PeopleBrowseSource::searchesNamesOnly() const
{
    using Op = PeopleCondition::Op;
    bool lastNameContains = false;
    for (const PeopleCondition &c : m_conditions) {
        if (c.field == PeopleField::LastName && c.op == Op::Contains)
            lastNameContains = true;
        else if (c.field == PeopleField::FirstName && (c.op == Op::Contains || c.op == Op::BeginsWith || c.op == Op::Equal))
            return false;   // the index for "contains" may narrow these to few rows
    }
    return lastNameContains && m_order == PeopleOrder::KeyLastName && PeopleFile::shared().isTextIndexComplete();
}

void PeopleBrowseSource::append(const PeopleSelection &selection, int count, std::vector<BrowseRow> &rows) const
{
    if (count <= 0)
        return;
    PeopleCursor cursor(limited(selection, count));
    prepare(cursor);
    append(cursor, count, rows);
}

void PeopleBrowseSource::append(PeopleCursor &cursor, int count, std::vector<BrowseRow> &rows) const
{
    std::vector<StoredPerson> read;
    if (cursor.fetch(count, read) == FileResult::Failed)
        m_failed = true;
    rows.reserve(rows.size() + read.size());
    for (const StoredPerson &p : read)
        rows.push_back(toRow(p));
}

// A last name that contains the filter text can lie anywhere in the key, so
// a plain read scans every row before the first match. Last names repeat a
// lot, though: this walks the key one last name at a time (one seek each),
// reads the rows of the names that contain the text, and skips the others
// whole. When the names hardly repeat, the walk gives up after a few seeks
// and the plain read takes over from where it got to.
std::vector<BrowseRow> PeopleBrowseSource::runContains(const PeopleSelection &selection, const QString &text,
                                                        int count) const
{
    constexpr int MaxSeeks = 128;
    std::vector<BrowseRow> rows;
    PeopleSelection at = selection;   // where the walk stands, with every condition
    at.mayUseTextIndex = false;       // many rows hold the text: no index narrows them
    for (int seeks = 0; seeks < MaxSeeks && int(rows.size()) < count; ++seeks) {
        // The next last name in the key, whatever the conditions.
        PeopleSelection probe = at;
        std::erase_if(probe.conditions, [](const PeopleCondition &c) {
            return !(c.field == PeopleField::LastName &&
                     (c.op == PeopleCondition::Op::Greater || c.op == PeopleCondition::Op::Less));
        });
        StoredPerson next;
        PeopleCursor cursor(probe);
        prepare(cursor);
        if (const FileResult r = cursor.next(next); r != FileResult::Ok) {
            m_failed = m_failed || r == FileResult::Failed;
            return rows;
        }
        const QString name = next.record.lastName;
        if (people_store::foldKey(name).contains(text)) {
            PeopleSelection sameName = at;
            sameName.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Equal, name});
            append(sameName, count - int(rows.size()), rows);
        }
        // Past this name: every condition, from the next name on.
        at = selection;
        at.mayUseTextIndex = false;
        at.startKey.reset();
        at.startAfterPosition.reset();
        at.conditions.push_back({PeopleField::LastName,
                                 selection.backward ? PeopleCondition::Op::Less : PeopleCondition::Op::Greater, name});
    }
    append(at, count - int(rows.size()), rows);
    return rows;
}

std::unique_ptr<BrowseSource> PeopleBrowseSource::readingCopy() const
{
    auto copy = std::make_unique<PeopleBrowseSource>();
    copy->m_isCopy = true;
    copy->m_order = m_order;
    copy->m_conditions = m_conditions;
    copy->m_bounds = m_bounds;
    copy->m_boundsRead = m_boundsRead;
    copy->m_firstRow = m_firstRow;
    copy->m_lastRow = m_lastRow;
    copy->m_all = m_all;
    copy->m_textIndexServes = m_textIndexServes;
    return copy;
}

void PeopleBrowseSource::adopt(const BrowseSource &other)
{
    const auto *copy = dynamic_cast<const PeopleBrowseSource *>(&other);
    if (!copy || copy->m_failed || copy->m_order != m_order || copy->m_conditions != m_conditions)
        return;
    m_bounds = copy->m_bounds;
    m_boundsRead = copy->m_boundsRead;
    // What the copy learnt of the index for this turn: the page's position
    // bar then asks no index again on the window's thread.
    if (copy->m_all || copy->m_textIndexServes) {
        m_all = copy->m_all;
        m_textIndexServes = copy->m_textIndexServes;
        forgetAfterThisTurn();
    }
}

void PeopleBrowseSource::forget()
{
    m_boundsRead = false;
    m_firstRow.reset();
    m_lastRow.reset();
    m_all.reset();
    m_textIndexServes.reset();
}

void PeopleBrowseSource::forgetAfterThisTurn()
{
    // Only for the reads of this turn of the event loop: the next command
    // reads the file again and sees what other windows and stations changed.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()
        && !m_forgetting) {
        m_forgetting = true;
        QTimer::singleShot(0, &m_turn, [this] {
            // The bounds stay, as they do between moves.
            m_forgetting = false;
            m_all.reset();
            m_textIndexServes.reset();
        });
    }
}

void PeopleBrowseSource::remember(std::vector<BrowseRow> rows, bool backward)
{
    if (backward)
        std::reverse(rows.begin(), rows.end());
    m_bounds.reset();
    if (!rows.empty())
        m_bounds = std::make_pair(rows.front(), rows.back());
    m_boundsRead = true;
    m_all = std::move(rows);
    forgetAfterThisTurn();
}

std::optional<std::vector<BrowseRow>> PeopleBrowseSource::readRemembered(const BrowseRow *anchor, bool backward,
                                                                         int count, bool inclusive) const
{
    const std::vector<BrowseRow> &all = *m_all;
    const qsizetype n = qsizetype(all.size());
    qsizetype from;   // the first row to give, in the direction of reading
    if (!anchor) {
        from = backward ? n - 1 : 0;
    } else {
        const auto it = std::find_if(all.begin(), all.end(),
                                     [anchor](const BrowseRow &r) { return r.position == anchor->position; });
        if (it == all.end())
            return std::nullopt;   // a row not in the result: read the file
        const qsizetype at = it - all.begin();
        from = inclusive ? at : backward ? at - 1 : at + 1;
    }
    std::vector<BrowseRow> rows;
    for (qsizetype i = from; i >= 0 && i < n && int(rows.size()) < count; i += backward ? -1 : 1)
        rows.push_back(all[std::size_t(i)]);
    return rows;
}

std::vector<BrowseRow> PeopleBrowseSource::read(const BrowseRow *anchor, bool backward, int count, bool inclusive)
{
    readThroughTextIndex();
    if (m_all) {
        if (std::optional<std::vector<BrowseRow>> rows = readRemembered(anchor, backward, count, inclusive))
            return std::move(*rows);
    }
    if (!anchor) {
        // A read from either end that comes back short holds every row of
        // the order: the reads that follow in this turn (the rows before,
        // the position bar's bounds) need no file.
        std::vector<BrowseRow> rows = run(selection(backward), count);
        if (int(rows.size()) < count)
            remember(rows, backward);
        else if (!rows.empty())
            (backward ? m_lastRow : m_firstRow) = rows.front();
        return rows;
    }
    PeopleSelection s = selection(backward);
    if (anchor) {
        const int field = keyField(m_order == PeopleOrder::KeyLastName ? ByLastName : ById);
        s.startKey = field < anchor->values.size() ? anchor->values[field] : QVariant();
        if (m_order == PeopleOrder::KeyLastName) {
            // Equal names are ordered by position: the row itself is reached
            // by starting just beside its position.
            s.startAfterPosition = inclusive ? anchor->position + (backward ? 1 : -1) : anchor->position;
        } else if (!inclusive) {
            s.startAfterPosition = anchor->position;
        }
    }
    return run(s, count);
}

std::vector<BrowseRow> PeopleBrowseSource::readFrom(const QVariant &key, int count)
{
    readThroughTextIndex();
    if (m_all) {
        // The first remembered row whose key is not less than `key`.
        const bool byId = m_order == PeopleOrder::KeyId;
        const QByteArray nameKey = byId ? QByteArray()
                                 : key.typeId() == QMetaType::QByteArray ? key.toByteArray()
                                                                         : people_store::keyBytes(key.toString());
        const auto it = std::find_if(m_all->begin(), m_all->end(), [&](const BrowseRow &r) {
            return byId ? r.values[Id].toLongLong() >= key.toLongLong()
                        : people_store::keyBytes(r.values[LastName].toString()) >= nameKey;
        });
        return {it, it + std::min<std::ptrdiff_t>(count, m_all->end() - it)};
    }
    PeopleSelection s = selection(false);
    if (m_order == PeopleOrder::KeyId)
        s.startKey = QVariant(key.toInt());
    else if (key.typeId() == QMetaType::QByteArray)
        s.startKey = key;   // key bytes, from the position bar
    else
        s.startKey = key.toString();
    return run(s, count);
}

std::optional<BrowseRow> PeopleBrowseSource::reread(std::int64_t position)
{
    const std::optional<PeopleRecord> record = PeopleFile::shared().read(position);
    if (!record)
        return std::nullopt;
    return toRow({position, *record});
}

bool PeopleBrowseSource::bounds()
{
    readThroughTextIndex();
    if (!m_boundsRead) {
        m_boundsRead = true;
        m_bounds.reset();
        // An end read just now (the first page) gives its bound for free.
        std::vector<BrowseRow> first = m_firstRow ? std::vector<BrowseRow>{*m_firstRow} : run(selection(false), 1);
        std::vector<BrowseRow> last = m_lastRow ? std::vector<BrowseRow>{*m_lastRow} : run(selection(true), 1);
        if (!first.empty() && !last.empty())
            m_bounds = std::make_pair(first.front(), last.front());
    }
    return m_bounds.has_value();
}

double PeopleBrowseSource::keyValue(const BrowseRow &row) const
{
    return m_order == PeopleOrder::KeyId ? row.values[Id].toDouble()
                                         : keyNumber(people_store::keyBytes(row.values[LastName].toString()));
}

double PeopleBrowseSource::fraction(const BrowseRow &row)
{
    if (!bounds() || row.values.size() <= LastName)
        return 0.0;
    const double lo = keyValue(m_bounds->first);
    const double hi = keyValue(m_bounds->second);
    const double v = keyValue(row);
    if (hi <= lo)
        return row.position == m_bounds->second.position ? 1.0 : 0.0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

QVariant PeopleBrowseSource::keyAt(double fraction)
{
    if (!bounds())
        return m_order == PeopleOrder::KeyId ? QVariant(0) : QVariant(QByteArray());
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double lo = keyValue(m_bounds->first);
    const double hi = keyValue(m_bounds->second);
    const double v = lo + fraction * (hi - lo);
    if (m_order == PeopleOrder::KeyId)
        return QVariant(qint32(std::llround(v)));
    return keyAtNumber(v);
}

BrowseEditResult PeopleBrowseSource::reserveNextId(BrowseRow &row)
{
    std::int64_t position = 0;
    PeopleFile &file = PeopleFile::shared();
    if (file.reserveNextId(&position) != FileResult::Ok)
        return BrowseEditResult::Failed;
    m_primed = position;
    row = toRow({position, file.buffer()});
    return BrowseEditResult::Ok;
}

BrowseEditResult PeopleBrowseSource::insert(BrowseRow &row)
{
    PeopleFile &file = PeopleFile::shared();
    // The buffer is shared by every window: it is filled right before the store.
    file.buffer() = toRecord(row);
    std::int64_t position = row.position;
    const BrowseEditResult r = editResult(file.insert(&position));
    if (r != BrowseEditResult::Ok)
        return r;
    row.position = position;
    m_primed.reset();
    forget();
    return BrowseEditResult::Ok;
}

void PeopleBrowseSource::cancelPrimed()
{
    if (!m_primed)
        return;
    PeopleFile::shared().cancelPrimed(*m_primed);
    m_primed.reset();
    forget();
}

BrowseEditResult PeopleBrowseSource::change(BrowseRow &row, const BrowseRow &asRead)
{
    PeopleFile &file = PeopleFile::shared();
    file.buffer() = toRecord(row);
    const BrowseEditResult r = editResult(file.change(row.position, toRecord(asRead)));
    if (r != BrowseEditResult::Ok) {
        // After a change by another station the buffer holds that station's values.
        if (file.buffer() != toRecord(row))
            row = toRow({row.position, file.buffer()});
        return r;
    }
    forget();
    return BrowseEditResult::Ok;
}

BrowseEditResult PeopleBrowseSource::remove(const BrowseRow &row)
{
    const BrowseEditResult r = editResult(PeopleFile::shared().remove(row.position));
    if (r == BrowseEditResult::Ok)
        forget();
    return r;
}

} // namespace qm
