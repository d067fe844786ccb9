/*
 * Talks to a PostgreSQL server through libpq, which is loaded at run time on first use. Calls go
 * through pq(), which looks the function up in one shared table. A Connection owns the server
 * session and the last COPY row; its exec() calls hand back a Result that owns libpq's result and
 * keeps the connection's message as it stood then. Failures travel as SQLSTATE codes, turned into
 * DriverError, or as text. The connection's own messages and its description before connecting go
 * through withoutPassword() first.
 */
#include "people/pg_connection.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QUrl>

#include <cstdlib>
#include <type_traits>

#include <dlfcn.h>

namespace qm::pg {

namespace {

// libpq is loaded when the first server is named, not linked: it brings
// some twenty libraries (TLS, Kerberos, LDAP) that every start of the
// program would load, about 7 ms, though only the server store needs them.
#define QM_LIBPQ_FUNCTIONS(X) \
    X(PQclear) \
    X(PQcmdTuples) \
    X(PQconnectdbParams) \
    X(PQconninfoFree) \
    X(PQconninfoParse) \
    X(PQconsumeInput) \
    X(PQdb) \
    X(PQerrorMessage) \
    X(PQexec) \
    X(PQexecParams) \
    X(PQfinish) \
    X(PQfreemem) \
    X(PQgetCopyData) \
    X(PQgetResult) \
    X(PQgetisnull) \
    X(PQgetlength) \
    X(PQgetvalue) \
    X(PQhost) \
    X(PQntuples) \
    X(PQresultErrorField) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQsetNoticeProcessor) \
    X(PQstatus) \
    X(PQunescapeBytea) \
    X(PQuser)

// One pointer per listed function, null until libpq() fills it. The header serves only for the
// types, so naming the functions here does not link the library.
struct LibPq {
// The leading :: means libpq's own function, not the member being declared. PQclear thus becomes a
// member PQclear of type "pointer to ::PQclear", null at first.
#define QM_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    QM_LIBPQ_FUNCTIONS(QM_LIBPQ_POINTER)
#undef QM_LIBPQ_POINTER
    QString error;   // why it could not be loaded; empty when it was
};

// Loads the library once; the static's initialisation is thread-safe, so connections on several
// threads can share the table. A failed load is remembered too and not tried again.
const LibPq &libpq()
{
    static const LibPq lib = [] {
        LibPq l;
        // RTLD_NOW resolves the library's symbols here, so a broken installation shows up as an
        // error text and not in the middle of a later call. The handle is never closed, since the
        // pointers must stay valid as long as the program runs.
        void *handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            l.error = QStringLiteral("the PostgreSQL client library cannot be loaded: %1")
                          .arg(QString::fromLocal8Bit(dlerror()));
            return l;
        }
// Only the first missing function is named. One is enough to set `error`, and pq() then refuses
// every call, also those whose pointer was found.
#define QM_LIBPQ_LOAD(name) \
        l.name = reinterpret_cast<decltype(l.name)>(dlsym(handle, #name)); \
        if (!l.name && l.error.isEmpty()) \
            l.error = QStringLiteral("the PostgreSQL client library has no %1").arg(QLatin1String(#name));
        QM_LIBPQ_FUNCTIONS(QM_LIBPQ_LOAD)
#undef QM_LIBPQ_LOAD
        return l;
    }();
    return lib;
}

// Calls one of libpq's functions. Without the library no connection opens,
// so only what frees or reads nothing comes here then (a null result, a
// connection string read for its password): it does nothing and gives null.
template <auto Function, typename... Args>
auto pq(Args... args)
{
    const auto function = libpq().*Function;
    using Returned = decltype(function(args...));
    // The value given back is the type's zero, which for an enum is a real value: PQstatus would
    // read as CONNECTION_OK. Callers therefore test m_conn or the result pointer before they trust
    // a status.
    if (!function || !libpq().error.isEmpty()) {
        if constexpr (std::is_void_v<Returned>)
            return;
        else
            return Returned{};
    }
    return function(args...);
}

// libpq prints a server's notices ("relation already exists, skipping") on
// stderr unless told otherwise; the program has nothing to say about them.
void ignoreNotice(void *, const char *) {}

QString trimmed(const char *text)
{
    return QString::fromUtf8(text ? text : "").trimmed();
}

// The password a connection string carries, as libpq reads it.
QString passwordOf(const QString &conninfo)
{
    // A string that libpq cannot parse gives null options and an allocated message. The message
    // must be freed, the loop is skipped and the password comes back empty; withoutPassword() has
    // its patterns for that case.
    char *error = nullptr;
    PQconninfoOption *options = pq<&LibPq::PQconninfoParse>(conninfo.toUtf8().constData(), &error);
    pq<&LibPq::PQfreemem>(error);
    QString password;
    for (PQconninfoOption *o = options; o && o->keyword; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val)
            password = QString::fromUtf8(o->val);
    }
    pq<&LibPq::PQconninfoFree>(options);
    return password;
}

// A host as people name it: a Unix socket's folder is this machine.
QString hostName(const QString &host)
{
    // A leading slash is a socket folder, a leading @ a socket in the abstract namespace; both are
    // local.
    return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')) ? QStringLiteral("this machine") : host;
}

} // namespace

// Sorts a server's five-character code into the program's own kinds of error. An empty code, as
// sqlState() gives without a result, ends as Other. Class 28 is matched by its first two
// characters, so 28P01 and 28000 both become AccessDenied.
DriverError driverErrorFromSqlState(std::string_view state)
{
    if (state.size() != 5)
        return DriverError::Other;
    if (state == "23505")                                     // unique_violation
        return DriverError::DuplicateKey;
    if (state == "55P03" || state == "40P01" || state == "57014")  // lock not available, deadlock, lock timeout
        return DriverError::HeldByOther;
    if (state == "40001")                                     // serialization failure
        return DriverError::ChangedByOther;
    if (state == "42501" || state == "25006" || state.substr(0, 2) == "28")  // privilege, read-only, login
        return DriverError::AccessDenied;
    if (state == "42P01" || state == "3D000" || state == "3F000")  // no table, no database, no schema
        return DriverError::NotFound;
    return DriverError::Other;
}

// Whether the code tells of a lost or refused connection and not of a failed statement: class 08,
// such as 08006, or the server shutting down or starting up. An empty code gives false.
bool isConnectionState(std::string_view state)
{
    return state.substr(0, 2) == "08" || state == "57P01" || state == "57P02" || state == "57P03";
}

Result::Result(pg_result *result, QString fallbackError)
    : m_result(result), m_fallbackError(std::move(fallbackError))
{
}

// The Result owns the pointer it was given. PQclear accepts null, so a moved-from or empty Result
// needs no test.
Result::~Result() { pq<&LibPq::PQclear>(m_result); }

Result::Result(Result &&other) noexcept
    : m_result(std::exchange(other.m_result, nullptr)), m_fallbackError(std::move(other.m_fallbackError))
{
}

Result &Result::operator=(Result &&other) noexcept
{
    if (this != &other) {
        pq<&LibPq::PQclear>(m_result);
        m_result = std::exchange(other.m_result, nullptr);
        m_fallbackError = std::move(other.m_fallbackError);
    }
    return *this;
}

// No result at all counts as a fatal error. PGRES_COPY_OUT is not among the good states, which is
// why startCopyOut() looks at the status itself.
bool Result::ok() const
{
    const ExecStatusType s = m_result ? pq<&LibPq::PQresultStatus>(m_result) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_SINGLE_TUPLE;
}

int Result::rows() const { return m_result ? pq<&LibPq::PQntuples>(m_result) : 0; }

int Result::affected() const
{
    // libpq gives the count as text, "3" after an update of three rows, and an empty string for a
    // statement that has no count; that becomes 0.
    const char *n = m_result ? pq<&LibPq::PQcmdTuples>(m_result) : "";
    return n && *n ? std::atoi(n) : 0;
}

bool Result::isNull(int row, int column) const { return pq<&LibPq::PQgetisnull>(m_result, row, column) != 0; }

// The view points into the result's own memory, so it must not outlive this Result or an
// assignment to it. A NULL field reads as empty; only isNull() tells the two apart.
std::string_view Result::bytes(int row, int column) const
{
    return {pq<&LibPq::PQgetvalue>(m_result, row, column), std::size_t(pq<&LibPq::PQgetlength>(m_result, row, column))};
}

QString Result::text(int row, int column) const
{
    const std::string_view b = bytes(row, column);
    return QString::fromUtf8(b.data(), qsizetype(b.size()));
}

std::int64_t Result::integer(int row, int column) const
{
    // Relies on the text format that exec() asks for. A NULL field is an empty string to libpq and
    // so reads as 0. The row and column must exist.
    return std::strtoll(pq<&LibPq::PQgetvalue>(m_result, row, column), nullptr, 10);
}

QByteArray Result::binary(int row, int column) const
{
    std::size_t length = 0;
    // A bytea column arrives as escaped text, e.g. \x4142 for the two bytes AB. libpq decodes it
    // into a buffer of its own, which is copied and then released with libpq's own free function.
    unsigned char *decoded =
        pq<&LibPq::PQunescapeBytea>(reinterpret_cast<const unsigned char *>(pq<&LibPq::PQgetvalue>(m_result, row, column)), &length);
    QByteArray out(reinterpret_cast<const char *>(decoded), qsizetype(length));
    pq<&LibPq::PQfreemem>(decoded);
    return out;
}

std::string Result::sqlState() const
{
    // Errors that libpq raises by itself, such as a connection lost under the statement, carry no
    // SQLSTATE, so the answer can be empty although the statement failed.
    const char *s = m_result ? pq<&LibPq::PQresultErrorField>(m_result, PG_DIAG_SQLSTATE) : nullptr;
    return s ? std::string(s) : std::string();
}

DriverError Result::error() const
{
    return ok() ? DriverError::None : driverErrorFromSqlState(sqlState());
}

// Prefers the server's primary message, without the severity, detail and hint lines around it,
// then the whole message. The text saved from the connection comes last; it is what remains when
// there is no result.
QString Result::errorText() const
{
    if (ok())
        return {};
    const char *primary = m_result ? pq<&LibPq::PQresultErrorField>(m_result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary && *primary)
        return QString::fromUtf8(primary);
    const QString whole = trimmed(m_result ? pq<&LibPq::PQresultErrorMessage>(m_result) : nullptr);
    return whole.isEmpty() ? m_fallbackError : whole;
}

Connection::~Connection() { close(); }

Connection::Connection(Connection &&other) noexcept
    : m_conn(std::exchange(other.m_conn, nullptr)), m_copyRow(std::exchange(other.m_copyRow, nullptr)),
      m_conninfo(std::move(other.m_conninfo)),
      m_openError(std::move(other.m_openError))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        m_conn = std::exchange(other.m_conn, nullptr);
        m_copyRow = std::exchange(other.m_copyRow, nullptr);
        m_conninfo = std::move(other.m_conninfo);
        m_openError = std::move(other.m_openError);
    }
    return *this;
}

