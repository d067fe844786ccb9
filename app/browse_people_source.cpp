#include "app/browse_people_source.h"

#include "people/people_store.h"
#include "framework/core/text.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

PeopleField peopleField(int field) {
    switch (field) {
    case PeopleBrowseSource::FirstName: return PeopleField::FirstName;
    case PeopleBrowseSource::LastName: return PeopleField::LastName;
    case PeopleBrowseSource::Gender: return PeopleField::Gender;
    default: return PeopleField::Id;
    }
}

PeopleCondition::Op peopleOp(BrowseCondition::Op op) {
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
BrowseEditResult editResult(FileResult result) {
    switch (result) {
    case FileResult::Ok: return BrowseEditResult::Ok;
    case FileResult::Cancelled: return BrowseEditResult::Cancelled;
    default: return BrowseEditResult::Failed;
    }
}

// Last names as numbers for the position bar: the first bytes of the name's
// key as digits of base 256, so that the scale follows the key's order.
constexpr int KeyDigits = 7;

double keyNumber(const QByteArray &key) {
    double v = 0.0, scale = 1.0;
    for (int i = 0; i < KeyDigits; ++i) {
        scale /= 256.0;
        v += (i < key.size() ? quint8(key[i]) : 0) * scale;
    }
    return v;
}

QByteArray keyAtNumber(double v) {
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

} // namespace

BrowseRow PeopleBrowseSource::toRow(const StoredPerson &person) {
    BrowseRow row;
    row.position = person.position;
    row.values = {QVariant(qint32(person.record.id)), person.record.firstName, person.record.lastName,
                  person.record.gender};
    return row;
}

PeopleRecord PeopleBrowseSource::toRecord(const BrowseRow &row) {
    PeopleRecord r;
    auto text = [&](int f) { return f < row.values.size() ? row.values[f].toString() : QString(); };
    r.id = row.values.isEmpty() ? 0 : row.values[Id].toInt();
    r.firstName = text(FirstName);
    r.lastName = text(LastName);
    r.gender = text(Gender);
    return r;
}

void PeopleBrowseSource::setOrder(int order) {
    m_order = order == ByLastName ? PeopleOrder::KeyLastName : PeopleOrder::KeyId;
    m_boundsRead = false;
}

void PeopleBrowseSource::setConditions(const std::vector<BrowseCondition> &conditions) {
    m_conditions.clear();
    for (const BrowseCondition &c : conditions)
        m_conditions.push_back({peopleField(c.field), peopleOp(c.op), c.value});
    m_boundsRead = false;
}

PeopleSelection PeopleBrowseSource::selection(bool backward) const {
    PeopleSelection s;
    s.order = m_order;
    s.backward = backward;
    s.conditions = m_conditions;
    return s;
}

std::vector<BrowseRow> PeopleBrowseSource::run(const PeopleSelection &selection, int count) const {
    std::vector<BrowseRow> rows;
    if (count <= 0)
        return rows;
    if (selection.order == PeopleOrder::KeyLastName) {
        const auto it = std::find_if(selection.conditions.begin(), selection.conditions.end(), [](const PeopleCondition &c) {
            return c.field == PeopleField::LastName && c.op == PeopleCondition::Op::Contains;
        });
        if (it != selection.conditions.end())
            return runContains(selection, people_store::foldKey(it->value.toString()), count);
    }
    append(selection, count, rows);
    return rows;
}

void PeopleBrowseSource::append(const PeopleSelection &selection, int count, std::vector<BrowseRow> &rows) {
    if (count <= 0)
        return;
    PeopleCursor cursor(selection);
    std::vector<StoredPerson> read;
    cursor.fetch(count, read);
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
                                                        int count) {
    constexpr int MaxSeeks = 128;
    std::vector<BrowseRow> rows;
    PeopleSelection at = selection;   // where the walk stands, with every condition
    for (int seeks = 0; seeks < MaxSeeks && int(rows.size()) < count; ++seeks) {
        // The next last name in the key, whatever the conditions.
        PeopleSelection probe = at;
        std::erase_if(probe.conditions, [](const PeopleCondition &c) {
            return !(c.field == PeopleField::LastName &&
                     (c.op == PeopleCondition::Op::Greater || c.op == PeopleCondition::Op::Less));
        });
        StoredPerson next;
        PeopleCursor cursor(probe);
        if (cursor.next(next) != FileResult::Ok)
            return rows;
        const QString name = next.record.lastName;
        if (people_store::foldKey(name).contains(text)) {
            PeopleSelection sameName = at;
            sameName.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Equal, name});
            append(sameName, count - int(rows.size()), rows);
        }
        // Past this name: every condition, from the next name on.
        at = selection;
        at.startKey.reset();
        at.startAfterPosition.reset();
        at.conditions.push_back({PeopleField::LastName,
                                 selection.backward ? PeopleCondition::Op::Less : PeopleCondition::Op::Greater, name});
    }
    append(at, count - int(rows.size()), rows);
    return rows;
}

