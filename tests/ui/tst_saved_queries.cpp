// Saved queries in the settings file as outside input and as something
// several programs share: two programs saving into one quillmere.INI keep
// each other's queries (also when they save at the same moment), counts in a
// hand-edited file are believed only as far as the file holds entries, a
// damaged entry is skipped with one notice, and a file that may not be
// written is said once, when a query is saved.

#include "framework/core/error_manager.h"
#include "framework/core/ini_manager.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/browse/qbe_manager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qm;

namespace {

const QString IniName = QStringLiteral("quillmere.INI");
const QString Family = QStringLiteral("Browsepeople");

QbeQuery genderIs(const QString &value)
{
    return QbeQuery{{{QStringLiteral("Gender"), BrowseCondition::Op::Equal, value}}};
}

} // namespace

class SavedQueriesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void queriesOfTwoProgramsBothSurvive_data();
    void queriesOfTwoProgramsBothSurvive();
    void twoProgramsSavingAtOnceKeepEveryQuery();
    void countsAreBoundedByWhatTheFileHolds_data();
    void countsAreBoundedByWhatTheFileHolds();
    void writeProtectedFileIsSaidOnceWhenAQueryIsSaved();

private:
    std::unique_ptr<QbeManager> startProgram();
    QProcess *startStation(const QString &prefix, int count);
    static void writeIni(const QByteArray &bytes);
    static QByteArray iniBytes();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    std::unique_ptr<ScriptedPresenter> m_messages;
};

void SavedQueriesTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    ErrorManager::instance().reset();
    m_messages = std::make_unique<ScriptedPresenter>();
}

