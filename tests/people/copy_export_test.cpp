// The program as a user runs it on both stores: `quillmere --copy-people`
// from a SQLite file to a server and back, and `quillmere --export` of the
// same people from either store, which must write the same bytes.

#include "pg_cluster.h"

#include "people/people_loader.h"
#include "people/pg_connection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

Outcome quillmere(const QStringList &args, const QString &folder, const QString &environmentDatabase = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILLMERE_DATABASE"));
    if (!environmentDatabase.isEmpty())
        env.insert(QStringLiteral("QUILLMERE_DATABASE"), environmentDatabase);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUILLMERE_PROGRAM), args);
    Outcome r;
    if (!p.waitForFinished(120000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// People whose names try the keys: letter case, accents, blanks, equal
// names, letters of other alphabets.
void fill(const QString &path, int count)
{
    const QStringList last{QStringLiteral("Smith"), QStringLiteral("smith"), QStringLiteral("Émile"),
                           QStringLiteral("Emile"), QStringLiteral("Øster"), QStringLiteral("Oster"),
                           QStringLiteral("van der Berg"), QStringLiteral("Ångström"), QStringLiteral("Zoë"),
                           QStringLiteral("Ζήνων"), QStringLiteral(""), QStringLiteral("O'Neil")};
    const QStringList first{QStringLiteral("Ann"), QStringLiteral("bob"), QStringLiteral("Çelik"), QStringLiteral("")};
    PeopleLoader loader(path);
    ASSERT_TRUE(loader.isOpen()) << loader.errorText().toStdString();
    for (int i = 0; i < count; ++i) {
        // Identifiers out of record order, so the three orders differ.
        const int id = (i * 7919) % 100003 + 1;
        ASSERT_TRUE(loader.add(PeopleRecord{id, first[i % first.size()], last[(i * 5) % last.size()],
                                            i % 3 ? QStringLiteral("F") : QStringLiteral("M")}));
    }
    ASSERT_TRUE(loader.finish());
}

class CopyExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(clusterProblem(), QString());
        if (clusterConninfo().isEmpty())
            GTEST_SKIP() << "no PostgreSQL test cluster (run the tests through CTest)";
        m_database = std::make_unique<ScratchDatabase>();
        ASSERT_TRUE(m_database->isValid());
        ASSERT_TRUE(m_fileSide.isValid() && m_serverSide.isValid());
    }
    QString file() const { return m_fileSide.filePath(QStringLiteral("PEOPLE.sqlite")); }

    std::unique_ptr<ScratchDatabase> m_database;
    QTemporaryDir m_fileSide;
    QTemporaryDir m_serverSide;
};

TEST_F(CopyExportTest, CopyBothWaysThenExportTheSameBytesFromEitherStore)
{
    constexpr int People = 600;
    fill(file(), People);
    const QString server = m_database->conninfo();

    Outcome copy = quillmere({QStringLiteral("--copy-people"), file(), server}, m_fileSide.path());
    ASSERT_EQ(copy.status, 0) << copy.err.toStdString();
    EXPECT_EQ(copy.out.trimmed(), QStringLiteral("people copied: %1").arg(People));

    // A target that holds people is left alone unless told to replace them.
    Outcome again = quillmere({QStringLiteral("--copy-people"), file(), server}, m_fileSide.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already holds people"))) << again.err.toStdString();
    Outcome replaced = quillmere({QStringLiteral("--copy-people"), file(), server, QStringLiteral("--replace")},
                             m_fileSide.path());
    ASSERT_EQ(replaced.status, 0) << replaced.err.toStdString();
    EXPECT_EQ(m_database->exec("SELECT count(*) FROM people").integer(0, 0), People);

    // And back into a new file.
    const QString back = m_serverSide.filePath(QStringLiteral("back.sqlite"));
    Outcome home = quillmere({QStringLiteral("--copy-people"), server, back}, m_serverSide.path());
    ASSERT_EQ(home.status, 0) << home.err.toStdString();
    EXPECT_EQ(home.out.trimmed(), QStringLiteral("people copied: %1").arg(People));

    for (const char *order : {"record", "PEO:KeyId", "PEO:KeyLastName"}) {
        const QStringList exportArgs{QStringLiteral("--export"), QStringLiteral("people.xls"), QStringLiteral("--order"),
                                     QString::fromLatin1(order)};
        Outcome fromFile = quillmere(exportArgs, m_fileSide.path());
        ASSERT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
        Outcome fromServer = quillmere(exportArgs + QStringList{QStringLiteral("--database"), server}, m_serverSide.path());
        ASSERT_EQ(fromServer.status, 0) << fromServer.err.toStdString();
        for (const char *name : {"people.xls", "people_exp.csv"}) {
            const QByteArray a = contents(m_fileSide.filePath(QString::fromLatin1(name)));
            const QByteArray b = contents(m_serverSide.filePath(QString::fromLatin1(name)));
            EXPECT_GT(a.size(), People * 10) << name;
            EXPECT_TRUE(a == b) << order << ": " << name << " differs between the stores";
        }
        // The file copied back reads the same too.
        Outcome fromBack = quillmere(exportArgs + QStringList{QStringLiteral("--database"), back}, m_serverSide.path());
        ASSERT_EQ(fromBack.status, 0) << fromBack.err.toStdString();
        EXPECT_TRUE(contents(m_fileSide.filePath(QStringLiteral("people_exp.csv")))
                    == contents(m_serverSide.filePath(QStringLiteral("people_exp.csv"))))
            << order;
    }

    // The environment names the store when the command line does not.
    Outcome fromEnvironment = quillmere({QStringLiteral("--export"), QStringLiteral("env.xls")}, m_serverSide.path(), server);
    ASSERT_EQ(fromEnvironment.status, 0) << fromEnvironment.err.toStdString();
    EXPECT_TRUE(fromEnvironment.out.contains(QStringLiteral("records exported: %1").arg(People)))
        << fromEnvironment.out.toStdString();
}

TEST_F(CopyExportTest, BadCopiesChangeNothing)
{
    const QString server = m_database->conninfo();
    struct Case {
        QStringList args;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {{QStringLiteral("--copy-people"), QStringLiteral("missing.sqlite"), server}, 1, "there is no people file"},
        {{QStringLiteral("--copy-people"), file()}, 2, "needs FROM and TO"},
        {{QStringLiteral("--replace")}, 2, "--replace belongs to --copy-people"},
        {{QStringLiteral("--copy-people"), QStringLiteral("postgresql://u:n0tThis@/x?host=/nonexistent"), file()}, 1,
         "not copied"},
    };
    for (const Case &c : cases) {
        Outcome r = quillmere(c.args, m_fileSide.path());
        EXPECT_EQ(r.status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("n0tThis"))) << r.err.toStdString();
    }
    EXPECT_EQ(m_database->exec("SELECT to_regclass('people') IS NULL").bytes(0, 0), "t");
}

