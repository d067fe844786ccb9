// The parts of a browse on their own: the pager over rows in memory, the
// step and filter locators, and edit in place on a real list offscreen.

#include "memory_source.h"

#include "framework/ui/browse/browse_model.h"
#include "framework/ui/browse/browse_pager.h"
#include "framework/ui/browse/edit_in_place.h"
#include "framework/ui/browse/filter_locator.h"
#include "framework/ui/browse/step_locator.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

using namespace qm;
using namespace qm::test;

namespace {

// Columns 1 and 2 both show field 1, with pictures of different lengths, so a test can tell a
// column's number from its field's and one column's width from the other's. The Id column is the
// one that can't be edited.
std::vector<BrowseColumn> columns()
{
    return {{0, QStringLiteral("Id"), QStringLiteral("@S10"), 40, false},
            {1, QStringLiteral("Name"), QStringLiteral("@S5"), 40, true},
            {1, QStringLiteral("Again"), QStringLiteral("@S2"), 40, true}};
}

// A pager with its own model over `source`, `page` rows high.
struct Pager {
    // The pager is built on the model, so the model has to stay declared before it. The page
    // height is given as a function, and each report of a move is counted in moves.
    Pager(MemorySource &source, int page) : model(columns()), pager(source, model)
    {
        pager.setPageSize([page] { return page; });
        pager.onMoved([this] { ++moves; });
    }
    QList<int> ids() const
    {
        QList<int> out;
        for (const BrowseRow &row : model.rows())
            out << row.values[0].toInt();
        return out;
    }
    BrowseModel model;
    BrowsePager pager;
    int moves = 0;
};

// Runs moves written as words: first last up down pageUp pageDown key=N refresh.
void run(BrowsePager &pager, const QString &moves)
{
    // The words run from left to right on the same pager, so "key=5 up" first locates 5 and then
    // steps up from it. QFAIL leaves just this helper; the calling test goes on to its own checks.
    for (const QString &move : moves.split(u' ', Qt::SkipEmptyParts)) {
        if (move == u"first")
            pager.first();
        else if (move == u"last")
            pager.last();
        else if (move == u"up")
            pager.up();
        else if (move == u"down")
            pager.down();
        else if (move == u"pageUp")
            pager.pageUp();
        else if (move == u"pageDown")
            pager.pageDown();
        else if (move == u"refresh")
            pager.refresh();
        else if (move.startsWith(u"key="))
            pager.locate(move.mid(4).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown move ") + move));
    }
}

// The list a step locator works on: keys in order and a highlighted one.
class KeyList : public StepLocator::Target {
public:
    KeyList(QStringList keys, int current, bool numeric) : keys(std::move(keys)), current(current), numeric(numeric) {}
    bool hasRows() const override { return !keys.isEmpty(); }
    // On the last key the step stays where it is. An empty list keeps -1, since its size less one
    // is -1 too.
    void stepDown() override { current = std::min<int>(current + 1, int(keys.size()) - 1); }
    QString currentKeyText() const override { return current < 0 ? QString() : keys[current]; }
    void locate(const QVariant &value) override
    {
        // Kept so that a test can tell a locate from a mere step: the value stays invalid as long
        // as this method has not been called.
        located = value;
        // The last key is the answer when all keys are less than the value. Otherwise the loop
        // takes the first one that is not less: in 1, 2, 3, 40 the value 4 lands on 40.
        current = int(keys.size()) - 1;
        for (int i = 0; i < keys.size(); ++i) {
            const bool notLess = numeric ? keys[i].toInt() >= value.toInt()
                                         : keys[i].compare(value.toString(), Qt::CaseInsensitive) >= 0;
            if (notLess) {
                current = i;
                break;
            }
        }
    }
    QStringList keys;
    int current;
    bool numeric;
    QVariant located;
};

} // namespace

class BrowsePartsTest : public QObject {
    Q_OBJECT
private slots:
    void pagerMoves_data();
    void pagerMoves();
    void pagerReadsOnlyWhatTheListShows();
    void pagerOnAnEmptySource();
    void pagerAroundARemovedRow();
    void pagerPositionBar_data();
    void pagerPositionBar();

    void stepLocator_data();
    void stepLocator();
    void filterLocator_data();
    void filterLocator();

    void editableColumns();
    void editOpensOnlyEditableColumnsToTheirWidth();
    void editChangeCountsAfterCommit();
    void editKeys_data();
    void editKeys();
};

void BrowsePartsTest::pagerMoves_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<QList<int>>("page");
    QTest::addColumn<int>("highlight");

