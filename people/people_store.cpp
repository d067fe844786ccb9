#include "people/people_store.h"

#include "people/people_key.h"
#include "people/people_name_index.h"
#include "people/people_text_index.h"

#include <sqlite3.h>

#include <atomic>

namespace qm::people_store {

namespace {

// Set while the open file is an old one whose last-name key could not be
// brought to the collation key (it is read-only): its keys are the names
// upper-cased, and seeks compare with that form.
std::atomic<bool> g_upperCaseKeys = false;

// The table keeps the stored position as an explicit rowid alias so that it
// never changes (not even on VACUUM), and AUTOINCREMENT so that a position is
// never given to another row after its row was deleted: a window that still
// lists the old row can then never fetch, change or delete a different one.
// The last-name key is stored as the name's collation sort key (a BLOB that
// compares as plain bytes, see people_key.h), computed by the program, so
// the file stays readable by any SQLite tool and the index needs no
// collation of ours. Older files held the name upper-cased there; the first
// open by this version computes the keys again.
const char *const CreateTable =
    "CREATE TABLE IF NOT EXISTS people ("
    " pos INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id INTEGER NOT NULL,"
    " first_name TEXT NOT NULL DEFAULT '',"
    " last_name TEXT NOT NULL DEFAULT '',"
    " gender TEXT NOT NULL DEFAULT '',"
    " last_name_key TEXT NOT NULL DEFAULT '')";
const char *const KeyIdIndex = "people_key_id";
const char *const KeyLastNameIndex = "people_key_last_name";
const char *const CreateKeyId = "CREATE UNIQUE INDEX IF NOT EXISTS people_key_id ON people(id)";
// The last-name key carries every column a read returns, so that reading in
// last-name order walks this index alone instead of jumping about the table
// for each row. Ties in the key are ordered by the stored position.
const char *const CreateKeyLastName =
    "CREATE INDEX IF NOT EXISTS people_key_last_name"
    " ON people(last_name_key, pos, id, first_name, last_name, gender)";

// The keys of the names that begin with `prefix` (ignoring case): from the
// first level of the prefix's key (the letters without their accents and
// case, which a longer name's key begins with) to the next value after it.
// Nothing for an old file's upper-cased keys or a prefix without letters.
std::optional<std::pair<QByteArray, QByteArray>> keyRangeOfPrefix(const QString &prefix)
{
    if (g_upperCaseKeys)
        return std::nullopt;
    QByteArray low = lastNameKey(prefix);
    const qsizetype level = low.indexOf('\x01');   // the end of the first level
    if (level <= 0)
        return std::nullopt;
    low.truncate(level);
    QByteArray high = low;
    while (!high.isEmpty() && quint8(high.back()) == 0xff)
        high.chop(1);
    if (high.isEmpty())
        return std::nullopt;
    high.back() = char(quint8(high.back()) + 1);
    return std::make_pair(low, high);
}

// Where a condition looks: the column as the comparison sees it.
QByteArray conditionColumn(PeopleField field, bool asText)
{
    switch (field) {
    case PeopleField::Id: return asText ? "CAST(id AS TEXT)" : "id";
    case PeopleField::FirstName: return "qm_fold(first_name)";
    case PeopleField::LastName: return asText ? "qm_fold(last_name)" : "last_name_key";
    case PeopleField::Gender: return "qm_fold(gender)";
    }
    return "id";
}

// Key bytes as given (the index of names reads them from the file), in the
// form the file's keys are stored in.
QVariant keyOfBytes(const QVariant &bytes)
{
    return g_upperCaseKeys ? QVariant(QString::fromUtf8(bytes.toByteArray())) : bytes;
}

QVariant conditionValue(const PeopleCondition &c, bool asText)
{
    if (c.field == PeopleField::Id && !asText) {
        bool ok = false;
        const qlonglong n = c.value.toLongLong(&ok);
        if (ok)
            return n;
        // Not a number: compared as text, which no stored identifier equals.
        return c.value.toString();
    }
    // Comparisons of last names follow the key's order; a text searched
    // for within a name compares with the upper-cased name.
    if (c.field == PeopleField::LastName && !asText)
        return c.value.typeId() == QMetaType::QByteArray ? keyOfBytes(c.value) : keyValue(c.value.toString());
    return foldKey(c.value.toString());
}

QByteArray conditionSql(const PeopleCondition &c, std::vector<QVariant> &values)
{
    using Op = PeopleCondition::Op;
    const bool textOp = c.op == Op::BeginsWith || c.op == Op::Contains;
    const QByteArray column = conditionColumn(c.field, textOp);
    values.push_back(conditionValue(c, textOp));
    switch (c.op) {
    case Op::Equal: return column + " = ?";
    case Op::NotEqual: return column + " <> ?";
    case Op::Less: return column + " < ?";
    case Op::LessEqual: return column + " <= ?";
    case Op::Greater: return column + " > ?";
    case Op::GreaterEqual: return column + " >= ?";
    case Op::BeginsWith:
        if (c.field == PeopleField::LastName) {
            if (const std::optional<std::pair<QByteArray, QByteArray>> range = keyRangeOfPrefix(c.value.toString())) {
                // The names that begin with a text lie together in the key:
                // the range narrows, the comparison decides.
                values.insert(values.end() - 1, {range->first, range->second});
                return "last_name_key >= ? AND last_name_key < ? AND instr(" + column + ", ?) = 1";
            }
        }
        return "instr(" + column + ", ?) = 1";
    case Op::Contains: return "instr(" + column + ", ?) > 0";
    }
    return "1";
}

QVariant startValue(PeopleOrder order, const QVariant &key)
{
    if (order != PeopleOrder::KeyLastName)
        return key.toLongLong();
    // Key bytes (the position bar's) as they are, a name through the key.
    if (key.typeId() == QMetaType::QByteArray)
        return keyOfBytes(key);
    return keyValue(key.toString());
}

// qm_last_name_key(name) in SQL: lastNameKey() as a BLOB, for the re-keying
// of an old file only (the program binds keys it computes itself).
void lastNameKeyFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QByteArray key = lastNameKey(text ? text : "", sqlite3_value_bytes(argv[0]));
    sqlite3_result_blob(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// Computes every last-name key again, in the open write transaction: the
// index goes first, so that it is built once, sorted, from the new keys.
bool rekeyLastNames(SqliteConnection &db, QString *errorText)
{
    sqlite3_create_function_v2(db.handle(), "qm_last_name_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               lastNameKeyFunction, nullptr, nullptr, nullptr);
    // The index of names holds the old keys: it is emptied (so that the
    // update below costs its triggers nothing) and built again after the open.
    if (people_names::forget(db) != SQLITE_OK) {
        *errorText = db.errorText();
        return false;
    }
    for (const char *sql : {"DROP INDEX IF EXISTS people_key_last_name",
                            "UPDATE people SET last_name_key = qm_last_name_key(last_name)", CreateKeyLastName}) {
        if (db.exec(sql) != SQLITE_OK) {
            *errorText = db.errorText();
            return false;
        }
    }
    return true;
}

} // namespace

KeyedFileSettings settings(const QString &path)
{
    KeyedFileSettings s;
    s.label = QStringLiteral("people");
    s.path = path;
    s.createWhenMissing = true;
    s.lockRecoverySeconds = 10;
    s.table = QStringLiteral("people");
    s.indexes = {QString::fromLatin1(KeyIdIndex), QString::fromLatin1(KeyLastNameIndex)};
    s.schema = {CreateTable, CreateKeyId, CreateKeyLastName};
    s.schema.insert(s.schema.end(), people_text::schema().begin(), people_text::schema().end());
    s.schema.insert(s.schema.end(), people_names::schema().begin(), people_names::schema().end());
    s.keyVersion = lastNameKeyVersion();
    s.rekey = rekeyLastNames;
    return s;
}

QString foldKey(const QString &text)
{
    return foldText(text);
}

void useUpperCaseKeys(bool on) { g_upperCaseKeys = on; }

QVariant keyValue(const QString &lastName)
{
    if (g_upperCaseKeys)
        return foldText(lastName);
    return lastNameKey(lastName);
}

QByteArray keyBytes(const QString &lastName)
{
    if (g_upperCaseKeys)
        return foldText(lastName).toUtf8();
    return lastNameKey(lastName);
}

QVariant readKey(const SqlStatement &statement, int column)
{
    if (g_upperCaseKeys)
        return statement.columnText(column);
    return statement.columnBlob(column);
}

void reportReadError(const FileManager &file, int rc, const QString &text)
{
    const bool held = driverErrorFromSqlite(rc) == DriverError::HeldByOther;
    file.report(held ? Msg::RecordNotRead : Msg::RecordRetrievalError, text);
}

void readRow(const SqlStatement &statement, StoredPerson &out)
{
    out.position = statement.columnInt(0);
    out.record.id = static_cast<std::int32_t>(statement.columnInt(1));
    out.record.firstName = statement.columnText(2);
    out.record.lastName = statement.columnText(3);
    out.record.gender = statement.columnText(4);
}

void bindRecord(SqlStatement &statement, int first, const PeopleRecord &record)
{
    bindRecord(statement, first, record, keyValue(record.lastName));
}

void bindRecord(SqlStatement &statement, int first, const PeopleRecord &record, const QVariant &key)
{
    statement.bind(first, static_cast<std::int64_t>(record.id));
    statement.bind(first + 1, withoutTrailingBlanks(record.firstName));
    statement.bind(first + 2, withoutTrailingBlanks(record.lastName));
    statement.bind(first + 3, withoutTrailingBlanks(record.gender));
    statement.bind(first + 4, key);
}

void Query::bindTo(SqlStatement &statement) const
{
    for (std::size_t i = 0; i < values.size(); ++i)
        statement.bind(int(i + 1), values[i]);
}

void appendWhere(Query &query, const std::vector<PeopleCondition> &conditions,
                 const QByteArray &extra, const std::vector<QVariant> &extraValues)
{
    QByteArrayList clauses;
    for (const PeopleCondition &c : conditions)
        clauses << conditionSql(c, query.values);
    if (!extra.isEmpty()) {
        clauses << extra;
        query.values.insert(query.values.end(), extraValues.begin(), extraValues.end());
    }
    if (!clauses.isEmpty())
        query.sql += " WHERE " + clauses.join(" AND ");
}

QString indexName(PeopleOrder order)
{
    switch (order) {
    case PeopleOrder::Record: break;
    case PeopleOrder::KeyId: return QString::fromLatin1(KeyIdIndex);
    case PeopleOrder::KeyLastName: return QString::fromLatin1(KeyLastNameIndex);
    }
    return {};
}

const char *keyOfPositionSql(PeopleOrder order)
{
    switch (order) {
    case PeopleOrder::Record: return "SELECT pos FROM people WHERE pos = ?";
    case PeopleOrder::KeyId: return "SELECT id FROM people WHERE pos = ?";
    case PeopleOrder::KeyLastName: return "SELECT last_name_key FROM people WHERE pos = ?";
    }
    return "SELECT pos FROM people WHERE pos = ?";
}

namespace {

QByteArray orderBy(PeopleOrder order, bool back)
{
    const QByteArray dir = back ? " DESC" : "";
    switch (order) {
    case PeopleOrder::Record: return " ORDER BY pos" + dir;
    case PeopleOrder::KeyId: return " ORDER BY id" + dir;
    case PeopleOrder::KeyLastName: return " ORDER BY last_name_key" + dir + ", pos" + dir;
    }
    return {};
}

Query selectWhere(const PeopleSelection &selection, const QByteArray &start, const std::vector<QVariant> &values,
                  const std::optional<QString> &candidates)
{
    Query query;
    if (!candidates) {
        query.sql = QByteArray("SELECT ") + Columns + " FROM people";
        appendWhere(query, selection.conditions, start, values);
    } else {
        // Few rows contain the text: they are looked up by position and
        // sorted, instead of walking the key past every other row.
        query.sql = QByteArray("SELECT ") + Columns + " FROM people NOT INDEXED";
        QByteArray clause = "pos IN (SELECT rowid FROM people_text WHERE people_text MATCH ?)";
        std::vector<QVariant> all{*candidates};
        if (!start.isEmpty()) {
            clause += " AND " + start;
            all.insert(all.end(), values.begin(), values.end());
        }
        appendWhere(query, selection.conditions, clause, all);
    }
    query.sql += orderBy(selection.order, selection.backward);
    if (selection.limit) {
        query.sql += " LIMIT ?";
        query.values.push_back(*selection.limit);
    }
    return query;
}

} // namespace

Query wholeKeyQuery(PeopleOrder order, const QByteArray &extraColumns)
{
    Query query;
    query.sql = QByteArray("SELECT ") + Columns + extraColumns + " FROM people" + orderBy(order, false);
    return query;
}

// Each order reads along one index exactly as it is stored (ties in the
// last-name key broken by the stored position, the index's second column),
// so SQLite never sorts.
std::vector<Query> selectQueries(const PeopleSelection &selection, const std::optional<QVariant> &positionKey,
                                 const std::optional<QString> &candidates)
{
    const auto selectWhere = [&candidates](const PeopleSelection &sel, const QByteArray &start,
                                           const std::vector<QVariant> &values) {
        return people_store::selectWhere(sel, start, values, candidates);
    };
    const bool back = selection.backward;
    const QByteArray atOrBeyond = back ? " <= ?" : " >= ?";
    const QByteArray beyond = back ? " < ?" : " > ?";
    std::optional<QVariant> key = selection.startKey;
    if (selection.startAfterPosition && !key)
        key = positionKey;
    const QVariant after = selection.startAfterPosition
        ? QVariant::fromValue<qlonglong>(*selection.startAfterPosition) : QVariant();

    switch (selection.order) {
    case PeopleOrder::Record:
        if (selection.startAfterPosition)
            return {selectWhere(selection, "pos" + beyond, {after})};
        if (key)
            return {selectWhere(selection, "pos" + atOrBeyond, {key->toLongLong()})};
        break;
    case PeopleOrder::KeyId:
        // The identifier is unique: "after the row" is "beyond its key".
        if (key)
            return {selectWhere(selection, "id" + (selection.startAfterPosition ? beyond : atOrBeyond),
                                {startValue(selection.order, *key)})};
        break;
    case PeopleOrder::KeyLastName:
        if (key && selection.startAfterPosition) {
            // First the rest of the rows with the same key, then the keys
            // beyond it: two index ranges, where a row-value comparison would
            // step through every tie before the start row.
            const QVariant k = startValue(selection.order, *key);
            return {selectWhere(selection, "last_name_key = ? AND pos" + beyond, {k, after}),
                    selectWhere(selection, "last_name_key" + beyond, {k})};
        }
        if (key)
            return {selectWhere(selection, "last_name_key" + atOrBeyond, {startValue(selection.order, *key)})};
        break;
    }
    return {selectWhere(selection, {}, {})};
}

} // namespace qm::people_store
