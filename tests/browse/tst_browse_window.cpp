// The browse window as the user meets it: its layout, the two orders, the
// step and filter locators, paging over a file bigger than the list, the
// pop-up menu, the frame's toolbar, view mode and print.

#include "browse_fixture.h"

#include "framework/core/global_codes.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/browse/toolbox.h"
#include "framework/ui/window/toolbar_manager.h"
#include "reports/report_procedures.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

using namespace qm;
using namespace qm::test;

// Drives the people browse through keys, mouse clicks, toolbar buttons and commands, then compares
// the rows, the highlight and the enabled states that result. The fixture member holds the file,
// the window and the recorded messages; it is set up before and torn down after each test or data
// row. Tests that need people add them before opening the browse, and close and reopen it when
// they need a second set of rows. Tab 0 lists by id and takes typed digits as a step locator,
// while tab 1 lists by last name and takes typed text as a filter. Tests that print register a
// substitute report and take it back at the end.
class BrowseWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void opensOnTheIdTabInIdOrder();
    void listColumnsFollowTheFormat();
    void fileThatCannotBeOpenedEndsTheWindow();
    void filterLocatorNarrowsByContainedText_data();
    void filterLocatorNarrowsByContainedText();
    void filterLocatorBackspaceAndTabChangeClearIt();
    void positionBarHasAThumbOnlyWithSomethingToScroll();
    void tabKeysSwitchTheOrder_data();
    void tabKeysSwitchTheOrder();
    void toolboxOpensBesideItsBrowseAndGivesTheKeysBack();
    void filterKeysTypedTogetherRebuildOnce();
    void filterLocatorPagesThroughRepeatedNames();
    void stepLocatorSteps252();
    void pagingReadsOnlyAPage();
    void popupMenuEntriesInOrder();
    void scrollBarShowsAThumbOnlyWithSomethingToScroll_data();
    void scrollBarShowsAThumbOnlyWithSomethingToScroll();
    void toolbarTipsAndNavigation();
    void viewModeOffersNoEditingAndRunsNothing();
    void printWaitsForTheReportThenRefreshes();

private:
    BrowseFixture f;
};

void BrowseWindowTest::opensOnTheIdTabInIdOrder()
{
    // The people are added out of id order, and their last names sort differently again (3, 2, 1),
    // so neither tab can pass by showing the rows as they were added.
    f.add(3, "Cleo", "Adams", "F");
    f.add(1, "Bob", "Zeta", "M");
    f.add(2, "Ann", "Miller", "F");
    BrowsePeopleWindow *w = f.open();
    QCOMPARE(w->windowTitle(), QStringLiteral("Browse the people File"));
    QCOMPARE(w->tabSheet()->currentIndex(), 0);
    QCOMPARE(w->tabSheet()->tabText(0), QStringLiteral("PEO:KeyId"));
    QCOMPARE(w->tabSheet()->tabText(1), QStringLiteral("PEO:KeyLastName"));
    QCOMPARE(f.shownIds(), (QList<int>{1, 2, 3}));
    QCOMPARE(f.currentId(), 1);
    QCOMPARE(f.file().useCount(), 1);

    f.selectTab(1);
    QCOMPARE(f.shownLastNames(), (QStringList{"Adams", "Miller", "Zeta"}));
    f.selectTab(0);
    QCOMPARE(f.shownIds(), (QList<int>{1, 2, 3}));

    f.closeWindow();
    // The window's single use of the file is given back when it closes; a count left above 0 would
    // mean an open without its close.
    QCOMPARE(f.file().useCount(), 0);
}

void BrowseWindowTest::fileThatCannotBeOpenedEndsTheWindow()
{
    // The folders in this path do not exist, so the file can be neither opened nor created there.
    f.file().setPath(QDir(f.folder()).filePath(QStringLiteral("missing/folder/PEOPLE.sqlite")));
    QPointer<BrowsePeopleWindow> w = new BrowsePeopleWindow;
    w->show();
    QCOMPARE(f.messages().fatalEnds(), 1);
    QCOMPARE(f.messages().titles(), QStringList{"File Creation Error"});
    // The QPointer turns null when the window is deleted. That may need the event loop, so the
    // check is repeated for a while instead of being made once. The titles are compared again
    // afterwards because the window's end must not add a second message.
    QTRY_VERIFY(!w);
    QCOMPARE(f.file().useCount(), 0);
    QCOMPARE(f.messages().titles(), QStringList{"File Creation Error"});
}

