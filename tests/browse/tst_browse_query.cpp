// Query by example over the browse: a query in force on both orders until
// "C&lear", saved queries in the INI file across a restart, the quick-query
// submenu, and saved queries that name a field no longer offered.

#include "browse_fixture.h"

#include "framework/core/ini_manager.h"
#include "framework/ui/browse/qbe_manager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

using namespace qm;
using namespace qm::test;

// Checks what a query by example leaves in the browse list, using five people of mixed gender and
// letter case. Most tests open the browse through the fixture, fill in the query window by field
// index, accept or reject it, and compare the ids or last names then shown. The tests for damaged
// settings write a saved query into the INI values before the browse opens and apply it by name.
// Qt Test runs init() and cleanup() around each test function and each data row, so the people are
// added afresh every time.
class BrowseQueryTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { f.tearDown(); }

    void operatorsIgnoreLetterCase_data();
    void operatorsIgnoreLetterCase();
    void genderQueryHoldsOnBothTabsUntilClear();
    void queryAndFilterLocatorTogether();
    void savedQueriesSurviveARestart();
    void unsupportedSavedColumnIsDropped();
    void hostileCountsInTheSettingsFileLeaveThePopupMenuUsable();
    void picturesOfTheQueryFields();

private:
    QbeWindow *openQueryWindow();
    static QStringList menuTexts(QMenu *menu);
    BrowseFixture f;
};

// Cleo's gender is stored in lower case: a query for F gives 1, 3 and 5 only if letter case is
// ignored, while an exact comparison would give 1 and 5. The expected lists below depend on these
// rows, so a changed or added person changes them too.
void BrowseQueryTest::init()
{
    f.setUp();
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    f.add(3, "Cleo", "Clark", "f");
    f.add(4, "Dan", "Miller", "M");
    f.add(5, "Eve", "Smith", "F");
}

// A window that is not exposed in time only logs a warning and is still returned; a null from
// openQuery() is handed on to the caller.
QbeWindow *BrowseQueryTest::openQueryWindow()
{
    QbeWindow *q = f.browse()->openQuery();
    if (q && !QTest::qWaitForWindowExposed(q))
        qWarning("query window not exposed");
    return q;
}

// Separators become "-", so one comparison covers the grouping as well as the order. The
// ampersands stay in the texts, which makes the shortcut letters part of what is compared.
QStringList BrowseQueryTest::menuTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

void BrowseQueryTest::operatorsIgnoreLetterCase_data()
{
    QTest::addColumn<int>("field");   // 0 First Name, 1 Last Name, 2 Gender
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("ids");
    using Op = BrowseCondition::Op;
    QTest::newRow("gender equals f") << 2 << int(Op::Equal) << "f" << QList<int>{1, 3, 5};
    QTest::newRow("gender not M") << 2 << int(Op::NotEqual) << "m" << QList<int>{1, 3, 5};
    QTest::newRow("last begins with c") << 1 << int(Op::BeginsWith) << "c" << QList<int>{3};
    QTest::newRow("first contains E") << 0 << int(Op::Contains) << "E" << QList<int>{3, 5};
    // Clark is greater than "c" because it goes on after the same first letter, so id 3 belongs to
    // the result along with Miller and Smith.
    QTest::newRow("last greater than c") << 1 << int(Op::Greater) << "c" << QList<int>{3, 4, 5};
    // Strictly less: Brown equals the value once case is ignored and stays out, which leaves
    // Adams.
    QTest::newRow("last less than brown") << 1 << int(Op::Less) << "BROWN" << QList<int>{1};
    QTest::newRow("first at least dan") << 0 << int(Op::GreaterEqual) << "dan" << QList<int>{4, 5};
    QTest::newRow("first at most bob") << 0 << int(Op::LessEqual) << "bob" << QList<int>{1, 2};
    // Nobody has this last name, so the list is empty. Were the quotes read as part of a
    // condition, '1'='1' would let all five people through.
    QTest::newRow("quote is a value") << 1 << int(Op::Equal) << "x' OR '1'='1" << QList<int>{};
}

void BrowseQueryTest::operatorsIgnoreLetterCase()
{
    QFETCH(int, field);
    QFETCH(int, op);
    QFETCH(QString, value);
    QFETCH(QList<int>, ids);
    f.open();
    QbeWindow *q = openQueryWindow();
    QVERIFY(q);
    // The operator is looked up by the number stored with the entry, so the order of the entries
    // in the box does not matter.
    q->operatorBox(field)->setCurrentIndex(q->operatorBox(field)->findData(op));
    QTest::keyClicks(q->valueEdit(field), value);
    q->accept();
    QCOMPARE(f.shownIds(), ids);
}

