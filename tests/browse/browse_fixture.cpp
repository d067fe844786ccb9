/*
 * Sets up and takes down one browse window over a private people file and gives tests the steps a
 * user would take. setUp has to run first and tearDown last, because the shared file, the error
 * manager, the INI manager and the working directory are process-wide state. Records are stored
 * straight through the file; open then shows the window, keys go to its list or editor, and the
 * results are read back from its model or from the file.
 */
#include "browse_fixture.h"

#include "framework/core/global_codes.h"
#include "framework/core/ini_manager.h"

#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

namespace qm::test {

void BrowseFixture::setUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    ErrorManager::instance().reset();
    m_messages = std::make_unique<ScriptedPresenter>(ScriptedPresenter::FatalMode::Record);
    // The path may change only while nobody has the file open; a use left over from an earlier
    // test is caught here.
    QCOMPARE(file().useCount(), 0);
    file().setPath(QDir(m_dir->path()).filePath(QStringLiteral("PEOPLE.sqlite")));
    file().buffer().clear();
    GlobalCodes::reset();
    IniManager::start(QStringLiteral("quillmere.INI"));
    // The page of a rebuild is there when the call returns, however slow
    // the build (sanitizers) or the machine; the worker's own behaviour is
    // tested with a wait of none.
    BrowseManager::setDefaultRebuildWait(60000);
}

void BrowseFixture::tearDown()
{
    closeWindow();
    // A failed check returns from add or addNumbered before their close, so leftover uses are
    // drained here; otherwise the next setUp would find a count above 0.
    while (file().useCount() > 0)
        file().close();
    IniManager::stop();
    m_messages.reset();
    ErrorManager::instance().reset();
    // Leave the folder before it is removed: some platforms refuse to delete the current
    // directory.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void BrowseFixture::add(int id, const QString &first, const QString &last, const QString &gender)
{
    QVERIFY(file().open());
    file().buffer() = PeopleRecord{id, first, last, gender};
    QCOMPARE(file().insert(), FileResult::Ok);
    file().close();
}

void BrowseFixture::addNumbered(int count)
{
    QVERIFY(file().open());
    for (int i = 1; i <= count; ++i) {
        // Last names are padded to four digits ("Last0002", "Last0010"), so text order equals id
        // order up to 9999. Odd ids get "M", even ids "F".
        file().buffer() = PeopleRecord{i, QStringLiteral("First%1").arg(i), QStringLiteral("Last%1").arg(i, 4, 10, QChar(u'0')),
                                       i % 2 ? QStringLiteral("M") : QStringLiteral("F")};
        QCOMPARE(file().insert(), FileResult::Ok);
    }
    file().close();
}

std::int64_t BrowseFixture::rowCount()
{
    // Opens are counted, so this pair leaves the use held by an open browse in place.
    file().open();
    const std::int64_t n = file().count();
    file().close();
    return n;
}

std::optional<PeopleRecord> BrowseFixture::recordWithId(int id)
{
    PeopleSelection s;
    s.conditions.push_back({PeopleField::Id, PeopleCondition::Op::Equal, id});
    file().open();
    PeopleCursor cursor(s);
    StoredPerson row;
    const FileResult r = cursor.next(row);
    file().close();
    // A read error gives the same empty result as a missing id.
    if (r != FileResult::Ok)
        return std::nullopt;
    return row.record;
}

BrowsePeopleWindow *BrowseFixture::open(Request request)
{
    GlobalCodes::setRequest(request);
    m_window = new BrowsePeopleWindow;
    // Fatal: a breach of the item model rules ends the test program at once.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_window->browse()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The window can be destroyed while events are processed below; the guarded pointer then turns
    // null.
    QPointer<BrowsePeopleWindow> window = m_window;
    window->show();
    if (!QTest::qWaitForWindowExposed(window) && window)
        qWarning("browse window not exposed");
    QCoreApplication::processEvents();
    if (!window)   // it ended itself
        return nullptr;
    m_window->activateWindow();
    m_window->list()->setFocus();
    return m_window;
}

void BrowseFixture::closeWindow()
{
    if (!m_window)
        return;
    // The tester watches the window's model, so it goes first. If closing has already destroyed
    // the window, the delete below gets null and does nothing.
    m_tester.reset();
    m_window->close();
    delete m_window.data();
}

QList<int> BrowseFixture::shownIds() const
{
    if (!m_window)
        return {};
    QList<int> ids;
    for (const BrowseRow &row : model()->rows())
        ids << row.values[0].toInt();
    return ids;
}

QStringList BrowseFixture::shownLastNames() const
{
    QStringList names;
    for (const BrowseRow &row : model()->rows())
        names << row.values[2].toString();
    return names;
}

int BrowseFixture::currentId() const
{
    const BrowseRow *row = browse()->current();
    return row ? row->values[0].toInt() : -1;
}

void BrowseFixture::key(int k, Qt::KeyboardModifiers mods)
{
    // An open row editor takes the keys, otherwise the list does, so tests use one call in both
    // modes.
    QWidget *target = browse()->editInPlace()->editor();
    if (!target)
        target = list();
    QTest::keyClick(target, Qt::Key(k), mods);
    QCoreApplication::processEvents();   // the filter locator rebuilds once the keys are taken
}

void BrowseFixture::type(const QString &text)
{
    QTest::keyClicks(list(), text);
    QCoreApplication::processEvents();
}

void BrowseFixture::typeInEditor(const QString &text)
{
    QLineEdit *editor = browse()->editInPlace()->editor();
    QVERIFY(editor);
    QTest::keyClicks(editor, text);
}

void BrowseFixture::selectTab(int tab) { m_window->tabSheet()->setCurrentIndex(tab); }

} // namespace qm::test