void BrowseWindowTest::listColumnsFollowTheFormat()
{
    BrowsePeopleWindow *w = f.open();
    QTableView *list = f.list();
    const QStringList headers{"Id", "First Name", "Last Name", "Gender"};
    const int widths[] = {44, 80, 80, 28};
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(f.model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
        // The widths are dialog units and depend on the window they are converted for, so fixed
        // pixel numbers would not hold for every font.
        QCOMPARE(list->columnWidth(c), DialogUnits::toPixelsX(w, widths[c]));
        QCOMPARE(list->horizontalHeader()->sectionResizeMode(c), QHeaderView::Interactive);
    }
    // The list lies over the tab sheet, so it shows on both tabs.
    QCOMPARE(list->parentWidget(), static_cast<QWidget *>(w));
    f.selectTab(1);
    QVERIFY(list->isVisible());
    QCOMPARE(list->statusTip(), QStringLiteral("Browsing Records"));
    // Every button of the window is hidden.
    for (QPushButton *b : w->findChildren<QPushButton *>())
        QVERIFY2(!b->isVisible(), qPrintable(b->objectName()));
}

// The expected names are in last-name order with letter case ignored, which puts "Miller" before
// "mills". "mi" may stand anywhere in the name: Hamilton has it in the middle and Smith after the
// first letter.
void BrowseWindowTest::filterLocatorNarrowsByContainedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("mi") << "mi" << QStringList{"Hamilton", "Miller", "mills", "Smith"};
    QTest::newRow("upper MI") << "MI" << QStringList{"Hamilton", "Miller", "mills", "Smith"};
    QTest::newRow("space") << "n J" << QStringList{};
    QTest::newRow("quote is plain text") << "o'" << QStringList{"O'Brien"};
    // As a pattern "%" would match all eight names and so would "_"; as plain text the first is
    // found in "100%" and the second nowhere.
    QTest::newRow("like wildcards are plain text") << "%" << QStringList{"100%"};
    QTest::newRow("underscore") << "_" << QStringList{};
    QTest::newRow("sql text") << "' or 1=1 --" << QStringList{};
}

void BrowseWindowTest::filterLocatorNarrowsByContainedText()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    int id = 0;
    for (const char *name : {"Smith", "Jones", "Miller", "Hamilton", "mills", "O'Brien", "100%", "Brown"})
        f.add(++id, "X", name, "M");
    f.open();
    f.selectTab(1);
    f.type(typed);
    // The locator keeps its text in upper case whatever was typed, spaces and quotes included: "n
    // J" is held as "N J".
    QCOMPARE(f.browse()->filterLocator().text(), typed.toUpper());
    QCOMPARE(f.shownLastNames(), shown);
    // Counts the file rather than the list: narrowing hides rows and removes none.
    QCOMPARE(f.rowCount(), 8);
}

// Each Backspace takes one letter off and rebuilds the list. "M" happens to give the same two
// names as "MI", an empty text gives all four, and one more Backspace changes nothing. Going to
// the other tab drops the text, so it is still empty on the way back.
void BrowseWindowTest::filterLocatorBackspaceAndTabChangeClearIt()
{
    int id = 0;
    for (const char *name : {"Smith", "Jones", "Miller", "Brown"})
        f.add(++id, "X", name, "M");
    f.open();
    f.selectTab(1);
    f.type("mi");
    QCOMPARE(f.shownLastNames(), (QStringList{"Miller", "Smith"}));
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.shownLastNames(), (QStringList{"Miller", "Smith"}));   // "M"
    f.key(Qt::Key_Backspace);
    QCOMPARE(f.shownLastNames(), (QStringList{"Brown", "Jones", "Miller", "Smith"}));
    f.key(Qt::Key_Backspace);   // nothing left to remove
    QCOMPARE(f.model()->rowCount(), 4);

    f.type("mi");
    QCOMPARE(f.model()->rowCount(), 2);
    f.selectTab(0);
    QCOMPARE(f.model()->rowCount(), 4);
    f.selectTab(1);
    QCOMPARE(f.browse()->filterLocator().text(), QString());
    QCOMPARE(f.model()->rowCount(), 4);
}

