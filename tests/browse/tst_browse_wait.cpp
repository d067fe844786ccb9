// Insert while another station holds the people file: the program's lock
// waiter keeps the event loop running (a timer ticks, another window takes
// typing), the waiting window shows the busy pointer and takes no input but
// Escape, which gives the insert up; it cannot be closed meanwhile.

#include "browse_fixture.h"
#include "framework/ui/window/busy_waiter.h"

#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTimer>

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

// Another station in a process of its own: the sqlite3 shell, holding the
// file's write lock until it is told (through this program's event loop)
// to let go.
class Station {
public:
    explicit Station(const QString &path) {
        m_shell.start(QStringLiteral("sqlite3"), {path});
        m_shell.waitForStarted(10000);
        m_shell.write("BEGIN IMMEDIATE;\n.print held\n");
        QByteArray out;
        while (!out.contains("held") && m_shell.waitForReadyRead(10000))
            out += m_shell.readAllStandardOutput();
        m_holds = out.contains("held");
    }
    ~Station() {
        letGo();
        m_shell.waitForFinished(10000);
    }
    bool holds() const { return m_holds; }
    void letGo() {
        if (!m_released && m_shell.state() == QProcess::Running) {
            m_released = true;
            m_shell.write("COMMIT;\n.quit\n");
        }
    }

private:
    QProcess m_shell;
    bool m_holds = false;
    bool m_released = false;
};

} // namespace

class BrowseWaitTest : public QObject {
    Q_OBJECT
private slots:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void insertWaitsWithTheEventLoopRunning_data();
    void insertWaitsWithTheEventLoopRunning();

private:
    bool editing() const { return f.browse()->editInPlace()->isEditing(); }
    BrowseFixture f;
};

void BrowseWaitTest::insertWaitsWithTheEventLoopRunning_data()
{
    QTest::addColumn<bool>("escape");       // the user gives the wait up
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("station lets go") << false << 3;
    QTest::newRow("Escape") << true << 2;
}

void BrowseWaitTest::insertWaitsWithTheEventLoopRunning()
{
    QFETCH(bool, escape);
    QFETCH(int, rowsAfter);
    BusyWaiterInstall install;
    f.addNumbered(2);
    f.open();
    QLineEdit other;   // another window of the program
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    f.window()->activateWindow();
    f.list()->setFocus();

    Station station(QDir(f.folder()).filePath(QStringLiteral("PEOPLE.sqlite")));
    QVERIFY(station.holds());

    int ticks = 0;
    bool busyPointer = false;
    bool waitingIsTheBrowse = false;
    bool closeRefused = false;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        if (ticks == 5) {
            const auto waiting = install.waiter().waitingWindows();
            waitingIsTheBrowse = waiting.size() == 1 && waiting[0] && waiting[0]->isAncestorOf(f.list());
            busyPointer = waitingIsTheBrowse && waiting[0]->cursor().shape() == Qt::BusyCursor;
            QTest::keyClicks(&other, QStringLiteral("typed"));
            QTest::keyClick(f.list(), Qt::Key_Down);   // the waiting window takes none
            closeRefused = !f.window()->close();        // and cannot go while it waits
        }
        if (ticks == 30)
            escape ? QTest::keyClick(f.list(), Qt::Key_Escape) : station.letGo();
    });
    timer.start();
    f.key(Qt::Key_Insert);
    timer.stop();

    QVERIFY(ticks >= 30);
    QVERIFY(waitingIsTheBrowse);
    QVERIFY(busyPointer);
    QVERIFY(closeRefused);
    QVERIFY(f.window() && f.window()->isVisible());
    QCOMPARE(other.text(), QStringLiteral("typed"));
    QVERIFY(install.waiter().waitingWindows().empty());
    QCOMPARE(f.window()->window()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(f.messages().titles(), QStringList{});
    QCOMPARE(editing(), !escape);
    station.letGo();
    QCOMPARE(f.rowCount(), rowsAfter);   // with the reserved row
    if (!escape) {
        QCOMPARE(f.currentId(), 3);
        QCOMPARE(f.model()->rowCount(), 3);
        f.key(Qt::Key_Escape);
    } else {
        QCOMPARE(f.model()->rowCount(), 2);
        QCOMPARE(f.currentId(), 1);      // the Down during the wait went nowhere
    }
}

QTEST_MAIN(BrowseWaitTest)
#include "tst_browse_wait.moc"
