#pragma once
// The PostgreSQL server the tests use: the throwaway cluster that the test
// fixture (scripts/pg-cluster, run by CTest before and after the tests)
// keeps, a database of its own for each test, and a cluster of a test's own
// for the cases that stop the server.

#include "people/pg_connection.h"

#include <QString>

namespace qm::test {

// The shared cluster's connection string; empty when the tests run without
// the fixture (then the server's cases skip).
QString clusterConninfo();
// Why the shared cluster is missing although CTest should have started it,
// or empty.
QString clusterProblem();

// A database for one test, made on the shared cluster (or on `conninfo`)
// and dropped again at the end.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString &conninfo = clusterConninfo());
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    bool isValid() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }
    // The connection string of the database, as its owner.
    QString conninfo() const;
    // The same database as another role.
    QString conninfoAs(const QString &role) const;
    // Runs fixed SQL on the database as its owner; the result.
    pg::Result exec(const char *sql);
    pg::Connection &owner() { return m_db; }

private:
    QString m_server;
    QString m_name;
    pg::Connection m_db;
};

// A cluster of the test's own: started in the constructor, stopped and
// removed in the destructor; halt() and resume() stop and start the server
// under a running program.
class PrivateCluster {
public:
    PrivateCluster();
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;
    bool isValid() const { return !m_conninfo.isEmpty(); }
    QString conninfo() const { return m_conninfo; }
    bool halt();
    bool resume();

private:
    bool run(const char *action);
    QString m_state;
    QString m_conninfo;
};

} // namespace qm::test