void BrowseWindowTest::positionBarHasAThumbOnlyWithSomethingToScroll()
{
    f.open();
    auto *bar = f.list()->findChild<QScrollBar *>(QStringLiteral("browsePosition"));
    QVERIFY(bar);
    QCOMPARE(bar->maximum(), bar->minimum());   // empty: no thumb to move
    f.closeWindow();
    f.addNumbered(200);
    f.open();
    // The bar belongs to the list of the window just opened, so it is looked up again; the earlier
    // pointer came from the closed window.
    bar = f.list()->findChild<QScrollBar *>(QStringLiteral("browsePosition"));
    QVERIFY(bar->maximum() > bar->minimum());
    QVERIFY(bar->isEnabled());
}

void BrowseWindowTest::tabKeysSwitchTheOrder_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl;
    // Qt reports Tab with Shift held as Key_Backtab, so this row sends that key and not Key_Tab.
    QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << ctrlShift;
    QTest::newRow("Ctrl+PgDn") << int(Qt::Key_PageDown) << ctrl;
    QTest::newRow("Ctrl+PgUp") << int(Qt::Key_PageUp) << ctrl;
}

// With two tabs, forward and backward both lead to the other tab, and the second press shows that
// the keys wrap round at the end. The list must keep the focus through the change, or the next
// keystroke would miss it.
void BrowseWindowTest::tabKeysSwitchTheOrder()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    f.add(1, "X", "Smith", "M");
    f.add(2, "X", "Brown", "M");
    f.open();
    QCOMPARE(f.window()->tabSheet()->currentIndex(), 0);
    // Two tabs: each key goes to the other one, round and round.
    f.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.window()->tabSheet()->currentIndex(), 1);
    QCOMPARE(f.shownLastNames(), (QStringList{"Brown", "Smith"}));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.list()));
    f.key(key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.window()->tabSheet()->currentIndex(), 0);
    QCOMPARE(f.shownIds(), (QList<int>{1, 2}));
}

void BrowseWindowTest::toolboxOpensBesideItsBrowseAndGivesTheKeysBack()
{
    f.addNumbered(5);
    BrowsePeopleWindow *w = f.open();
    w->move(40, 40);
    Toolbox *toolbox = f.browse()->showToolbox();
    QVERIFY(QTest::qWaitForWindowExposed(toolbox));
    // The browse's rectangle is mapped to screen coordinates because frameGeometry() of the
    // toolbox is given in them too.
    const QRect browse(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QRect box = toolbox->frameGeometry();
    // Either side will do, as long as the two do not overlap horizontally.
    QVERIFY2(box.left() > browse.right() || box.right() < browse.left(),
             qPrintable(QStringLiteral("toolbox %1,%2 beside browse %3..%4")
                            .arg(box.left()).arg(box.top()).arg(browse.left()).arg(browse.right())));
    QVERIFY(qAbs(box.top() - browse.top()) < browse.height());

    // A command from the toolbox hands the keys back to the browse: to the
    // row editor after Insert, to the list after the row is done.
    toolbox->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(toolbox));
    QToolButton *insert = nullptr;
    // The button is recognised by its action, the same object that the browse itself uses for
    // Insert, so its text and position in the toolbox do not matter.
    for (QToolButton *b : toolbox->findChildren<QToolButton *>())
        if (b->defaultAction() == f.browse()->action(BrowseManager::Command::Insert))
            insert = b;
    QVERIFY(insert);
    QTest::mouseClick(insert, Qt::LeftButton);
    QVERIFY(f.browse()->editInPlace()->isEditing());
    // The focus may arrive only after further events, hence the repeated check. The Escape that
    // follows goes to whichever widget has the focus, which by then is the row editor.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.browse()->editInPlace()->editor()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.list()));
}

