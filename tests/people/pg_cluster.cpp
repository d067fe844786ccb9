/*
 * Hands tests a PostgreSQL server by way of a state file whose text is the connection string. The
 * shared cluster's state file is named by the environment, while a private one is written by the
 * script that starts it. Scratch databases are created and dropped over short-lived admin
 * connections, apart from the connection that runs the test's SQL.
 */
#include "pg_cluster.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace qm::test {

namespace {

// A file that can't be opened and a blank one both give an empty string, which callers take as no
// running cluster.
QString readState(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

QString clusterConninfo()
{
    const QString state = qEnvironmentVariable("QM_TEST_PG_STATE");
    return state.isEmpty() ? QString() : readState(state);
}

QString clusterProblem()
{
    const QString state = qEnvironmentVariable("QM_TEST_PG_STATE");
    if (!state.isEmpty() && readState(state).isEmpty())
        return QStringLiteral("the test cluster named in %1 is not running").arg(state);
    return {};
}

ScratchDatabase::ScratchDatabase(const QString &conninfo) : m_server(conninfo)
{
    if (conninfo.isEmpty())
        return;
    // The process id separates test processes running at once, the counter the databases within
    // one: process 412 makes qm_test_412_0, then qm_test_412_1.
    static QAtomicInt counter;
    const QString name = QStringLiteral("qm_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    pg::Connection admin;
    if (!admin.open(conninfo))
        return;
    // The name is the test's own (digits and letters), not typed text.
    const QByteArray create = "CREATE DATABASE " + name.toUtf8();
    if (!admin.exec(create.constData()).ok())
        return;
    // Set only once the database exists, because isValid() and the destructor's drop go by it.
    m_name = name;
    m_db.open(this->conninfo());
}

ScratchDatabase::~ScratchDatabase()
{
    m_db.close();
    if (m_name.isEmpty())
        return;
    // PostgreSQL can't drop the database a session is connected to, so this goes through the
    // server's own connection string; FORCE ends sessions still open there.
    pg::Connection admin;
    if (admin.open(m_server)) {
        const QByteArray drop = "DROP DATABASE IF EXISTS " + m_name.toUtf8() + " WITH (FORCE)";
        admin.exec(drop.constData());
    }
}

QString ScratchDatabase::conninfo() const
{
    return m_server + QStringLiteral(" dbname=") + m_name;
}

QString ScratchDatabase::conninfoAs(const QString &role) const
{
    return conninfo() + QStringLiteral(" user=") + role;
}

pg::Result ScratchDatabase::exec(const char *sql)
{
    return m_db.exec(sql);
}

PrivateCluster::PrivateCluster()
{
    QTemporaryDir dir;
    // The directory must outlive this local object; the destructor removes it after the server has
    // stopped.
    dir.setAutoRemove(false);
    m_state = dir.filePath(QStringLiteral("cluster"));
    if (run("start"))
        m_conninfo = readState(m_state);
}

PrivateCluster::~PrivateCluster()
{
    run("stop");
    QDir(QFileInfo(m_state).path()).removeRecursively();
}

bool PrivateCluster::halt() { return run("halt"); }
bool PrivateCluster::resume() { return run("resume"); }

bool PrivateCluster::run(const char *action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QM_PG_CLUSTER_SCRIPT), {QString::fromLatin1(action), m_state});
    // A script that can't start, crashes, exits nonzero or takes over two minutes counts as
    // failure.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace qm::test