bool Connection::open(const QString &conninfo)
{
    // Ends an earlier session first, so one object can be opened again. The string is kept even if
    // the attempt fails, as describe() and the masking of passwords need it.
    close();
    m_conninfo = conninfo;
    m_openError.clear();
    if (!libpq().error.isEmpty()) {
        m_openError = libpq().error;
        return false;
    }
    // The string goes to libpq as the expanded dbname, so every option in it
    // stands; only the client encoding is the program's, as its texts are
    // UTF-8 (a later keyword overrides the string's own).
    const QByteArray info = conninfo.toUtf8();
    // These arrays hold bare pointers, so `info` has to stay alive until PQconnectdbParams
    // returns. With an empty string no dbname is given and libpq falls back on its environment
    // variables and defaults.
    std::vector<const char *> keywords;
    std::vector<const char *> values;
    if (!info.isEmpty()) {
        keywords.push_back("dbname");
        values.push_back(info.constData());
    }
    // Used only when neither the string nor the environment names an application.
    keywords.push_back("fallback_application_name");
    values.push_back("quillmere");
    keywords.push_back("client_encoding");
    values.push_back("UTF8");
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument, 1, lets libpq expand dbname as a whole connection string. The call blocks
    // until the attempt has succeeded or failed.
    PGconn *conn = pq<&LibPq::PQconnectdbParams>(keywords.data(), values.data(), 1);
    if (!conn) {
        m_openError = QStringLiteral("out of memory");
        return false;
    }
    // A failed attempt still returns an object that must be finished, and its message has to be
    // read before that.
    if (pq<&LibPq::PQstatus>(conn) != CONNECTION_OK) {
        m_openError = withoutPassword(trimmed(pq<&LibPq::PQerrorMessage>(conn)), conninfo);
        pq<&LibPq::PQfinish>(conn);
        return false;
    }
    pq<&LibPq::PQsetNoticeProcessor>(conn, ignoreNotice, nullptr);
    m_conn = conn;
    return true;
}

