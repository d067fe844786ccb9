// A rebuild that takes longer than the browse waits for (a query or filter
// text that no index narrows, on a big file) reads on a worker thread: the
// browse shows the busy pointer, keeps taking keystrokes and shows the page
// of the last text when it comes; other windows stay usable meanwhile.
// Here the browse waits no time at all, and a test holds the worker before
// it reads for as long as it needs the rebuild running.

#include "browse_fixture.h"

#include "framework/ui/browse/browse_rebuild.h"
#include "framework/ui/browse/qbe_manager.h"

#include <condition_variable>
#include <mutex>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>

using namespace qm;
using namespace qm::test;

namespace {

// Holds every rebuild on its worker, before it reads, until let go or
// cancelled: the stand-in for a read of millions of rows.
class HeldRebuilds {
public:
    HeldRebuilds() {
        BackgroundRebuild::setBeforeReading([this](const std::atomic<bool> &cancelled) {
            std::unique_lock lock(m_mutex);
            while (!m_free && !cancelled)
                m_released.wait_for(lock, std::chrono::milliseconds(5));
        });
    }
    ~HeldRebuilds() {
        letGo();
        BackgroundRebuild::setBeforeReading(nullptr);
    }
    void letGo() {
        std::lock_guard lock(m_mutex);
        m_free = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_free = false;
};

} // namespace

class BrowseRebuildTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { f.tearDown(); }

    void slowRebuildLeavesTheWindowsThreadFree();
    void keystrokesDuringARebuildShowTheLastText_data();
    void keystrokesDuringARebuildShowTheLastText();
    void queryRebuildsOffTheWindowsThread();
    void closingDuringARebuildIsClean();

private:
    BrowseFixture f;
};

void BrowseRebuildTest::init()
{
    f.setUp();
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Miller", "M");
    f.add(3, "Cleo", "Mills", "F");
    f.add(4, "Dan", "Smith", "M");
    f.add(5, "Eve", "Kim", "F");
}

void BrowseRebuildTest::slowRebuildLeavesTheWindowsThreadFree()
{
    f.open();
    f.browse()->setRebuildWait(0);
    f.selectTab(1);
    QTRY_VERIFY(!f.browse()->isRebuilding());
    QCOMPARE(f.model()->rowCount(), 5);
    QLineEdit other;   // another window of the program
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    HeldRebuilds held;
    QElapsedTimer keystroke;
    keystroke.start();
    f.type("mi");
    QVERIFY(keystroke.elapsed() < 1000);
    QVERIFY(f.browse()->isRebuilding());
    QCOMPARE(f.window()->cursor().shape(), Qt::BusyCursor);
    QVERIFY(other.cursor().shape() != Qt::BusyCursor);
    // The page waits for the rebuild; moves and edits wait with it.
    QCOMPARE(f.model()->rowCount(), 5);
    QVERIFY(!f.browse()->isEnabled(BrowseManager::Command::Insert));
    // Another window takes typing meanwhile.
    QTest::keyClicks(&other, "typed");
    QCOMPARE(other.text(), QStringLiteral("typed"));
    // The browse takes keystrokes too: the page that comes is the last text's.
    keystroke.restart();
    f.type("l");
    QVERIFY(keystroke.elapsed() < 1000);

    held.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(!f.browse()->isRebuilding(), 20000);
    QCOMPARE(f.shownLastNames(), (QStringList{"Miller", "Mills"}));
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.browse()->isEnabled(BrowseManager::Command::Insert));
    QCOMPARE(f.messages().titles(), QStringList{});
}

void BrowseRebuildTest::keystrokesDuringARebuildShowTheLastText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("narrowing") << "mil" << QStringList{"Miller", "Mills"};
    QTest::newRow("to nobody") << "millz" << QStringList{};
    QTest::newRow("typed and taken back") << "smx\b\b" << QStringList{"Adams", "Mills", "Smith"};
}

void BrowseRebuildTest::keystrokesDuringARebuildShowTheLastText()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    f.open();
    f.browse()->setRebuildWait(0);
    f.selectTab(1);
    for (QChar c : typed) {
        if (c == u'\b')
            QTest::keyClick(f.list(), Qt::Key_Backspace);
        else
            QTest::keyClick(f.list(), c.toLatin1());
    }
    QCoreApplication::processEvents();   // the rebuild starts
    QTRY_VERIFY(!f.browse()->isRebuilding());
    QCOMPARE(f.shownLastNames(), names);
    // Nothing older comes after it.
    QTest::qWait(50);
    QCOMPARE(f.shownLastNames(), names);
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);
}

void BrowseRebuildTest::queryRebuildsOffTheWindowsThread()
{
    f.open();
    f.browse()->setRebuildWait(0);
    QbeQuery query;
    query.terms.push_back({QStringLiteral("First Name"), BrowseCondition::Op::Contains, QStringLiteral("qqq")});
    HeldRebuilds held;
    f.browse()->qbe()->setQuery(query);
    QVERIFY(f.browse()->isRebuilding());
    QCOMPARE(f.window()->cursor().shape(), Qt::BusyCursor);
    held.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(!f.browse()->isRebuilding(), 20000);
    QCOMPARE(f.model()->rowCount(), 0);
    f.browse()->clearQuery();
    QTRY_COMPARE(f.model()->rowCount(), 5);
}

void BrowseRebuildTest::closingDuringARebuildIsClean()
{
    f.open();
    f.browse()->setRebuildWait(0);
    f.selectTab(1);
    HeldRebuilds held;
    f.type("mi");
    QVERIFY(f.browse()->isRebuilding());
    // The window's end cancels the rebuild and waits for its worker.
    QElapsedTimer closing;
    closing.start();
    f.closeWindow();
    QVERIFY(closing.elapsed() < 5000);
    QCOMPARE(f.file().useCount(), 0);
    QCOMPARE(f.messages().titles(), QStringList{});
}

QTEST_MAIN(BrowseRebuildTest)
#include "tst_browse_rebuild.moc"