// The server goes away between two exports: the second fails with status 1
// and leaves the files of the first as they were.
TEST_F(CopyExportTest, ExportFromAStoppedServerFailsAndKeepsThePreviousFiles)
{
    PrivateCluster cluster;
    ASSERT_TRUE(cluster.isValid());
    fill(file(), 50);
    ASSERT_EQ(quillmere({QStringLiteral("--copy-people"), file(), cluster.conninfo()}, m_fileSide.path()).status, 0);
    const QStringList exportArgs{QStringLiteral("--export"), QStringLiteral("people.xls"), QStringLiteral("--database"),
                                 cluster.conninfo()};
    ASSERT_EQ(quillmere(exportArgs, m_serverSide.path()).status, 0);
    const QByteArray sheet = contents(m_serverSide.filePath(QStringLiteral("people.xls")));
    const QByteArray text = contents(m_serverSide.filePath(QStringLiteral("people_exp.csv")));

    ASSERT_TRUE(cluster.halt());
    const Outcome failed = quillmere(exportArgs, m_serverSide.path());
    EXPECT_EQ(failed.status, 1) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(QStringLiteral("File Access Error"))) << failed.err.toStdString();
    EXPECT_EQ(contents(m_serverSide.filePath(QStringLiteral("people.xls"))), sheet);
    EXPECT_EQ(contents(m_serverSide.filePath(QStringLiteral("people_exp.csv"))), text);
}