void BrowseWindowTest::filterKeysTypedTogetherRebuildOnce()
{
    int id = 0;
    for (const char *name : {"Smith", "Miller", "Mills", "Brown"})
        f.add(++id, "X", name, "M");
    f.open();
    f.selectTab(1);
    // A model reset stands for one rebuild of the list, so counting the signals counts the
    // rebuilds.
    QSignalSpy resets(f.model(), &QAbstractItemModel::modelReset);
    // Keys that arrive before the list is rebuilt make the earlier texts stale.
    QTest::keyClicks(f.list(), "mil");
    // The keys only schedule the rebuild; it runs when events are processed. Three keys therefore
    // give one reset with the text "MIL", and the second round of events shows that none is left
    // over for "M" or "MI".
    QCOMPARE(resets.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.shownLastNames(), (QStringList{"Miller", "Mills"}));
    QCoreApplication::processEvents();
    QCOMPARE(resets.count(), 1);
}

void BrowseWindowTest::filterLocatorPagesThroughRepeatedNames()
{
    // Many unique names before the first match, then names that repeat,
    // also in other letter cases: the list must page through exactly the
    // rows a plain reading of the file finds, in both directions.
    QVERIFY(f.file().open());
    int id = 0;
    auto add = [&](const QString &last) {
        f.file().buffer() = PeopleRecord{++id, QStringLiteral("F%1").arg(id), last, "M"};
        QCOMPARE(f.file().insert(), FileResult::Ok);
    };
    // The number is padded to three digits, Aa000 to Aa149. All of these names sort before "Amis",
    // the first match, so the list has 150 rows to pass over.
    for (int i = 0; i < 150; ++i)
        add(QStringLiteral("Aa%1").arg(i, 3, 10, QChar(u'0')));
    const QStringList repeated{"Smith", "Miller", "smith", "Brown", "Mills", "Kim", "SMITH", "Amis"};
    for (int i = 0; i < 120; ++i)
        add(repeated[i % repeated.size()]);
    // The same order and condition read directly through a cursor give the reference list, and the
    // limit of 1000 is well above the 270 people in the file.
    PeopleSelection plain;
    plain.order = PeopleOrder::KeyLastName;
    plain.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Contains, QStringLiteral("MI")});
    PeopleCursor cursor(plain);
    std::vector<StoredPerson> all;
    cursor.fetch(1000, all);
    f.file().close();
    QList<int> expected;
    for (const StoredPerson &p : all)
        expected << p.record.id;
    // 120 rows over eight names make 15 of each. Six of the names contain "mi" in some letter
    // case, all but Brown and Kim, and 6 * 15 = 90.
    QCOMPARE(expected.size(), 90);

    f.open();
    f.selectTab(1);
    f.type("mi");
    QList<int> down{f.currentId()};
    // 89 presses reach the last of the 90 rows and the loop makes 92. The extra ones must leave
    // the highlight where it is; an id equal to the one before is not added, while a skipped or
    // repeated row would make the lists differ.
    for (int i = 1; i < expected.size() + 3; ++i) {
        f.key(Qt::Key_Down);
        if (f.currentId() != down.last())
            down << f.currentId();
    }
    QCOMPARE(down, expected);
    f.key(Qt::Key_End);
    QCOMPARE(f.currentId(), expected.last());
    for (int i = 0; i < 3; ++i)
        f.key(Qt::Key_PageUp);
    f.key(Qt::Key_Home);
    QCOMPARE(f.currentId(), expected.first());
    f.key(Qt::Key_PageDown);
    // From the first row, Page Down moves the highlight by a full page: with a page of 10 rows it
    // lands on expected[10], the eleventh match.
    QCOMPARE(f.currentId(), expected[f.browse()->pageSize()]);
}

// Each digit starts a new search instead of extending the last one: after "2", a "5" goes to id 5
// and not to 25, although 25 exists among the 30 rows.
void BrowseWindowTest::stepLocatorSteps252()
{
    f.addNumbered(30);
    f.open();
    QCOMPARE(f.currentId(), 1);
    f.type("2");
    QCOMPARE(f.currentId(), 2);
    f.type("5");
    QCOMPARE(f.currentId(), 5);
    f.type("2");
    QCOMPARE(f.currentId(), 2);
    // A letter is read as the number 0: the first row.
    f.type("x");
    QCOMPARE(f.currentId(), 1);
}