// Puts the connection into COPY mode; the rows are then fetched with copyRow() until it no longer
// returns 1. Until that end is reached the connection cannot run another statement.
bool Connection::startCopyOut(const char *sql)
{
    if (!m_conn)
        return false;
    PGresult *r = pq<&LibPq::PQexec>(m_conn, sql);
    const bool started = r && pq<&LibPq::PQresultStatus>(r) == PGRES_COPY_OUT;
    pq<&LibPq::PQclear>(r);
    return started;
}

// Gives the next row and returns 1, or returns 0 at the end of the stream and -1 on a failed read.
// `row` points into m_copyRow and is valid only until the next copyRow() or close(). A return of 0
// alone does not prove success: the server's final verdict is in *end.
int Connection::copyRow(std::string_view &row, Result *end)
{
    pq<&LibPq::PQfreemem>(m_copyRow);
    m_copyRow = nullptr;
    const int n = pq<&LibPq::PQgetCopyData>(m_conn, &m_copyRow, 0);
    if (n >= 0) {
        row = std::string_view(m_copyRow, std::size_t(n));
        return 1;
    }
    // The end of the stream, or its failure: the statement's own result.
    Result last;
    // Reading until null is what makes the connection ready for the next statement. The last
    // result is the one kept.
    while (PGresult *r = pq<&LibPq::PQgetResult>(m_conn))
        last = Result(r, errorText());
    if (end)
        *end = std::move(last);
    return n == -1 ? 0 : -1;
}