// The export only reads, also as a role that may create: a server without
// the people table or one of its keys gets nothing made, and the export
// fails; a table made before the index for "contains" is exported as it is.
TEST_F(CopyExportTest, ExportOnlyReadsTheServer)
{
    const QString server = m_database->conninfo();
    const QStringList exportArgs{QStringLiteral("--export"), QStringLiteral("people.xls"), QStringLiteral("--database"),
                                 server};
    auto made = [&] {
        return m_database->exec("SELECT (SELECT count(*) FROM pg_class WHERE relname LIKE 'people%')"
                                " + (SELECT count(*) FROM pg_extension WHERE extname = 'pg_trgm')"
                                " + (SELECT count(*) FROM pg_proc WHERE proname LIKE 'people%')")
            .integer(0, 0);
    };
    ASSERT_EQ(made(), 0);
    Outcome none = quillmere(exportArgs, m_serverSide.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("File Access Error"))) << none.err.toStdString();
    EXPECT_TRUE(none.err.contains(QStringLiteral("the server has no people table"))) << none.err.toStdString();
    EXPECT_EQ(made(), 0);
    EXPECT_EQ(QDir(m_serverSide.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    fill(file(), 20);
    ASSERT_EQ(quillmere({QStringLiteral("--copy-people"), file(), server}, m_fileSide.path()).status, 0);
    for (const char *s : {"DROP TABLE people_last_name_pieces, people_last_name_piece_counts, people_last_names",
                          "DROP FUNCTION people_last_names_step() CASCADE", "DROP INDEX people_last_name_text"})
        ASSERT_TRUE(m_database->exec(s).ok()) << s;
    const std::int64_t before = made();
    Outcome older = quillmere(exportArgs, m_serverSide.path());
    EXPECT_EQ(older.status, 0) << older.err.toStdString();
    EXPECT_EQ(made(), before);

    ASSERT_TRUE(m_database->exec("DROP INDEX people_key_last_name").ok());
    Outcome keyless = quillmere(exportArgs, m_serverSide.path());
    EXPECT_EQ(keyless.status, 1);
    EXPECT_TRUE(keyless.err.contains(QStringLiteral("a key of the server's people table is missing")))
        << keyless.err.toStdString();
    EXPECT_EQ(made(), before - 1);
}

// The connection is cut while the export reads: the administrator ends its
// server processes, or the server stops, while the rows stream. The export
// fails with one message and status 1 and leaves the files of the run before
// as they were, with no partial file beside them. A run that ends before the
// cut comes (a cut while it only starts is met by connecting again) is tried
// again on changed people.
TEST_F(CopyExportTest, ExportCutOffWhileReadingFailsOnceAndKeepsThePreviousFiles)
{
    PrivateCluster cluster;
    ASSERT_TRUE(cluster.isValid());
    constexpr int People = 60000;   // one sheet; a read of some tenths of a second
    fill(file(), People);
    ASSERT_EQ(quillmere({QStringLiteral("--copy-people"), file(), cluster.conninfo()}, m_fileSide.path()).status, 0);
    const QStringList exportArgs{QStringLiteral("--export"), QStringLiteral("people.xls"), QStringLiteral("--database"),
                                 cluster.conninfo()};
    ASSERT_EQ(quillmere(exportArgs, m_serverSide.path()).status, 0);
    QByteArray sheet = contents(m_serverSide.filePath(QStringLiteral("people.xls")));
    QByteArray text = contents(m_serverSide.filePath(QStringLiteral("people_exp.csv")));
    const QStringList files = QDir(m_serverSide.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    for (const bool stopServer : {false, true}) {
        int cut = 0;
        for (int attempt = 0; attempt < 24 && cut == 0; ++attempt) {
            pg::Connection admin;
            ASSERT_TRUE(admin.open(cluster.conninfo()));
            // What a finished run would write differs from the files kept.
            ASSERT_TRUE(admin.exec("UPDATE people SET first_name = first_name || 'x' WHERE id = 1").ok());
            QProcess run;
            run.setWorkingDirectory(m_serverSide.path());
            run.start(QStringLiteral(QUILLMERE_PROGRAM), exportArgs);
            ASSERT_TRUE(run.waitForStarted());
            // Cut as soon as the rows stream: a reader in its snapshot, in a
            // COPY of its rows or between two of them.
            bool streaming = false;
            while (!streaming && run.state() == QProcess::Running) {
                pg::Result r = admin.exec("SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
                                          " AND state IN ('active', 'idle in transaction')"
                                          " AND query LIKE 'COPY%FROM people%'");
                streaming = r.ok() && r.integer(0, 0) > 0;
            }
            if (streaming) {
                if (stopServer) {
                    admin.close();
                    ASSERT_TRUE(cluster.halt());
                } else {
                    ASSERT_TRUE(admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                           " WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()")
                                    .ok());
                }
            }
            ASSERT_TRUE(run.waitForFinished(60000));
            const QString err = QString::fromLocal8Bit(run.readAllStandardError()).trimmed();
            if (stopServer && streaming) {
                ASSERT_TRUE(cluster.resume());
            }
            if (run.exitCode() == 0) {
                // Done before the cut: its files are the ones to keep; again.
                ASSERT_TRUE(run.exitStatus() == QProcess::NormalExit);
                sheet = contents(m_serverSide.filePath(QStringLiteral("people.xls")));
                text = contents(m_serverSide.filePath(QStringLiteral("people_exp.csv")));
                continue;
            }
            ++cut;
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
            EXPECT_EQ(err.count(u'\n'), 0) << "one message: " << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("connection to the server was lost"))) << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("Neither file was replaced"))) << err.toStdString();
            EXPECT_EQ(contents(m_serverSide.filePath(QStringLiteral("people.xls"))), sheet);
            EXPECT_EQ(contents(m_serverSide.filePath(QStringLiteral("people_exp.csv"))), text);
            EXPECT_EQ(QDir(m_serverSide.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        }
        EXPECT_EQ(cut, 1) << (stopServer ? "server stopped" : "backend ended") << ": never cut off while reading";
    }
}

} // namespace
} // namespace qm::test
