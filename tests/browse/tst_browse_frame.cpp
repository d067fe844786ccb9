// The browse as a child of the frame: the menu's Browse entry opens it, the
// frame's toolbar shows its tool tips and moves its highlight, and each
// choice opens another instance.

#include "browse_fixture.h"

#include "app/browse_procedure.h"
#include "app/frame_commands.h"
#include "app/main_window.h"
#include "app/program.h"
#include "framework/ui/window/help_window.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/window/toolbar_manager.h"
#include "framework/ui/window/resizer.h"

#include <QMdiArea>
#include <QSignalSpy>
#include <QTableView>

using namespace qm;
using namespace qm::test;

class BrowseFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initProgramResources(); }
    void init() {
        f.setUp();
        registerBrowseProcedure();
    }
    void cleanup() {
        f.tearDown();
        clearProcedures();
    }

    void menuOpensABrowsePerChoice();
    void resizingShowsMoreRows();
    void helpFromKeyAndToolbar();

private:
    BrowseFixture f;
};

void BrowseFrameTest::menuOpensABrowsePerChoice() {
    f.addNumbered(60);
    auto frame = std::make_unique<MainWindow>();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QAction *entry = frame->command(FrameCommand::BrowsePeople);
    QVERIFY(entry);
    QVERIFY(entry->isEnabled());
    QSignalSpy opened(frame.get(), &MainWindow::childOpened);
    entry->trigger();
    QTRY_COMPARE(opened.count(), 1);
    auto *browse = qobject_cast<BrowsePeopleWindow *>(frame->activeChild());
    QVERIFY(browse);
    QCOMPARE(f.file().useCount(), 1);

    // The frame's buttons carry the browse's tips and act on it.
    QCOMPARE(frame->toolButton(ToolButton::Insert)->toolTip(), QStringLiteral("Insert a new Record"));
    QCOMPARE(frame->toolButton(ToolButton::Down)->toolTip(), QStringLiteral("Go to the Next Record"));
    QVERIFY(!frame->toolButton(ToolButton::Select)->isEnabled());
    // Presses arrive as posted events on the browse's side.
    frame->toolButton(ToolButton::Bottom)->trigger();
    QTRY_COMPARE(browse->browse()->current()->values[0].toInt(), 60);
    frame->toolButton(ToolButton::Top)->trigger();
    QTRY_COMPARE(browse->browse()->current()->values[0].toInt(), 1);

    entry->trigger();
    QTRY_COMPARE(opened.count(), 2);
    QCOMPARE(frame->mdiArea()->subWindowList().size(), 2);
    QCOMPARE(f.file().useCount(), 2);
    frame->close();
    frame.reset();
    QCOMPARE(f.file().useCount(), 0);
}

void BrowseFrameTest::resizingShowsMoreRows() {
    f.addNumbered(200);
    BrowsePeopleWindow *w = f.open();
    const int rows = f.model()->rowCount();
    QCOMPARE(w->minimumSize(), w->size());
    w->resize(w->width() + 100, w->height() * 2);
    QTRY_VERIFY(f.model()->rowCount() > rows + 5);
    QTRY_COMPARE(f.model()->rowCount(), f.browse()->pageSize());
    QCOMPARE(f.currentId(), 1);
}

void BrowseFrameTest::helpFromKeyAndToolbar() {
    BrowsePeopleWindow *w = f.open();
    QTest::keyClick(f.list(), Qt::Key_F1);
    QVERIFY(HelpWindow::instance()->isVisible());
    QCOMPARE(HelpWindow::instance()->currentTopic(), QStringLiteral("browsepeople"));
    HelpWindow::shutdown();
    // The toolbar's Help sends F1 to the browse, also while a row is edited.
    f.key(Qt::Key_Insert);
    QVERIFY(w->toolbarManager()->dispatch(ToolButton::Help));
    QTRY_VERIFY(HelpWindow::instance()->isVisible());
    QCOMPARE(HelpWindow::instance()->currentTopic(), QStringLiteral("browsepeople"));
    QVERIFY(f.browse()->editInPlace()->isEditing());
    HelpWindow::shutdown();
    f.key(Qt::Key_Escape);
}

QTEST_MAIN(BrowseFrameTest)
#include "tst_browse_frame.moc"