void SavedQueriesTest::cleanup()
{
    IniManager::stop();
    QFile::setPermissions(IniName, QFile::ReadOwner | QFile::WriteOwner);
    m_messages.reset();
    ErrorManager::instance().reset();
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

// This program (re)starting: the INI manager reads the file, a browse's
// query manager with the gender field.
std::unique_ptr<QbeManager> SavedQueriesTest::startProgram()
{
    auto qbe = std::make_unique<QbeManager>(Family, IniManager::start(IniName));
    qbe->addField({QStringLiteral("Gender"), QStringLiteral("UPPER(PEO:Gender)"), QStringLiteral("@s1"), 3});
    return qbe;
}

QProcess *SavedQueriesTest::startStation(const QString &prefix, int count)
{
    auto *station = new QProcess(this);
    station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station->start(QStringLiteral(QUERY_STATION), {m_dir->path(), prefix, QString::number(count)});
    return station;
}

void SavedQueriesTest::writeIni(const QByteArray &bytes)
{
    QFile f(IniName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray SavedQueriesTest::iniBytes()
{
    QFile f(IniName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SavedQueriesTest::queriesOfTwoProgramsBothSurvive_data()
{
    QTest::addColumn<bool>("otherSavesFirst");
    QTest::newRow("the other program saves first") << true;
    QTest::newRow("this program saves first") << false;
}

void SavedQueriesTest::queriesOfTwoProgramsBothSurvive()
{
    QFETCH(bool, otherSavesFirst);
    // Both programs have read the file before either saves.
    std::unique_ptr<QbeManager> qbe = startProgram();
    QCOMPARE(qbe->savedQueries(), QStringList{});
    auto otherSaves = [&] {
        QProcess *station = startStation(QStringLiteral("M"), 1);
        QVERIFY(station->waitForFinished(30000));
        QCOMPARE(station->exitCode(), 0);
    };
    if (otherSavesFirst) {
        otherSaves();
        // This program lists the other's query without a restart.
        QCOMPARE(qbe->savedQueries(), QStringList{QStringLiteral("M1")});
    }
    qbe->saveQuery(QStringLiteral("F1"), genderIs(QStringLiteral("F")));
    if (!otherSavesFirst)
        otherSaves();

    qbe.reset();
    IniManager::stop();
    qbe = startProgram();
    QStringList saved = qbe->savedQueries();
    saved.sort();
    QCOMPARE(saved, (QStringList{QStringLiteral("F1"), QStringLiteral("M1")}));
    QCOMPARE(qbe->loadQuery(QStringLiteral("F1")), genderIs(QStringLiteral("F")));
    QCOMPARE(qbe->loadQuery(QStringLiteral("M1")), genderIs(QStringLiteral("M")));
    QCOMPARE(m_messages->titles(), QStringList{});
}

void SavedQueriesTest::twoProgramsSavingAtOnceKeepEveryQuery()
{
    const int each = 25;
    std::unique_ptr<QbeManager> qbe = startProgram();
    QProcess *station = startStation(QStringLiteral("S"), each);
    QVERIFY(station->waitForStarted(10000));
    for (int k = 1; k <= each; ++k)
        qbe->saveQuery(QStringLiteral("T%1").arg(k), genderIs(QStringLiteral("T")));
    QVERIFY(station->waitForFinished(30000));
    QCOMPARE(station->exitCode(), 0);

    qbe.reset();
    IniManager::stop();
    qbe = startProgram();
    const QStringList saved = qbe->savedQueries();
    QCOMPARE(saved.size(), 2 * each);
    for (int k = 1; k <= each; ++k) {
        QVERIFY(saved.contains(QStringLiteral("S%1").arg(k)));
        QCOMPARE(qbe->loadQuery(QStringLiteral("T%1").arg(k)), genderIs(QStringLiteral("T")));
    }
    QCOMPARE(m_messages->titles(), QStringList{});
}

void SavedQueriesTest::countsAreBoundedByWhatTheFileHolds_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QString>("damaged");   // the entry the notice names; empty: no notice
    const QByteArray good = "Query1=Women\nQuery1Terms=1\nQuery1Field1=Gender\nQuery1Op1=EQ\nQuery1Value1=F\n";
    QTest::newRow("sound") << "Queries=1\n" + good << QStringList{"Women"} << QString();
    QTest::newRow("huge query count") << "Queries=2147483647\n" + good << QStringList{"Women"} << "Queries";
    QTest::newRow("count that is no number") << "Queries=many\n" + good << QStringList{"Women"} << "Queries";
    QTest::newRow("negative count") << "Queries=-3\n" + good << QStringList{"Women"} << "Queries";
    QTest::newRow("huge term count")
        << "Queries=2\n" + good + "Query2=Huge\nQuery2Terms=2000000000\nQuery2Field1=Gender\n"
        << QStringList{"Women"} << "Query2Terms";
    QTest::newRow("term count that is no number")
        << "Queries=2\nQuery2=Odd\nQuery2Terms=x\n" + good << QStringList{"Women"} << "Query2Terms";
    QTest::newRow("missing query") << "Queries=3\n" + good + "Query3=Men\nQuery3Terms=0\n"
                                   << QStringList{"Women", "Men"} << "Query2";
    QTest::newRow("missing term") << "Queries=2\n" + good + "Query2=Short\nQuery2Terms=2\nQuery2Field1=Gender\n"
                                  << QStringList{"Women"} << "Query2Field2";
}

void SavedQueriesTest::countsAreBoundedByWhatTheFileHolds()
{
    QFETCH(QByteArray, section);
    QFETCH(QStringList, saved);
    QFETCH(QString, damaged);
    writeIni("[Browsepeople]\n" + section);
    std::unique_ptr<QbeManager> qbe = startProgram();
    // Asked again and again, as each pop-up menu does: one notice at most.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(qbe->savedQueries(), saved);
    QCOMPARE(qbe->loadQuery(QStringLiteral("Women")), genderIs(QStringLiteral("F")));
    if (damaged.isEmpty()) {
        QCOMPARE(m_messages->titles(), QStringList{});
    } else {
        QCOMPARE(m_messages->titles(), QStringList{QStringLiteral("Settings")});
        QVERIFY2(m_messages->last().text.contains(damaged), qPrintable(m_messages->last().text));
        QCOMPARE(m_messages->last().kind, MessageKind::Notice);
    }
    // Saving writes a sound section that keeps every readable query.
    qbe->saveQuery(QStringLiteral("Men"), genderIs(QStringLiteral("M")));
    qbe.reset();
    IniManager::stop();
    m_messages->clear();
    qbe = startProgram();
    QStringList expected = saved;
    if (!expected.contains(QStringLiteral("Men")))
        expected << QStringLiteral("Men");
    QCOMPARE(qbe->savedQueries(), expected);
    QCOMPARE(m_messages->titles(), QStringList{});
}

void SavedQueriesTest::writeProtectedFileIsSaidOnceWhenAQueryIsSaved()
{
    writeIni("[Browsepeople]\nQueries=0\n[__Dont_Touch_Me__]\nSectors=1\nBrowsepeople=Browsepeople\n");
    const QByteArray before = iniBytes();
    // Write-protected by its bits; the INI manager honours them also for the
    // superuser.
    QVERIFY(QFile::setPermissions(IniName, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    std::unique_ptr<QbeManager> qbe = startProgram();
    QCOMPARE(m_messages->titles(), QStringList{});
    qbe->saveQuery(QStringLiteral("Women"), genderIs(QStringLiteral("F")));
    QCOMPARE(m_messages->titles(), QStringList{QStringLiteral("Settings")});
    QVERIFY2(m_messages->last().text.contains(QLatin1String("cannot be written")), qPrintable(m_messages->last().text));
    qbe->saveQuery(QStringLiteral("Men"), genderIs(QStringLiteral("M")));
    // The queries last for the run.
    QCOMPARE(qbe->savedQueries(), (QStringList{QStringLiteral("Women"), QStringLiteral("Men")}));
    // The end of the run says nothing more and leaves the file as it was.
    IniManager::instance()->update();
    qbe.reset();
    IniManager::stop();
    QCOMPARE(m_messages->titles(), QStringList{QStringLiteral("Settings")});
    QCOMPARE(iniBytes(), before);
}

QTEST_GUILESS_MAIN(SavedQueriesTest)
#include "tst_saved_queries.moc"