void BrowseQueryTest::genderQueryHoldsOnBothTabsUntilClear()
{
    f.open();
    QbeWindow *q = openQueryWindow();
    QVERIFY(q);
    QCOMPARE(q->windowModality(), Qt::WindowModal);
    // The first value is where the typing goes.
    QVERIFY(QTest::qWaitForWindowActive(q));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(q->valueEdit(0)));
    // Only the gender is filled in; the two empty values must not narrow the list, or ids 1, 3 and
    // 5 would not all be shown.
    QTest::keyClicks(q->valueEdit(2), "F");
    QTest::keyClick(q->valueEdit(2), Qt::Key_Return);   // the default button confirms
    QCOMPARE(f.shownIds(), (QList<int>{1, 3, 5}));
    f.selectTab(1);
    QCOMPARE(f.shownLastNames(), (QStringList{"Adams", "Clark", "Smith"}));
    f.selectTab(0);
    QCOMPARE(f.shownIds(), (QList<int>{1, 3, 5}));

    // Built without a parent, so the unique_ptr is the menu's owner and deletes it.
    std::unique_ptr<QMenu> menu(f.browse()->buildPopupMenu(nullptr));
    QVERIFY(f.browse()->isEnabled(BrowseManager::Command::Clear));
    f.browse()->action(BrowseManager::Command::Clear)->trigger();
    QCOMPARE(f.shownIds(), (QList<int>{1, 2, 3, 4, 5}));
    QVERIFY(!f.browse()->isEnabled(BrowseManager::Command::Clear));

    // A cancelled query window changes nothing.
    q = openQueryWindow();
    QTest::keyClicks(q->valueEdit(0), "Ann");
    q->reject();
    QCOMPARE(f.model()->rowCount(), 5);
}

// The query leaves Brown and Miller, and the locator text narrows those further. "r" is also in
// Clark, so Clark's absence shows that the query still holds while the locator works; "ro" then
// leaves Brown alone.
void BrowseQueryTest::queryAndFilterLocatorTogether()
{
    f.open();
    QbeWindow *q = openQueryWindow();
    QTest::keyClicks(q->valueEdit(2), "m");
    q->accept();
    f.selectTab(1);
    // A rebuild that takes longer than the browse waits for (a loaded
    // machine, a sanitizer build) shows its page a little later.
    f.type("r");
    QTRY_COMPARE(f.shownLastNames(), (QStringList{"Brown", "Miller"}));
    f.type("o");
    QTRY_COMPARE(f.shownLastNames(), QStringList{"Brown"});
}

void BrowseQueryTest::savedQueriesSurviveARestart()
{
    f.open();
    std::unique_ptr<QMenu> before(f.browse()->buildPopupMenu(nullptr));
    QCOMPARE(menuTexts(before.get()), (QStringList{"&Insert", "&Change", "&Delete", "&Print", "-", "&Query", "-", "&Toolbox"}));

    QbeWindow *q = openQueryWindow();
    QTest::keyClicks(q->valueEdit(2), "f");
    q->savedBox()->setCurrentText("Women");
    // Saving stores the query under the typed name without applying it: after the reject all five
    // rows are still listed.
    q->findChild<QPushButton *>("save")->click();
    q->reject();
    QCOMPARE(f.model()->rowCount(), 5);

    // The program ends and starts again.
    f.closeWindow();
    // Stopping and starting the settings manager means that the menu built next depends on what
    // was written to the INI file, not on values kept in memory.
    IniManager::stop();
    IniManager::start(QStringLiteral("quillmere.INI"));
    f.open();
    std::unique_ptr<QMenu> menu(f.browse()->buildPopupMenu(nullptr));
    // One saved query is enough to add both the submenu and "C&lear", even though no query is in
    // force yet. The first menu, built before anything was saved, had neither.
    QCOMPARE(menuTexts(menu.get()), (QStringList{"&Insert", "&Change", "&Delete", "&Print", "-", "Sa&ved Queries",
                                                 "C&lear", "-", "&Query", "-", "&Toolbox"}));
    QMenu *saved = menu->findChild<QMenu *>("savedQueries");
    QVERIFY(saved);
    QCOMPARE(menuTexts(saved), QStringList{"Women"});
    saved->actions().first()->trigger();
    QCOMPARE(f.shownIds(), (QList<int>{1, 3, 5}));

    // After the last saved query is deleted the submenu says so.
    f.browse()->action(BrowseManager::Command::Clear)->trigger();
    q = openQueryWindow();
    q->savedBox()->setCurrentText("Women");
    q->findChild<QPushButton *>("delete")->click();
    q->reject();
    std::unique_ptr<QMenu> after(f.browse()->buildPopupMenu(nullptr));
    saved = after->findChild<QMenu *>("savedQueries");
    QVERIFY(saved);
    // The submenu stays after its last query is gone and holds one disabled entry, so there is
    // nothing in it to trigger.
    QCOMPARE(menuTexts(saved), QStringList{"Empty"});
    QVERIFY(!saved->actions().first()->isEnabled());
}