void BrowseWindowTest::pagingReadsOnlyAPage()
{
    f.addNumbered(500);
    f.open();
    BrowseManager *b = f.browse();
    const int page = b->pageSize();
    QVERIFY(page >= 5);
    // The model holds one page of the 500 people, so row numbers in it are positions on the page
    // and not in the file.
    QCOMPARE(f.model()->rowCount(), page);
    QVERIFY(b->scrollBar()->isEnabled());

    f.key(Qt::Key_End);
    QCOMPARE(f.currentId(), 500);
    // The last page is a full one: with 10 rows it shows 491 to 500.
    QCOMPARE(f.shownIds().first(), 500 - page + 1);
    QCOMPARE(b->scrollBar()->value(), b->scrollBar()->maximum());
    f.key(Qt::Key_Down);
    QCOMPARE(f.currentId(), 500);
    f.key(Qt::Key_Home);
    QCOMPARE(f.currentId(), 1);
    QCOMPARE(b->scrollBar()->value(), 0);
    f.key(Qt::Key_Up);
    QCOMPARE(f.currentId(), 1);

    // Down past the last row shown moves the page by one row.
    for (int i = 0; i < page; ++i)
        f.key(Qt::Key_Down);
    QCOMPARE(f.currentId(), page + 1);
    QCOMPARE(f.shownIds().first(), 2);
    f.key(Qt::Key_PageDown);
    QCOMPARE(f.currentId(), 2 * page + 1);
    f.key(Qt::Key_PageUp);
    QCOMPARE(f.currentId(), page + 1);
    QCOMPARE(f.model()->rowCount(), page);

    // The position bar moves to the middle of the order.
    b->locateFraction(0.5);
    // Half of 500 is 250; one row either way is accepted for rounding.
    QVERIFY2(qAbs(f.currentId() - 250) <= 1, qPrintable(QString::number(f.currentId())));
    QCOMPARE(f.model()->rowCount(), page);
}

void BrowseWindowTest::popupMenuEntriesInOrder()
{
    f.open();
    // Disabled entries get " (off)" added, so texts, order and enabled state are compared in one
    // go.
    auto texts = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
        return out;
    };
    // The hidden buttons are enabled exactly when their commands are.
    QVERIFY(f.window()->findChild<QPushButton *>("?INSERT:2")->isEnabled());
    QVERIFY(!f.window()->findChild<QPushButton *>("?CHANGE:2")->isEnabled());
    QVERIFY(!f.window()->findChild<QPushButton *>("?PRINT")->isEnabled());
    std::unique_ptr<QMenu> empty(f.browse()->buildPopupMenu(nullptr));
    // With no people, Insert, Query and Toolbox stay enabled, while the commands that need a
    // current row are off.
    QCOMPARE(texts(empty.get()), (QStringList{"&Insert", "&Change (off)", "&Delete (off)", "&Print (off)", "-",
                                              "&Query", "-", "&Toolbox"}));
    f.closeWindow();

    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    f.open();
    // The right button picks the row under the pointer before the menu opens.
    const QRect second = f.list()->visualRect(f.model()->index(1, 1));
    // The click is sent to the viewport because visualRect() gives its coordinates. The highlight
    // was on the first row after opening, so id 2 shows that the click moved it.
    QTest::mouseClick(f.list()->viewport(), Qt::RightButton, {}, second.center());
    QCOMPARE(f.currentId(), 2);
    QMenu *menu = f.browse()->popupMenu();
    QVERIFY(menu);
    QCOMPARE(texts(menu), (QStringList{"&Insert", "&Change", "&Delete", "&Print", "-", "&Query", "-", "&Toolbox"}));
    menu->close();

    Toolbox *toolbox = f.browse()->showToolbox();
    QVERIFY(toolbox);
    QCOMPARE(toolbox->windowTitle(), QStringLiteral("Browse Actions"));
}

void BrowseWindowTest::scrollBarShowsAThumbOnlyWithSomethingToScroll_data()
{
    QTest::addColumn<int>("people");
    QTest::addColumn<bool>("thumb");
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("fits its page") << 3 << false;
    QTest::newRow("more than a page") << 200 << true;
}