std::vector<BrowseRow> PeopleBrowseSource::read(const BrowseRow *anchor, bool backward, int count, bool inclusive) {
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

std::vector<BrowseRow> PeopleBrowseSource::readFrom(const QVariant &key, int count) {
    PeopleSelection s = selection(false);
    if (m_order == PeopleOrder::KeyId)
        s.startKey = QVariant(key.toInt());
    else if (key.typeId() == QMetaType::QByteArray)
        s.startKey = key;   // key bytes, from the position bar
    else
        s.startKey = key.toString();
    return run(s, count);
}

std::optional<BrowseRow> PeopleBrowseSource::reread(std::int64_t position) {
    const std::optional<PeopleRecord> record = PeopleFile::shared().read(position);
    if (!record)
        return std::nullopt;
    return toRow({position, *record});
}

bool PeopleBrowseSource::bounds() {
    if (!m_boundsRead) {
        m_boundsRead = true;
        m_bounds.reset();
        std::vector<BrowseRow> first = run(selection(false), 1);
        std::vector<BrowseRow> last = run(selection(true), 1);
        if (!first.empty() && !last.empty())
            m_bounds = std::make_pair(first.front(), last.front());
    }
    return m_bounds.has_value();
}

double PeopleBrowseSource::keyValue(const BrowseRow &row) const {
    return m_order == PeopleOrder::KeyId ? row.values[Id].toDouble()
                                         : keyNumber(people_store::keyBytes(row.values[LastName].toString()));
}

double PeopleBrowseSource::fraction(const BrowseRow &row) {
    if (!bounds() || row.values.size() <= LastName)
        return 0.0;
    const double lo = keyValue(m_bounds->first);
    const double hi = keyValue(m_bounds->second);
    const double v = keyValue(row);
    if (hi <= lo)
        return row.position == m_bounds->second.position ? 1.0 : 0.0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

QVariant PeopleBrowseSource::keyAt(double fraction) {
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

BrowseEditResult PeopleBrowseSource::prime(BrowseRow &row) {
    std::int64_t position = 0;
    PeopleFile &file = PeopleFile::shared();
    if (file.prime(&position) != FileResult::Ok)
        return BrowseEditResult::Failed;
    m_primed = position;
    row = toRow({position, file.buffer()});
    return BrowseEditResult::Ok;
}

BrowseEditResult PeopleBrowseSource::insert(BrowseRow &row) {
    PeopleFile &file = PeopleFile::shared();
    // The buffer is shared by every window: it is filled right before the store.
    file.buffer() = toRecord(row);
    std::int64_t position = row.position;
    const BrowseEditResult r = editResult(file.insert(&position));
    if (r != BrowseEditResult::Ok)
        return r;
    row.position = position;
    m_primed.reset();
    m_boundsRead = false;
    return BrowseEditResult::Ok;
}

void PeopleBrowseSource::cancelPrimed() {
    if (!m_primed)
        return;
    PeopleFile::shared().cancelPrimed(*m_primed);
    m_primed.reset();
    m_boundsRead = false;
}

BrowseEditResult PeopleBrowseSource::change(BrowseRow &row, const BrowseRow &asRead) {
    PeopleFile &file = PeopleFile::shared();
    file.buffer() = toRecord(row);
    const BrowseEditResult r = editResult(file.change(row.position, toRecord(asRead)));
    if (r != BrowseEditResult::Ok) {
        // After a change by another station the buffer holds that station's values.
        if (file.buffer() != toRecord(row))
            row = toRow({row.position, file.buffer()});
        return r;
    }
    m_boundsRead = false;
    return BrowseEditResult::Ok;
}

BrowseEditResult PeopleBrowseSource::remove(const BrowseRow &row) {
    const BrowseEditResult r = editResult(PeopleFile::shared().remove(row.position));
    if (r == BrowseEditResult::Ok)
        m_boundsRead = false;
    return r;
}

} // namespace qm
