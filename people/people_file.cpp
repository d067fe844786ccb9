// PeopleFile and PeopleCursor hand every call to the store in use: the
// SQLite file unless useDatabase() named a server.

#include "people/people.h"

#include "people/people_parts.h"
#include "people/pg_connection.h"
#include "people/pg_people_store.h"
#include "people/sqlite_people_store.h"
#include "framework/core/file_manager.h"

#include <QDir>

#include <algorithm>

namespace qm {

// The SQLite store's parts that need nothing of its inside.
QString SqlitePeopleStore::describe() const { return QDir::toNativeSeparators(path()); }

// The reader opens its connection on its first read, so making one here touches no file and
// reports no error.
std::unique_ptr<PeopleReader> SqlitePeopleStore::reader(PeopleSelection selection)
{
    return std::make_unique<SqlitePeopleReader>(std::move(selection));
}

PeopleFile::PeopleFile() : m_file(std::make_unique<SqlitePeopleStore>()) {}
PeopleFile::~PeopleFile() = default;

PeopleFile &PeopleFile::shared()
{
    static PeopleFile file;
    return file;
}

// A server wins while m_server is set. The reference lasts only until setPath() or useDatabase()
// replaces the server's store, so the methods here use it at once and do not keep it.
PeopleStore &PeopleFile::store()
{
    if (m_server)
        return *m_server;
    return *m_file;
}

void PeopleFile::setPath(const QString &path)
{
    // With m_server empty, store() falls back to m_file; this is the whole switch from a server to
    // a file.
    m_server.reset();
    m_file->setPath(path);
}

void PeopleFile::useDatabase(const QString &database)
{
    if (pg::isServerName(database)) {
        // The buffer is the program's one record, whichever store holds it.
        PeopleRecord record = buffer();
        // The record above is a copy because buffer() refers into the store in use: going from one
        // server to another, this assignment destroys that store.
        m_server = std::make_unique<PgPeopleStore>(pg::conninfoOf(database));
        m_server->buffer() = record;
    } else {
        setPath(database);
    }
}

// Still the SQLite file's path while a server is in use; describe() names the store in use.
QString PeopleFile::path() const { return m_file->path(); }
bool PeopleFile::isOnServer() const { return m_server != nullptr; }
QString PeopleFile::describe() const { return m_server ? m_server->describe() : m_file->describe(); }
FileManager &PeopleFile::fileManager() { return m_file->fileManager(); }

void PeopleFile::setReadingOnly(bool readingOnly)
{
    // The file's manager is told even while a server is in use, so the setting is in place when
    // setPath() returns to the file.
    fileManager().setReadingOnly(readingOnly);
    if (m_server)
        m_server->setReadingOnly(readingOnly);
}
// The text index belongs to the SQLite file, so on a server both answer false at once, without
// asking or waiting.
bool PeopleFile::isTextIndexComplete() const { return !m_server && m_file->isTextIndexComplete(); }
bool PeopleFile::waitForTextIndex() const { return !m_server && m_file->waitForTextIndex(); }

bool PeopleFile::open() { return store().open(); }
void PeopleFile::close() { store().close(); }
int PeopleFile::useCount() const { return m_server ? m_server->useCount() : m_file->useCount(); }
bool PeopleFile::isReadOnly() const { return m_server ? m_server->isReadOnly() : m_file->isReadOnly(); }
PeopleRecord &PeopleFile::buffer() { return store().buffer(); }

std::int64_t PeopleFile::count(const std::vector<PeopleCondition> &conditions) { return store().count(conditions); }
FileResult PeopleFile::fetch(std::int64_t position) { return store().fetch(position); }
std::optional<PeopleRecord> PeopleFile::read(std::int64_t position) { return store().read(position); }
FileResult PeopleFile::reserveNextId(std::int64_t *position) { return store().reserveNextId(position); }
FileResult PeopleFile::insert(std::int64_t *position) { return store().insert(position); }
void PeopleFile::cancelPrimed() { store().cancelPrimed(); }
void PeopleFile::cancelPrimed(std::int64_t position) { store().cancelPrimed(position); }
bool PeopleFile::hasReservedRow() const { return m_server ? m_server->hasReservedRow() : m_file->hasReservedRow(); }
FileResult PeopleFile::change(std::int64_t position, const PeopleRecord &asRead)
{
    return store().change(position, asRead);
}
FileResult PeopleFile::remove(std::int64_t position) { return store().remove(position); }

std::unique_ptr<PeopleParts> PeopleParts::start(PeopleOrder order, int parts, std::int64_t runRows)
{
    return PeopleFile::shared().store().readInParts(order, parts, runRows);
}

// The store is chosen here, once: a cursor keeps the reader it got, and a later useDatabase() does
// not redirect it.
PeopleCursor::PeopleCursor(PeopleSelection selection)
    : m_reader(PeopleFile::shared().store().reader(std::move(selection)))
{
}

PeopleCursor::~PeopleCursor() = default;

FileResult PeopleCursor::next(StoredPerson &out) { return m_reader->next(out); }
FileResult PeopleCursor::nextView(PeopleRowView &out) { return m_reader->nextView(out); }
void PeopleCursor::setQuiet(bool quiet) { m_reader->setQuiet(quiet); }
QString PeopleCursor::errorText() const { return m_reader->errorText(); }
void PeopleCursor::setKeyCheck(bool check) { m_reader->setKeyCheck(check); }
bool PeopleCursor::foundDamagedKey() const { return m_reader->foundDamagedKey(); }
bool PeopleCursor::readsThroughTextIndex(std::int64_t *candidates)
{
    return m_reader->readsThroughTextIndex(candidates);
}
std::int64_t PeopleCursor::mostWorthReadingAtOnce() const { return m_reader->mostWorthReadingAtOnce(); }
void PeopleCursor::setCancelFlag(const std::atomic<bool> *cancelled) { m_reader->setCancelFlag(cancelled); }

// Appends to out without clearing it. Ok means count rows were added; with 20 rows left and a
// count of 50, out grows by 20 and EndOfFile comes back, so rows may have arrived even when the
// result is not Ok.
FileResult PeopleCursor::fetch(int count, std::vector<StoredPerson> &out)
{
    // A negative count could wrap to a huge unsigned size in reserve(); taken as 0, it reads
    // nothing and gives Ok.
    out.reserve(out.size() + std::max(count, 0));
    for (int i = 0; i < count; ++i) {
        StoredPerson row;
        const FileResult r = next(row);
        if (r != FileResult::Ok)
            return r;
        out.push_back(std::move(row));
    }
    return FileResult::Ok;
}

} // namespace qm