// The bar's groove as drawn: without a thumb every row of it looks alike.
void BrowseWindowTest::scrollBarShowsAThumbOnlyWithSomethingToScroll()
{
    QFETCH(int, people);
    QFETCH(bool, thumb);
    f.addNumbered(people);
    f.open();
    QScrollBar *bar = f.browse()->scrollBar();
    // The bar needs its final place and enough height before it is grabbed, or there might be no
    // room to draw a thumb.
    QTRY_VERIFY(bar->isVisible() && bar->height() > 60);
    QCOMPARE(bar->isEnabled(), thumb);
    // QScrollBar keeps initStyleOption() protected, so the option is filled in by hand from the
    // bar's own values. They must agree with the bar, or the style would report a groove other
    // than the one drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    // Two pixels are cut off at the top and at the bottom, so that an edge drawn there does not
    // count as a different row.
    const QRect groove =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar).adjusted(0, 2, 0, -2);
    // RGB32 has four bytes to a pixel, which the offsets into the scan lines below rely on.
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    QSet<QByteArray> rows;
    // Style rectangles are in logical pixels and the grabbed image in device pixels, hence the
    // ratio. At a ratio of 2, a groove 16 wide gives 32 pixels, or 128 bytes a row. The set keeps
    // each different row once: a plain groove leaves one entry, and a thumb adds at least one
    // more.
    for (int y = int(groove.top() * ratio); y <= int(groove.bottom() * ratio); ++y)
        rows.insert(QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)) + int(groove.left() * ratio) * 4,
                               int(groove.width() * ratio) * 4));
    QCOMPARE(rows.size() > 1, thumb);
}

void BrowseWindowTest::toolbarTipsAndNavigation()
{
    f.addNumbered(100);
    BrowsePeopleWindow *w = f.open();
    ToolbarManager *tb = w->toolbarManager();
    QCOMPARE(tb->toolTip(ToolButton::Down), QStringLiteral("Go to the Next Record"));
    QCOMPARE(tb->toolTip(ToolButton::Bottom), QStringLiteral("Go to the Last Page"));
    QCOMPARE(tb->toolTip(ToolButton::Top), QStringLiteral("Go to the First Page"));
    QCOMPARE(tb->toolTip(ToolButton::PageDown), QStringLiteral("Go to the Next Page"));
    QCOMPARE(tb->toolTip(ToolButton::PageUp), QStringLiteral("Go to the Prior Page"));
    QCOMPARE(tb->toolTip(ToolButton::Up), QStringLiteral("Go to the Prior Record"));
    QCOMPARE(tb->toolTip(ToolButton::Insert), QStringLiteral("Insert a new Record"));
    QVERIFY(!tb->isEnabled(ToolButton::Select));
    QVERIFY(!tb->isEnabled(ToolButton::History));
    // A disabled button is refused: dispatch() returns false for it and true for the buttons used
    // below.
    QVERIFY(!tb->dispatch(ToolButton::Select));

    // Each step starts from the row the last one left: 100, 99, 1, 2, and then a page further down
    // from 2.
    QVERIFY(tb->dispatch(ToolButton::Bottom));
    QCOMPARE(f.currentId(), 100);
    QVERIFY(tb->dispatch(ToolButton::Up));
    QCOMPARE(f.currentId(), 99);
    QVERIFY(tb->dispatch(ToolButton::Top));
    QCOMPARE(f.currentId(), 1);
    QVERIFY(tb->dispatch(ToolButton::Down));
    QCOMPARE(f.currentId(), 2);
    QVERIFY(tb->dispatch(ToolButton::PageDown));
    QCOMPARE(f.currentId(), 2 + f.browse()->pageSize());

    // Insert from the toolbar starts a new row in edit mode.
    QVERIFY(tb->dispatch(ToolButton::Insert));
    QVERIFY(f.browse()->editInPlace()->isEditing());
    QVERIFY(!tb->isEnabled(ToolButton::Insert));
    f.key(Qt::Key_Escape);
    QVERIFY(!f.browse()->editInPlace()->isEditing());
    // Escape gives up the new row entirely: the file again has the 100 people it started with.
    QCOMPARE(f.rowCount(), 100);
}

