#pragma once
// A thin layer over libpq for the people table on a PostgreSQL server: a
// connection and a result that own their libpq objects (move-only), SQL run
// with bound parameters only, and the server's error states turned into the
// error kinds the file layer acts on.
//
// Connection strings are handed to libpq unchanged (URI or key=value, every
// option such as sslmode kept); the program only adds its client encoding.
// A password never leaves this layer in a text meant for people: describe()
// and every error text have it taken out.

#include "framework/core/sqlite_keyed_file.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace qm::pg {

// One parameter value: text, or binary bytes (bytea); no value is SQL NULL.
struct Param {
    std::optional<QByteArray> value;
    bool binary = false;

    Param() = default;
    Param(std::int64_t n) : value(QByteArray::number(qlonglong(n))) {}
    Param(int n) : value(QByteArray::number(n)) {}
    Param(const QString &text) : value(text.toUtf8()) {}
    Param(const char *text) : value(QByteArray(text)) {}
    static Param bytes(const QByteArray &bytes)
    {
        Param p;
        p.value = bytes;
        p.binary = true;
        return p;
    }
};

// The SQLSTATE classes the file layer tells apart.
DriverError driverErrorFromSqlState(std::string_view sqlState);
// Whether a SQLSTATE means the connection is gone (server shut down,
// connection failure) rather than a refusal of the statement.
bool isConnectionState(std::string_view sqlState);

// The result of one statement.
class Result {
public:
    Result() = default;
    explicit Result(pg_result *result, QString fallbackError = {});
    ~Result();
    Result(Result &&other) noexcept;
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    // The statement ran (a command, or a query with rows).
    bool ok() const;
    int rows() const;
    int affected() const;            // rows an INSERT/UPDATE/DELETE touched
    bool isNull(int row, int column) const;
    // A column as the server sent it (text format), valid while the result is.
    std::string_view bytes(int row, int column) const;
    QString text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    // A bytea column, decoded.
    QByteArray binary(int row, int column) const;

    // Why it failed: the five-character SQLSTATE (empty when the connection
    // broke before the server answered), its kind and the server's message.
    std::string sqlState() const;
    DriverError error() const;
    QString errorText() const;

private:
    pg_result *m_result = nullptr;
    QString m_fallbackError;
};

// One connection to the server.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects with a libpq connection string or URI (empty: libpq's PG*
    // environment variables and service files alone). Returns false with
    // errorText() on failure.
    bool open(const QString &conninfo);
    void close();
    bool isOpen() const { return m_conn != nullptr; }
    // The connection broke (the server went away or the network failed).
    bool isBroken() const;
    // Looks whether the server has closed the connection meanwhile (a
    // restart, an administrator), without a round trip. False when it is
    // gone.
    bool isAlive();

    // Fixed SQL without parameters (BEGIN, COMMIT, schema statements).
    Result exec(const char *sql);
    // SQL with $1.. parameters, bound, never spliced into the text.
    Result exec(const char *sql, const std::vector<Param> &params);
    Result exec(const char *sql, std::initializer_list<Param> params)
    {
        return exec(sql, std::vector<Param>(params));
    }

    // COPY (fixed SELECT) TO STDOUT: starts the stream. Then copyRow()
    // gives one row's bytes at a time (valid until the next call): 1 a row,
    // 0 the end (the statement's result in *end), -1 an error (errorText()).
    // A stream not read to its end leaves the connection unusable: close it.
    bool startCopyOut(const char *sql);
    int copyRow(std::string_view &row, Result *end);

    // libpq's last message on this connection, password removed.
    QString errorText() const;
    // Where the connection goes, for a title or a status bar: "PostgreSQL
    // database on host as user" (a Unix socket is "this machine"), without
    // the password.
    QString describe() const;

private:
    pg_conn *m_conn = nullptr;
    char *m_copyRow = nullptr;   // the row copyRow() gave last
    QString m_conninfo;   // as given, for taking a password out of texts
    QString m_openError;
};

// The connection string as libpq would read it, for a caller that names
// the store before connecting: "PostgreSQL database on host", no password.
QString describeConninfo(const QString &conninfo);
// Takes the password of `conninfo` (and any user:password@ or password=
// form) out of `text`.
QString withoutPassword(const QString &text, const QString &conninfo);

// Whether a --database value names a server rather than a SQLite file:
// a postgresql:// or postgres:// URI, "postgresql:" alone, or key=value
// pairs.
bool isServerName(const QString &database);
// The libpq connection string for such a value ("postgresql:" alone
// becomes the empty string: libpq's defaults).
QString conninfoOf(const QString &database);

} // namespace qm::pg