void Connection::close()
{
    // The row buffer is a separate allocation that PQfinish does not release. Both pointers are
    // cleared, so a second close(), such as the destructor's, does nothing.
    pq<&LibPq::PQfreemem>(m_copyRow);
    m_copyRow = nullptr;
    if (m_conn)
        pq<&LibPq::PQfinish>(m_conn);
    m_conn = nullptr;
}

// Looks only at the state libpq already knows, without reading from the socket; a server that went
// away while the connection was idle goes unnoticed here. isAlive() is the check for that.
bool Connection::isBroken() const { return !m_conn || pq<&LibPq::PQstatus>(m_conn) == CONNECTION_BAD; }

bool Connection::isAlive()
{
    if (isBroken())
        return false;
    // Reads what the server sent while the connection was idle: a notice of
    // its shutdown, or the end of the stream.
    if (pq<&LibPq::PQconsumeInput>(m_conn) == 0)
        return false;
    // Reading the input may itself have revealed the end, so the status is looked at again.
    return pq<&LibPq::PQstatus>(m_conn) == CONNECTION_OK;
}

Result Connection::exec(const char *sql)
{
    if (!m_conn)
        return Result(nullptr, QStringLiteral("not connected to the server"));
    // The message is copied now because the next call on the connection replaces it, while the
    // Result may be asked later.
    return Result(pq<&LibPq::PQexec>(m_conn, sql), errorText());
}