// Entries are numbered from 1: Query1Terms gives the number of terms, and each term has its own
// field, operator and value. The first term names a field that the browse does not offer. It is
// reported once and dropped, and the second term still applies, leaving the two men, 2 and 4.
void BrowseQueryTest::unsupportedSavedColumnIsDropped()
{
    IniManager *ini = IniManager::instance();
    ini->setValue("Browsepeople", "Queries", "1");
    ini->setValue("Browsepeople", "Query1", "Old");
    ini->setValue("Browsepeople", "Query1Terms", "2");
    ini->setValue("Browsepeople", "Query1Field1", "Nickname");
    ini->setValue("Browsepeople", "Query1Op1", "EQ");
    ini->setValue("Browsepeople", "Query1Value1", "Bobby");
    ini->setValue("Browsepeople", "Query1Field2", "Gender");
    ini->setValue("Browsepeople", "Query1Op2", "EQ");
    ini->setValue("Browsepeople", "Query1Value2", "M");
    f.open();
    f.browse()->applySavedQuery("Old");
    QCOMPARE(f.messages().titles(), QStringList{"Unsupported QBE Column"});
    QCOMPARE(f.messages().last().text,
             QStringLiteral("The saved QBE column, Nickname is not supported. It will be dropped from the query."));
    QCOMPARE(f.shownIds(), (QList<int>{2, 4}));
}

// Both counts are far larger than the entries that follow them: Queries claims 2147483647 but two
// are present, and Query2 claims 2000000000 terms but has none. The menu must still be built, list
// "Men" and leave out "Huge".
void BrowseQueryTest::hostileCountsInTheSettingsFileLeaveThePopupMenuUsable()
{
    IniManager *ini = IniManager::instance();
    ini->setValue("Browsepeople", "Queries", "2147483647");
    ini->setValue("Browsepeople", "Query1", "Men");
    ini->setValue("Browsepeople", "Query1Terms", "1");
    ini->setValue("Browsepeople", "Query1Field1", "Gender");
    ini->setValue("Browsepeople", "Query1Op1", "EQ");
    ini->setValue("Browsepeople", "Query1Value1", "M");
    ini->setValue("Browsepeople", "Query2", "Huge");
    ini->setValue("Browsepeople", "Query2Terms", "2000000000");
    f.open();
    // The menu is built twice because the message must come once, not with every menu: the titles
    // checked after the loop hold a single "Settings".
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<QMenu> menu(f.browse()->buildPopupMenu(nullptr));
        QMenu *saved = menu->findChild<QMenu *>("savedQueries");
        QVERIFY(saved);
        QCOMPARE(menuTexts(saved), QStringList{"Men"});
    }
    QCOMPARE(f.messages().titles(), QStringList{"Settings"});
    f.browse()->applySavedQuery("Men");
    QCOMPARE(f.shownIds(), (QList<int>{2, 4}));
}

void BrowseQueryTest::picturesOfTheQueryFields()
{
    // A picture may come without its "@" and in lower case; both forms end up as "@S" and the
    // number.
    QCOMPARE(normalizedQbePicture("s50"), QStringLiteral("@S50"));
    QCOMPARE(normalizedQbePicture("@s1"), QStringLiteral("@S1"));
    f.open();
    const auto &fields = f.window()->qbe()->fields();
    // QCOMPARE needs the same type on both sides, hence the cast of the 3.
    QCOMPARE(fields.size(), std::size_t(3));
    QCOMPARE(fields[0].title, QStringLiteral("First Name"));
    QCOMPARE(fields[1].title, QStringLiteral("Last Name"));
    QCOMPARE(fields[2].title, QStringLiteral("Gender"));
    // The column is put in upper case before it is compared, which is one half of ignoring letter
    // case.
    QCOMPARE(fields[1].matchedAgainst, QStringLiteral("UPPER(PEO:LastName)"));
    QbeWindow *q = openQueryWindow();
    QCOMPARE(q->valueEdit(0)->maxLength(), 50);
    QCOMPARE(q->valueEdit(1)->maxLength(), 50);
    QCOMPARE(q->valueEdit(2)->maxLength(), 1);
    q->reject();
}

// Supplies main() and runs the private slots in the order of their declaration. The moc file is
// included because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(BrowseQueryTest)
#include "tst_browse_query.moc"