void BrowseWindowTest::viewModeOffersNoEditingAndRunsNothing()
{
    f.add(1, "Ann", "Adams", "F");
    int calls = 0;
    // The substitute report only counts how often it is asked for; the count must still be 0 at
    // the end, since view mode runs no procedure.
    registerProcedure(ProcedureName::PrintByLastName, [&calls]() -> ProcedureWindow * {
        ++calls;
        return new ProcedureWindow(ProcedureName::PrintByLastName);
    });
    BrowsePeopleWindow *w = f.open(Request::View);
    QVERIFY(w->isViewOnly());
    BrowseManager *b = f.browse();
    for (auto c : {BrowseManager::Command::Insert, BrowseManager::Command::Change, BrowseManager::Command::Delete})
        QVERIFY(!b->isEnabled(c));
    QVERIFY(!w->toolbarManager()->isEnabled(ToolButton::Insert));
    for (const char *name : {"?INSERT:2", "?CHANGE:2", "?DELETE:2"})
        QVERIFY2(!w->findChild<QPushButton *>(name)->isEnabled(), name);
    // Querying changes no data, so it stays available in view mode.
    QVERIFY(w->findChild<QPushButton *>("?QUERY")->isEnabled());
    // The keys are pressed as well, because a disabled button or menu entry alone would not show
    // that the keyboard is blocked. No row may go into edit mode, no message may appear and the
    // person must still be there.
    f.key(Qt::Key_Insert);
    f.key(Qt::Key_Delete);
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!b->editInPlace()->isEditing());
    QCOMPARE(f.messages().titles(), QStringList{});
    QCOMPARE(f.rowCount(), 1);

    // The call is answered with Cancelled straight away, without creating the report window.
    QCOMPARE(w->runProcedure(2, Request::Process), Response::Cancelled);
    b->printRecord();
    QCOMPARE(calls, 0);
    // The registered function refers to the local counter, so it is taken back before the counter
    // goes out of scope.
    registerProcedure(ProcedureName::PrintByLastName, nullptr);
}

// A stand-in for the report: it looks at the shared buffer and the request,
// adds a row to the file while it runs, and ends itself from its own event
// queue, so the browse's wait is seen without timers.
class FakeReport : public ProcedureWindow {
public:
    // The work is done while the window is being constructed, so the log records the request and
    // the shared buffer as the browse left them for the report.
    explicit FakeReport(QStringList *log) : ProcedureWindow(ProcedureName::PrintByLastName), m_log(log) {
        *m_log << QStringLiteral("start %1 %2").arg(int(request())).arg(PeopleFile::shared().buffer().lastName);
        PeopleFile::shared().open();
        // Overwrites the shared buffer that the browse uses as well, so the browse has to find its
        // own row again after the report.
        PeopleFile::shared().buffer() = PeopleRecord{50, "New", "Aaron", "M"};
        PeopleFile::shared().insert();
        PeopleFile::shared().close();
        // Queued, so it runs from the event loop after the constructor has returned. The result is
        // set before close(), so that it is in place when the window ends.
        QMetaObject::invokeMethod(this, [this] {
            *m_log << QStringLiteral("end");
            setResult(Response::Completed);
            close();
        }, Qt::QueuedConnection);
    }
private:
    // Not owned: the list belongs to the test and has to outlive the report.
    QStringList *m_log;
};

void BrowseWindowTest::printWaitsForTheReportThenRefreshes()
{
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Smith", "M");
    QStringList log;
    registerProcedure(ProcedureName::PrintByLastName, [&log]() -> ProcedureWindow * { return new FakeReport(&log); });
    f.open();
    f.key(Qt::Key_Down);
    QCOMPARE(f.currentId(), 2);
    QCOMPARE(f.shownIds(), (QList<int>{1, 2}));
    // trigger() returns only after the report has ended, which the log shows: "end" stands before
    // "browse again". "Smith" in the first entry shows that the highlighted row, and not the first
    // one, was in the shared buffer.
    f.browse()->action(BrowseManager::Command::Print)->trigger();
    log << QStringLiteral("browse again");
    QCOMPARE(log, (QStringList{"start 5 Smith", "end", "browse again"}));
    // Refreshed: the row the report added is listed, the highlight stayed.
    QCOMPARE(f.shownIds(), (QList<int>{1, 2, 50}));
    // The highlight is still on Bob although the report left its own record, id 50, in the shared
    // buffer. The global request must be back to None as well, so that it does not carry over to
    // the next procedure.
    QCOMPARE(f.currentId(), 2);
    QCOMPARE(GlobalCodes::request(), Request::None);
    registerProcedure(ProcedureName::PrintByLastName, nullptr);
}

// Supplies main() for this test program; the moc output is included after it because the test
// class is defined in this source file.
QTEST_MAIN(BrowseWindowTest)
#include "tst_browse_window.moc"