// Runs one statement with its values sent apart from the SQL, as $1, $2 and so on, so they need no
// quoting. The four arrays run in parallel, one entry per parameter.
Result Connection::exec(const char *sql, const std::vector<Param> &params)
{
    if (!m_conn)
        return Result(nullptr, QStringLiteral("not connected to the server"));
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    values.reserve(params.size());
    for (const Param &p : params) {
        // A null pointer is SQL NULL. The pointers borrow from `params`. libpq ignores the length
        // of a text value and reads up to its terminating zero, which QByteArray supplies; a
        // binary value goes by its length.
        values.push_back(p.value ? p.value->constData() : nullptr);
        lengths.push_back(p.value ? int(p.value->size()) : 0);
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.binary ? 17 : 0);   // bytea; the rest the server infers
    }
    // The final 0 asks for results as text, which integer() and binary() depend on.
    PGresult *r = pq<&LibPq::PQexecParams>(m_conn, sql, int(params.size()), types.data(), values.data(), lengths.data(),
                               formats.data(), 0);
    return Result(r, errorText());
}

QString Connection::errorText() const
{
    if (!m_conn)
        return m_openError;
    return withoutPassword(trimmed(pq<&LibPq::PQerrorMessage>(m_conn)), m_conninfo);
}

QString Connection::describe() const
{
    if (!m_conn)
        return describeConninfo(m_conninfo);
    return QStringLiteral("PostgreSQL %1 on %2 as %3")
        .arg(QString::fromUtf8(pq<&LibPq::PQdb>(m_conn)), hostName(QString::fromUtf8(pq<&LibPq::PQhost>(m_conn))),
             QString::fromUtf8(pq<&LibPq::PQuser>(m_conn)));
}

// Describes the server without connecting: "host=/tmp dbname=shop" gives "PostgreSQL shop on this
// machine". What the string leaves out is taken from the environment variables libpq itself would
// use, and a part still unknown is left out.
QString describeConninfo(const QString &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = pq<&LibPq::PQconninfoParse>(conninfo.toUtf8().constData(), &error);
    pq<&LibPq::PQfreemem>(error);
    QString db, host;
    for (PQconninfoOption *o = options; o && o->keyword; ++o) {
        const std::string_view k(o->keyword);
        if (k == "dbname" && o->val)
            db = QString::fromUtf8(o->val);
        else if (k == "host" && o->val)
            host = QString::fromUtf8(o->val);
    }
    pq<&LibPq::PQconninfoFree>(options);
    if (db.isEmpty())
        db = qEnvironmentVariable("PGDATABASE");
    if (host.isEmpty())
        host = qEnvironmentVariable("PGHOST");
    QString text = QStringLiteral("PostgreSQL");
    if (!db.isEmpty())
        text += QLatin1Char(' ') + db;
    if (!host.isEmpty())
        text += QStringLiteral(" on ") + hostName(host);
    return withoutPassword(text, conninfo);
}

QString withoutPassword(const QString &text, const QString &conninfo)
{
    QString out = text;
    const QString password = passwordOf(conninfo);
    if (!password.isEmpty()) {
        // Every occurrence is masked, also where the same characters belong to another word, such
        // as a database of the same name. The percent-encoded form is masked as well, because
        // libpq gives the password decoded while a URI spells a blank as %20.
        out.replace(password, QStringLiteral("****"));
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(password));
        if (encoded != password)
            out.replace(encoded, QStringLiteral("****"));
    }
    // Forms a string that libpq could not read still carries.
    static const QRegularExpression inUri(QStringLiteral("(://[^:/@\\s]*):[^@/\\s]*@"));
    // The quoted form is tried first, so that a quoted value with blanks is masked as a whole and
    // not just up to its first blank.
    static const QRegularExpression asKeyword(QStringLiteral("(password\\s*=\\s*)('([^'\\\\]|\\\\.)*'|\\S+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    out.replace(inUri, QStringLiteral("\\1:****@"));
    out.replace(asKeyword, QStringLiteral("\\1****"));
    return out;
}

// Tells a server from a database file by its name: a URI prefix or any equals sign, as in
// dbname=shop. A file's path must therefore hold no equals sign to be taken for a file.
bool isServerName(const QString &database)
{
    return database.startsWith(QLatin1String("postgresql:")) || database.startsWith(QLatin1String("postgres:"))
        || database.contains(QLatin1Char('='));
}

// A bare prefix names no server details. It becomes an empty string, with which open() leaves
// everything to libpq's defaults.
QString conninfoOf(const QString &database)
{
    if (database == QLatin1String("postgresql:") || database == QLatin1String("postgres:"))
        return {};
    return database;
}

} // namespace qm::pg