    using L = QList<int>;
    QTest::newRow("first") << 10 << "first" << L{1, 2, 3, 4} << 0;
    QTest::newRow("down inside the page") << 10 << "first down down" << L{1, 2, 3, 4} << 2;
    // Three steps bring the highlight to the bottom of the four-row page; the fourth moves the
    // page by one row and leaves the highlight at the bottom.
    QTest::newRow("down below the page scrolls a row") << 10 << "first down down down down" << L{2, 3, 4, 5} << 3;
    QTest::newRow("up on the first row stays") << 10 << "first up" << L{1, 2, 3, 4} << 0;
    QTest::newRow("up above the page scrolls a row") << 10 << "key=5 up" << L{4, 5, 6, 7} << 0;
    QTest::newRow("last") << 10 << "last" << L{7, 8, 9, 10} << 3;
    QTest::newRow("down on the last row stays") << 10 << "last down" << L{7, 8, 9, 10} << 3;
    QTest::newRow("page down keeps the highlight's place") << 10 << "first down pageDown" << L{5, 6, 7, 8} << 1;
    // The second page down finds just 9 and 10 below 5 to 8, so the page is filled up from before
    // to 7 to 10. The highlight keeps its place, as rows were still found.
    QTest::newRow("page down ends on a full last page") << 10 << "first pageDown pageDown" << L{7, 8, 9, 10} << 0;
    // Here no row is left below the page, so the highlight itself goes from place 1 to the last
    // place.
    QTest::newRow("page down on the last page goes to its end") << 10 << "last up up pageDown" << L{7, 8, 9, 10} << 3;
    QTest::newRow("page up") << 10 << "last pageUp" << L{3, 4, 5, 6} << 3;
    QTest::newRow("page up on the first page goes to its top") << 10 << "first down pageUp" << L{1, 2, 3, 4} << 0;
    QTest::newRow("locate a key") << 10 << "key=6" << L{6, 7, 8, 9} << 0;
    // From key 9 on there are just two rows, so 7 and 8 are put above them and the highlight lands
    // on place 2, still on row 9.
    QTest::newRow("locate near the end fills the page from before") << 10 << "key=9" << L{7, 8, 9, 10} << 2;
    QTest::newRow("locate beyond every key: the last row") << 10 << "key=99" << L{7, 8, 9, 10} << 3;
    QTest::newRow("fewer rows than the page") << 3 << "first down down down" << L{1, 2, 3} << 2;
    // Locating 5 shows 5 to 8, and the step down puts the highlight on 6 at place 1. The refresh
    // must bring back both the page and that place.
    QTest::newRow("refresh keeps the highlighted row in its place") << 10 << "key=5 down refresh" << L{5, 6, 7, 8} << 1;
}

void BrowsePartsTest::pagerMoves()
{
    QFETCH(int, rows);
    QFETCH(QString, moves);
    QFETCH(QList<int>, page);
    QFETCH(int, highlight);
    MemorySource source(rows);
    Pager p(source, 4);
    run(p.pager, moves);
    QCOMPARE(p.ids(), page);
    QCOMPARE(p.pager.currentRow(), highlight);
    // Checked before the row is read through current(), which gives nothing when no row is
    // highlighted.
    QVERIFY(p.pager.current());
    // Ties the pager's current row to the page seen in the model, so the two can't drift apart
    // unnoticed.
    QCOMPARE(p.pager.current()->values[0].toInt(), page[highlight]);
    // True just for the case of three rows, which leaves a page of four unfilled.
    QCOMPARE(p.pager.showsWholeList(), rows < 4);
}

void BrowsePartsTest::pagerReadsOnlyWhatTheListShows()
{
    // A thousand rows, so that reading far more than one page would show clearly in the count.
    MemorySource source(1000);
    Pager p(source, 4);
    p.pager.first();
    QCOMPARE(source.rowsRead(), 4);
    // The highlight goes from 0 to 2 and back to 1, all within the four rows already held.
    p.pager.down();
    p.pager.down();
    p.pager.up();
    QCOMPARE(source.rowsRead(), 4); // inside the page: nothing read
    // Two steps take the highlight from 1 to 3, the bottom; the third needs the row below, the
    // fifth one read.
    p.pager.down();
    p.pager.down();
    p.pager.down();
    QCOMPARE(source.rowsRead(), 5); // one row below the page
    p.pager.pageDown();
    // The page stood at 2 to 5, and the next four rows, 6 to 9, add four to the count.
    QCOMPARE(source.rowsRead(), 9);
    p.pager.last();
    QCOMPARE(source.rowsRead(), 13);
    // One call to first(), six single steps, one page down and one last() make nine, including the
    // steps that read nothing.
    QCOMPARE(p.moves, 9); // every move told its highlight
}

