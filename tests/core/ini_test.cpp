// The INI manager: values across a restart, the section index, names that
// QSettings would otherwise read as sub-sections, and damaged or unusable
// files. Every test works in a temporary working directory of its own, as
// the program keeps "quillmere.INI" in its working directory.

#include "framework/core/ini_manager.h"
#include "framework/core/scripted_presenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Plays whole program runs against the INI manager: start() opens the file, a test stores or reads
// values, and stop() ends the run and writes the section index where the file allows it. Results
// are judged through a second start() or through a plain QSettings on the same file, which shows
// what is really stored. Notices go to a ScriptedPresenter, so a test can count them. The manager,
// the error manager and the working directory belong to the whole process, so the fixture sets
// them up before a test and puts them back afterwards, in a fixed order.
const QString kIni = QStringLiteral("quillmere.INI");

class Ini : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but gtest still calls TearDown(), which therefore
    // has to cope with a null m_messages. The old directory is noted before the change, as it
    // cannot be asked for afterwards.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        qm::ErrorManager::instance().reset();
        m_messages = std::make_unique<qm::ScriptedPresenter>();
    }
    // stop() comes first, while the temporary directory is still current and the presenter still
    // listens: kIni is a relative name, so an index written later would land in the previous
    // directory. Many tests have called stop() themselves, so a second call must do no harm.
    // Leaving the directory before m_dir is destroyed matters on platforms that cannot delete the
    // current directory.
    void TearDown() override
    {
        qm::IniManager::stop();
        m_messages.reset();
        qm::ErrorManager::instance().reset();
        QDir::setCurrent(m_previous);
    }
    // Writes the bytes as they are, without text mode, so line ends are not translated. It returns
    // void because ASSERT_TRUE needs that; a failure leaves this helper, not the calling test.
    static void writeFile(const QByteArray &bytes)
    {
        QFile f(kIni);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives the same empty array as an empty one, so compare with
    // content known not to be empty.
    static QByteArray fileBytes(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_previous;
    // Held by pointer so that its life starts after the reset in SetUp() and ends before the one
    // in TearDown().
    std::unique_ptr<qm::ScriptedPresenter> m_messages;
};

TEST_F(Ini, IndexAndValuesSurviveARestart)
{
    EXPECT_EQ(qm::IniManager::instance(), nullptr);
    qm::IniManager *ini = qm::IniManager::start(kIni);
    ASSERT_EQ(qm::IniManager::instance(), ini);
    EXPECT_EQ(ini->fileName(), kIni);
    EXPECT_TRUE(ini->sections().isEmpty());
    ini->setValue(QStringLiteral("Browsepeople"), QStringLiteral("Query1"), QStringLiteral("UPPER(PEO:LastName) = 'SMITH'"));
    ini->setValue(QStringLiteral("Browsepeople"), QStringLiteral("MRU"), QStringLiteral("a,b, c"));
    // Blanks at both ends, a non-ASCII letter, a comment sign, quotes and brackets must all
    // survive the file format. The end is a backslash followed by the letter n, which must not
    // come back as a line break.
    const QString awkward = QStringLiteral(" M\u00fcller; x=\"y\" [z] \\n ");
    ini->setValue(QStringLiteral("Browsepeople"), QStringLiteral("Awkward = key;"), awkward);
    // QSettings separates groups with a slash, so this section name would nest inside Browsepeople
    // if it were passed on unchanged. The backslash and percent sign in the key need the same
    // care.
    ini->setValue(QStringLiteral("Browsepeople/Saved"), QStringLiteral("back\\slash 100%"), QStringLiteral("x"));
    ini->setDescription(QStringLiteral("Browsepeople/Saved"), QStringLiteral("named queries"));
    ini->setValue(QStringLiteral("Gone"), QStringLiteral("k"), QStringLiteral("v"));
    // The section is removed again within the same run, so neither its group nor its entry in the
    // index may reach the file.
    ini->removeSection(QStringLiteral("Gone"));
    // values are in the file as soon as they are stored
    EXPECT_EQ(QSettings(kIni, QSettings::IniFormat).value(QStringLiteral("Browsepeople/Query1")).toString(),
              QStringLiteral("UPPER(PEO:LastName) = 'SMITH'"));
    // stop() follows directly, so the index must come out right even when update() has just run:
    // the count read below is still 2.
    ini->update();
    qm::IniManager::stop();
    EXPECT_EQ(qm::IniManager::instance(), nullptr);

    QSettings raw(kIni, QSettings::IniFormat);
    // Sectors holds the number of sections as text: Browsepeople and Browsepeople/Saved make 2,
    // and the removed Gone is not counted.
    EXPECT_EQ(raw.value(QStringLiteral("__Dont_Touch_Me__/Sectors")).toString(), QStringLiteral("2"));
    EXPECT_EQ(raw.value(QStringLiteral("__Dont_Touch_Me__/Browsepeople")).toString(), QStringLiteral("Browsepeople"));
    EXPECT_FALSE(raw.childGroups().contains(QStringLiteral("Gone")));

    ini = qm::IniManager::start(kIni);
    EXPECT_EQ(ini->sections(), (QStringList{"Browsepeople", "Browsepeople/Saved"}));
    EXPECT_EQ(ini->description(QStringLiteral("Browsepeople/Saved")), QStringLiteral("named queries"));
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople"), QStringLiteral("Query1")), QStringLiteral("UPPER(PEO:LastName) = 'SMITH'"));
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople"), QStringLiteral("MRU")), QStringLiteral("a,b, c"));
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople"), QStringLiteral("Awkward = key;")), awkward);
    // The key has to come back in its original spelling, not in whatever form it takes in the
    // file.
    EXPECT_EQ(ini->keys(QStringLiteral("Browsepeople/Saved")), QStringList{"back\\slash 100%"});
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople/Saved"), QStringLiteral("back\\slash 100%")), QStringLiteral("x"));
    // The third argument is the fallback for a missing value, so getting "none" proves that the
    // removal lasted beyond the restart.
    EXPECT_EQ(ini->value(QStringLiteral("Gone"), QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("none"));
    ini->removeKey(QStringLiteral("Browsepeople"), QStringLiteral("MRU"));
    EXPECT_FALSE(ini->contains(QStringLiteral("Browsepeople"), QStringLiteral("MRU")));
    EXPECT_TRUE(m_messages->messages().isEmpty());
}

// No value is stored here, so the file can only come from the index, which is written even when it
// counts no sections.
TEST_F(Ini, StartWithoutAFileWritesTheIndexAtStop)
{
    qm::IniManager::start(kIni);
    qm::IniManager::stop();
    ASSERT_TRUE(QFile::exists(kIni));
    EXPECT_EQ(QSettings(kIni, QSettings::IniFormat).value(QStringLiteral("__Dont_Touch_Me__/Sectors")).toString(),
              QStringLiteral("0"));
}

TEST_F(Ini, IndexSectionAndEmptyNamesAreRefused)
{
    qm::IniManager *ini = qm::IniManager::start(kIni);
    // The refusals are silent and leave no trace: had this call gone through, the file would say
    // 99 at the end instead of 0.
    ini->setValue(QStringLiteral("__Dont_Touch_Me__"), QStringLiteral("Sectors"), QStringLiteral("99"));
    ini->setValue(QString(), QStringLiteral("k"), QStringLiteral("v"));
    ini->setValue(QStringLiteral("s"), QString(), QStringLiteral("v"));
    EXPECT_TRUE(ini->sections().isEmpty());
    qm::IniManager::stop();
    EXPECT_EQ(QSettings(kIni, QSettings::IniFormat).value(QStringLiteral("__Dont_Touch_Me__/Sectors")).toString(),
              QStringLiteral("0"));
}

TEST_F(Ini, DamagedFileIsKeptAsideAndSaidOnce)
{
    // The section header lacks its closing bracket, one line has no equals sign, and control bytes
    // end the data. None of them is a zero byte, at which the QByteArray constructor would stop
    // reading the literal.
    const QByteArray damaged("[Browsepeople\nQuery1=x\ngarbage line\n\x01\x02");
    writeFile(damaged);
    qm::IniManager *ini = qm::IniManager::start(kIni);
    EXPECT_TRUE(ini->sections().isEmpty());
    // A null QString compares equal to an empty one, so this accepts either for the missing value.
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople"), QStringLiteral("Query1")), QString());
    ASSERT_EQ(m_messages->messages().size(), 1);
    EXPECT_TRUE(m_messages->last().text.contains(QStringLiteral("quillmere.INI.damaged")));
    EXPECT_EQ(m_messages->last().kind, qm::MessageKind::Notice);
    // The copy is compared byte for byte, so what the user had can still be rescued by hand.
    EXPECT_EQ(fileBytes(kIni + QStringLiteral(".damaged")), damaged);
    // the program goes on with a fresh file
    EXPECT_TRUE(ini->isWritable());
    ini->setValue(QStringLiteral("Browsepeople"), QStringLiteral("Query1"), QStringLiteral("y"));
    qm::IniManager::stop();
    // The second start reads the fresh file, so the value is there and the message count stays at
    // 1.
    ini = qm::IniManager::start(kIni);
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople"), QStringLiteral("Query1")), QStringLiteral("y"));
    EXPECT_EQ(m_messages->messages().size(), 1);
}

// A file the run may not write (its permission bits decide, also for the
// superuser) is read as usual; the end of the run writes nothing and says
// nothing, however the section index differs.
TEST_F(Ini, WriteProtectedFileIsLeftAloneAtTheEndWithoutANotice)
{
    writeFile("[Other]\nkey=1\n");
    const QByteArray before = fileBytes(kIni);
    // The permissions change only after the content is written and read back, since writeFile()
    // could not open a protected file.
    ASSERT_TRUE(QFile::setPermissions(kIni, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    qm::IniManager *ini = qm::IniManager::start(kIni);
    EXPECT_EQ(ini->value(QStringLiteral("Other"), QStringLiteral("key")), QStringLiteral("1"));
    EXPECT_FALSE(ini->isWritable());
    // The file has no index at all, and this adds a description to the one in memory, so update()
    // and stop() both meet a difference they must leave unwritten.
    ini->setDescription(QStringLiteral("Browsepeople"), QStringLiteral("Browsepeople"));
    ini->update();
    qm::IniManager::stop();
    EXPECT_TRUE(m_messages->messages().empty());
    // Gives the owner write access again, because some platforms refuse to delete a read-only file
    // when m_dir is cleaned up.
    QFile::setPermissions(kIni, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(fileBytes(kIni), before);
}

// The section index written at the end keeps the sections another program
// recorded in the file meanwhile.
TEST_F(Ini, SectionIndexIsMergedWithTheOneInTheFile)
{
    qm::IniManager *ini = qm::IniManager::start(kIni);
    ini->setValue(QStringLiteral("Mine"), QStringLiteral("k"), QStringLiteral("v"));
    {
        // The inner scope matters: the QSettings destructor writes pending changes, so the foreign
        // index is in the file before stop() merges with it.
        QSettings other(kIni, QSettings::IniFormat);
        other.setValue(QStringLiteral("__Dont_Touch_Me__/Sectors"), QStringLiteral("1"));
        other.setValue(QStringLiteral("__Dont_Touch_Me__/Theirs"), QStringLiteral("Theirs"));
    }
    qm::IniManager::stop();
    QSettings raw(kIni, QSettings::IniFormat);
    // The foreign index said 1 and this run knows one section of its own. The merged count is 2,
    // so it is worked out anew and not copied from either side.
    EXPECT_EQ(raw.value(QStringLiteral("__Dont_Touch_Me__/Sectors")).toString(), QStringLiteral("2"));
    EXPECT_EQ(raw.value(QStringLiteral("__Dont_Touch_Me__/Theirs")).toString(), QStringLiteral("Theirs"));
    EXPECT_EQ(raw.value(QStringLiteral("__Dont_Touch_Me__/Mine")).toString(), QStringLiteral("Mine"));
}

TEST_F(Ini, UnusableFileLeavesSettingsForTheRun)
{
    // A directory under the file's name makes opening fail even for a superuser, whom permission
    // bits might not stop.
    ASSERT_TRUE(QDir().mkdir(kIni));   // something that cannot be read as a file
    qm::IniManager *ini = qm::IniManager::start(kIni);
    EXPECT_FALSE(ini->isWritable());
    ini->setValue(QStringLiteral("Browsepeople"), QStringLiteral("Query1"), QStringLiteral("x"));
    ini->setValue(QStringLiteral("Browsepeople"), QStringLiteral("Query2"), QStringLiteral("y"));
    // The value comes from memory, as nothing can be stored on disk.
    EXPECT_EQ(ini->value(QStringLiteral("Browsepeople"), QStringLiteral("Query1")), QStringLiteral("x"));
    ini->update();
    qm::IniManager::stop();
    // Two stored values, an update() and a stop() all meet the unusable file, yet the user is told
    // once.
    ASSERT_EQ(m_messages->messages().size(), 1);
    EXPECT_TRUE(m_messages->last().text.contains(QStringLiteral("cannot be read")));
    EXPECT_TRUE(QFileInfo(kIni).isDir());
}

} // namespace
