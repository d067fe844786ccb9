/*
 * Loads people records in bulk into a SQLite file through one prepared insert. The first add() of
 * a batch begins a transaction, and finish() commits it, called by add() when the batch is full or
 * by the user. A failure rolls back the open batch and leaves its text in the error, after which
 * add() refuses further rows; batches committed earlier stay. The text index is held back while
 * loading and catches up in the destructor.
 */
#include "people/people_loader.h"

#include "people/people_store.h"
#include "people/people_text_index.h"
#include "framework/core/file_manager.h"

#include <sqlite3.h>

namespace qm {

namespace {
// Rows per transaction: large enough that commits cost nothing per row.
constexpr int RowsPerTransaction = 100000;
}

struct PeopleLoader::Impl {
    FileManager file;
    SqlStatement insert;
    int pending = 0;
    bool inTransaction = false;
    QString error;

    explicit Impl(const QString &path) : file(people_store::settings(path)) {}

    SqliteConnection &db() { return file.connection(); }

    bool fail()
    {
        // Read before the ROLLBACK, which would replace the connection's error text with its own
        // outcome.
        error = db().errorText();
        if (inTransaction)
            db().exec("ROLLBACK");
        inTransaction = false;
        return false;
    }
};

PeopleLoader::PeopleLoader(const QString &path) : m_impl(std::make_unique<Impl>(path))
{
    if (!m_impl->file.open()) {
        m_impl->error = QStringLiteral("the people file could not be opened");
        return;
    }
    // The index for "contains" takes the loaded rows at once at the end,
    // which costs a fraction of keeping it in step row by row.
    if (people_text::holdBack(m_impl->db()) != SQLITE_OK) {
        m_impl->fail();
        return;
    }
    m_impl->insert = m_impl->db().prepare(people_store::InsertSql);
    if (!m_impl->insert.isValid())
        m_impl->fail();
}

PeopleLoader::~PeopleLoader()
{
    // The last batch is committed first so that the index catches up on its rows too; the
    // statement goes before its connection closes.
    finish();
    m_impl->insert = SqlStatement();
    if (m_impl->file.isOpen() && people_text::catchUp(m_impl->db()) != SQLITE_OK)
        qWarning("people loader: the index for \"contains\" is left to the next open (%s)",
                 qPrintable(m_impl->db().errorText()));
    m_impl->file.close();
}

bool PeopleLoader::isOpen() const { return m_impl->file.isOpen() && m_impl->error.isEmpty(); }
QString PeopleLoader::errorText() const { return m_impl->error; }

std::int32_t PeopleLoader::lastId() const
{
    SqlStatement s = m_impl->file.connection().prepare("SELECT max(id) FROM people");
    // On an empty table max() still gives a row, holding NULL, which SQLite reads as the integer
    // 0.
    if (!s.isValid() || s.step() != SQLITE_ROW)
        return 0;
    return static_cast<std::int32_t>(s.columnInt(0));
}

bool PeopleLoader::add(const PeopleRecord &record)
{
    Impl &d = *m_impl;
    if (!isOpen())
        return false;
    const QString tooWide = peopleWidthProblem(record);
    if (!tooWide.isEmpty()) {
        // Rolls back the open batch; its database text is then replaced by the real reason. If row
        // 100,500 is too wide, the first 100,000 stay and the 499 after them are undone.
        d.fail();
        d.error = tooWide;
        return false;
    }
    if (!d.inTransaction) {
        if (d.db().exec("BEGIN IMMEDIATE") != SQLITE_OK)
            return d.fail();
        d.inTransaction = true;
    }
    people_store::bindRecord(d.insert, 1, record);
    const int rc = d.insert.step();
    d.insert.reset();
    if (rc != SQLITE_DONE)
        return d.fail();
    if (++d.pending >= RowsPerTransaction)
        return finish();
    return true;
}

bool PeopleLoader::finish()
{
    Impl &d = *m_impl;
    if (!d.inTransaction)
        return d.error.isEmpty();
    d.pending = 0;
    if (d.db().exec("COMMIT") != SQLITE_OK)
        return d.fail();
    d.inTransaction = false;
    return true;
}

} // namespace qm