void BrowsePartsTest::pagerOnAnEmptySource()
{
    MemorySource source(0);
    Pager p(source, 4);
    // Each move must cope with having no row to start from; the highlight stays at -1 and no row
    // becomes current.
    run(p.pager, QStringLiteral("first last up down pageUp pageDown key=3 refresh"));
    QCOMPARE(p.model.rowCount(), 0);
    QCOMPARE(p.pager.currentRow(), -1);
    QVERIFY(!p.pager.current());
    // An empty source has no key for a fraction and hands back an invalid value, which must not
    // bring up a highlight either.
    p.pager.locateFraction(0.5);
    QCOMPARE(p.pager.currentRow(), -1);
}

void BrowsePartsTest::pagerAroundARemovedRow()
{
    MemorySource source(10);
    Pager p(source, 4);
    run(p.pager, QStringLiteral("key=3 down"));
    // A copy, because the row leaves both the source and the model before rebuildAround() needs
    // its values to find its neighbours.
    const BrowseRow removed = *p.pager.current();
    QCOMPARE(removed.values[0].toInt(), 4);
    source.remove(removed);
    p.model.removeRowAt(p.pager.currentRow());
    // The page was 3, 4, 5, 6 with 4 at place 1. The rebuilt page closes the gap and takes in 7 at
    // the end, and the highlight at place 1 is now on 5.
    p.pager.rebuildAround(removed, 1, false);
    QCOMPARE(p.ids(), (QList<int>{3, 5, 6, 7}));
    QCOMPARE(p.pager.currentRow(), 1);
}

void BrowsePartsTest::pagerPositionBar_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("firstShown");
    QTest::addColumn<int>("highlighted");
    QTest::addColumn<int>("position");
    QTest::newRow("top") << 0.0 << 1 << 1 << 0;
    // With 101 rows the steps between them are exact hundredths: 0.5 is index 50, which is row 51,
    // and its position comes back as 500 in a thousand.
    QTest::newRow("middle") << 0.5 << 51 << 51 << 500;
    // The bottom highlights row 101, but the page is filled from before it, so the first row shown
    // is 98.
    QTest::newRow("bottom") << 1.0 << 98 << 101 << 1000;
    // A fraction above 1 must end up exactly where 1 does.
    QTest::newRow("beyond the bottom") << 2.0 << 98 << 101 << 1000;
}

void BrowsePartsTest::pagerPositionBar()
{
    QFETCH(double, fraction);
    QFETCH(int, firstShown);
    QFETCH(int, highlighted);
    QFETCH(int, position);
    MemorySource source(101);
    Pager p(source, 4);
    p.pager.locateFraction(fraction);
    QCOMPARE(p.ids().front(), firstShown);
    QCOMPARE(p.pager.current()->values[0].toInt(), highlighted);
    // The table gives positions in thousandths, scaled here to the pager's own range so that the
    // test does not depend on its size.
    QCOMPARE(p.pager.positionOf(*p.pager.current()), position * BrowsePager::PositionRange / 1000);
}

void BrowsePartsTest::stepLocator_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QVariant>("located"); // invalid: the locator only stepped
    QTest::addColumn<int>("end");

    const QStringList names{QStringLiteral("adams"), QStringLiteral("Baker"), QStringLiteral("bates"),
                            QStringLiteral("Cole")};
    const QStringList ids{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("40")};
    // From adams the next row is Baker, which starts with the letter, so one step is enough and
    // nothing is located.
    QTest::newRow("the next row starts with it, typed in lower case")
        << names << false << 0 << "b" << true << QVariant() << 1;
    QTest::newRow("the next row starts with it, in the other case")
        << names << false << 1 << "B" << true << QVariant() << 2;
    QTest::newRow("the next row starts with it, key in lower case")
        << names << false << 0 << "B" << true << QVariant() << 1;
    // The next row is Baker, not a C, so the upper-cased letter is located and the first key not
    // less than it is Cole.
    QTest::newRow("the next row does not: locate the letter")
        << names << false << 0 << "c" << true << QVariant(QStringLiteral("C")) << 3;
    // Cole is the last row and a step can't leave it; locating A goes back to adams.
    QTest::newRow("the letter is behind: locate it")
        << names << false << 3 << "a" << true << QVariant(QStringLiteral("A")) << 0;
    // The numeric key is located as a number: 1, 2 and 3 are less than 4, so the highlight lands
    // on 40.
    QTest::newRow("a digit on a numeric key") << ids << true << 0 << "4" << true << QVariant(4) << 3;
    // No key is less than 0, so the list goes back to its first row.
    QTest::newRow("a letter on a numeric key is 0") << ids << true << 2 << "x" << true << QVariant(0) << 0;
    QTest::newRow("an empty list only locates")
        << QStringList() << false << -1 << "z" << true << QVariant(QStringLiteral("Z")) << -1;
    QTest::newRow("a space is not taken") << names << false << 0 << " " << false << QVariant() << 0;
    QTest::newRow("a control character is not taken") << names << false << 0 << "\t" << false << QVariant() << 0;
}

void BrowsePartsTest::stepLocator()
{
    QFETCH(QStringList, keys);
    QFETCH(bool, numeric);
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    QFETCH(QVariant, located);
    QFETCH(int, end);
    KeyList list(keys, start, numeric);
    StepLocator locator(numeric);
    QCOMPARE(locator.take(typed.front(), list), taken);
    QCOMPARE(list.located, located);
    // The locator's own value must match what it handed to the list, and stay invalid when it
    // merely stepped or refused the key.
    QCOMPARE(locator.value(), located);
    QCOMPARE(list.current, end);
}

void BrowsePartsTest::filterLocator_data()
{
    // Keys as typed: a character, "<BS>" for Backspace, "^c" for Ctrl+c,
    // "@c" for Alt+c.
    QTest::addColumn<QStringList>("keys");
    // One entry for each key: whether take() reported a change of the text.
    QTest::addColumn<QList<bool>>("changed");
    QTest::addColumn<QString>("text");
    using L = QList<bool>;
    QTest::newRow("typed text is upper-cased") << QStringList{"s", "m", "I"} << L{true, true, true} << "SMI";
    QTest::newRow("a space is kept") << QStringList{"a", " ", "b"} << L{true, true, true} << "A B";
    QTest::newRow("backspace removes the last character")
        << QStringList{"a", "b", "<BS>"} << L{true, true, true} << "A";
    // Backspace with no text must report no change, and the letter after it is still taken as the
    // first one.
    QTest::newRow("backspace on nothing changes nothing") << QStringList{"<BS>", "a"} << L{false, true} << "A";
    QTest::newRow("keys with Ctrl or Alt are not text") << QStringList{"a", "^b", "@c"} << L{true, false, false} << "A";
    QTest::newRow("a tab is not text") << QStringList{"a", "\t"} << L{true, false} << "A";
}

void BrowsePartsTest::filterLocator()
{
    QFETCH(QStringList, keys);
    QFETCH(QList<bool>, changed);
    QFETCH(QString, text);
    FilterLocator locator;
    QList<bool> seen;
    for (const QString &k : keys) {
        if (k == u"<BS>") {
            seen << locator.take(QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")));
            continue;
        }
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        QString typed = k;
        // The length check keeps a lone ^ or @ an ordinary character; the mark counts just when
        // another character follows it.
        if (k.size() == 2 && (k[0] == u'^' || k[0] == u'@')) {
            mods = k[0] == u'^' ? Qt::ControlModifier : Qt::AltModifier;
            typed = k.mid(1);
        }
        // The key code is Key_A whatever was typed, so the expected text can come only from the
        // text the event carries.
        seen << locator.take(QKeyEvent(QEvent::KeyPress, Qt::Key_A, mods, typed));
    }
    QCOMPARE(seen, changed);
    QCOMPARE(locator.text(), text);
    // The locator counts as active exactly while it holds text, so reset() must leave it inactive.
    QCOMPARE(locator.isActive(), !text.isEmpty());
    locator.reset();
    QVERIFY(!locator.isActive());
}

namespace {

// A list of two rows with edit in place, shown offscreen.
struct EditList {
    // The editing object takes pointers to the view, the model and the delegate, so it is declared
    // last: it is built after them and destroyed before them. It is built before this body runs,
    // when the view has no model yet.
    EditList() : model(columns())
    {
        model.setRows(
            {{1, {QVariant(1), QVariant(QStringLiteral("Ann"))}}, {2, {QVariant(2), QVariant(QStringLiteral("Bob"))}}});
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(400, 200);
        view.show();
    }
    QTableView view;
    BrowseModel model;
    BrowseDelegate delegate{2};
    EditInPlace edit{&view, &model, &delegate};
};

} // namespace

void BrowsePartsTest::editableColumns()
{
    EditList list;
    QCOMPARE(list.edit.firstEditableColumn(), 1);
    QCOMPARE(list.edit.lastEditableColumn(), 2);
    // The second argument is the direction. From column 1 the next editable one is 2; beyond
    // either end the answer is -1, with no wrapping round.
    QCOMPARE(list.edit.nextEditableColumn(1, 1), 2);
    QCOMPARE(list.edit.nextEditableColumn(2, 1), -1);
    QCOMPARE(list.edit.nextEditableColumn(2, -1), 1);
    QCOMPARE(list.edit.nextEditableColumn(1, -1), -1);
}

void BrowsePartsTest::editOpensOnlyEditableColumnsToTheirWidth()
{
    EditList list;
    // Asked for column 0, the edit opens on column 1, the first one that can be edited. Rows count
    // from 0, so row 1 is Bob.
    list.edit.begin(1, 0, false); // the Id has no editor
    QVERIFY(list.edit.isEditing());
    QCOMPARE(list.edit.row(), 1);
    QCOMPARE(list.edit.column(), 1);
    QVERIFY(list.edit.editor());
    QCOMPARE(list.edit.editor()->text(), QStringLiteral("Bob"));
    // The limit comes from the column's picture: 5 characters for @S5 here, 2 for @S2 after the
    // move to column 2, though both edit the same field.
    QCOMPARE(list.edit.editor()->maxLength(), 5);
    list.edit.editColumn(2);
    QCOMPARE(list.edit.editor()->maxLength(), 2);
    list.edit.end();
    QVERIFY(!list.edit.isEditing());
    QVERIFY(!list.edit.editor());
    // The list has two rows, so row 5 must leave the edit closed.
    list.edit.begin(5, 1, false); // no such row
    QVERIFY(!list.edit.isEditing());
}

void BrowsePartsTest::editChangeCountsAfterCommit()
{
    EditList list;
    list.edit.begin(0, 1, false);
    list.edit.editor()->setText(QStringLiteral("Anna"));
    // Text in the editor alone does not count; changed() goes by the row, which commit() writes.
    QVERIFY(!list.edit.changed());
    list.edit.commit();
    QVERIFY(list.edit.changed());
    QCOMPARE(list.model.row(0).values[1].toString(), QStringLiteral("Anna"));
    // original() keeps the values from when the edit began, by field number, and a commit leaves
    // them alone.
    QCOMPARE(list.edit.original()[1].toString(), QStringLiteral("Ann"));
    // Putting the old text back makes the row equal to the original again, so changed() is about
    // the difference in values and not about whether a commit took place.
    list.edit.editor()->setText(QStringLiteral("Ann"));
    list.edit.commit();
    QVERIFY(!list.edit.changed());
}

void BrowsePartsTest::editKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("meaning");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << int(EditInPlace::Key::NextColumn);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, so a test for Key_Tab with Shift
    // would miss it.
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << int(EditInPlace::Key::PriorColumn);
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << int(EditInPlace::Key::Enter);
    // The Enter key of the number pad has its own code and carries the keypad modifier, yet must
    // mean the same as Return.
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(EditInPlace::Key::Enter);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << int(EditInPlace::Key::Escape);
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << int(EditInPlace::Key::Down);
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << int(EditInPlace::Key::Up);
}

// Each key that moves or completes the row is handed on once, after the
// typed text went into the row.
void BrowsePartsTest::editKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, meaning);
    EditList list;
    // Set up before the edit begins, so that a key signal sent too early would break the count of
    // one as well.
    QSignalSpy keys(&list.edit, &EditInPlace::key);
    list.edit.begin(0, 1, false);
    list.edit.editor()->setText(QStringLiteral("Zoe"));
    QTest::keyClick(list.edit.editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(keys.count(), 1);
    QCOMPARE(int(keys.first().first().value<EditInPlace::Key>()), meaning);
    // This holds for Escape too: the typed text is already in the row when the key is handed on,
    // so putting the old values back is up to the receiver.
    QCOMPARE(list.model.row(0).values[1].toString(), QStringLiteral("Zoe"));
    QVERIFY(list.edit.isEditing()); // what follows is the browse's to decide
}

// The test class is declared in a .cpp file, so the moc output has to be included here, after the
// class, for its slots to be found and linked.
QTEST_MAIN(BrowsePartsTest)
#include "tst_browse_parts.moc"
