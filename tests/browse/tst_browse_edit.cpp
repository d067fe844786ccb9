// Edit in place on a real people file: insert below the highlighted row with
// the reserved identifier, the key table, "Save Record", failures that keep
// the row in edit mode, change by double click, delete with its question.

#include "browse_fixture.h"

#include <QLineEdit>
#include <QTableView>

#include <sqlite3.h>

using namespace qm;
using namespace qm::test;

// Drives the browse through keys, mouse and direct calls, then compares what the list shows, what
// the file holds and which messages came up. The file is checked separately because an insert
// stores a row before anything is typed, and an edit can be visible in the list without being
// saved.
class BrowseEditTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function and each of its data rows, so every
    // case starts with an empty people file.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void insertOnEmptyListWithoutTypingLeavesFileEmpty_data();
    void insertOnEmptyListWithoutTypingLeavesFileEmpty();
    void enterSavesWithoutAsking();
    void insertGoesBelowTheHighlightedRow();
    void tabPastGenderAsks_data();
    void tabPastGenderAsks();
    void shiftTabGoesBack();
    void downSavesAndContinuesInTheSameColumn();
    void downAfterAnInsertStartsAnotherRow();
    void unchangedRowIsNeverSavedOrAsked();
    void idIsNeverEditable();
    void editorsAreLimitedToThePictures();
    void failedChangeStaysInEditMode();
    void changeByAnotherStationKeepsEditingWithTheirValues();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void closingWhileInsertingGivesTheReservationBack();

private:
    bool editing() const { return f.browse()->editInPlace()->isEditing(); }
    int editColumn() const { return f.browse()->editInPlace()->column(); }
    BrowseFixture f;
};

void BrowseEditTest::insertOnEmptyListWithoutTypingLeavesFileEmpty_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Down") << int(Qt::Key_Down);
    // The data holds a single Tab; the test itself presses it three times.
    QTest::newRow("Tab Tab Tab") << int(Qt::Key_Tab);
}

void BrowseEditTest::insertOnEmptyListWithoutTypingLeavesFileEmpty()
{
    QFETCH(int, key);
    f.open();
    QCOMPARE(f.model()->rowCount(), 0);
    f.key(Qt::Key_Insert);
    QVERIFY(editing());
    QCOMPARE(f.model()->rowCount(), 1);
    QCOMPARE(f.currentId(), 1);
    QCOMPARE(editColumn(), 1);   // First Name
    // The new row is stored as soon as the insert starts, which reserves identifier 1. Leaving the
    // row untouched has to remove it again, hence the count of 0 further down.
    QCOMPARE(f.rowCount(), 1);   // the reserved row
    // One Tab for each editable column, 1 to 3; the third one leaves the row, as the other keys do
    // with a single press.
    const int presses = key == Qt::Key_Tab ? 3 : 1;
    for (int i = 0; i < presses; ++i)
        f.key(key);
    QVERIFY(!editing());
    QCOMPARE(f.model()->rowCount(), 0);
    QCOMPARE(f.rowCount(), 0);
    // Nothing was typed, so there is nothing to ask about.
    QCOMPARE(f.messages().titles(), QStringList{});
    // The identifier is given out again.
    f.key(Qt::Key_Insert);
    QCOMPARE(f.currentId(), 1);
    f.key(Qt::Key_Escape);
}

void BrowseEditTest::enterSavesWithoutAsking()
{
    f.open();
    f.key(Qt::Key_Insert);
    f.typeInEditor("Ada");
    f.key(Qt::Key_Return);
    QVERIFY(!editing());
    // Enter is an explicit save, unlike tabbing out of the last column, which asks first.
    QCOMPARE(f.messages().titles(), QStringList{});
    QCOMPARE(f.rowCount(), 1);
    const auto saved = f.recordWithId(1);
    QVERIFY(saved);
    QCOMPARE(saved->firstName, QStringLiteral("Ada"));
    QCOMPARE(f.shownIds(), QList<int>{1});
    QCOMPARE(f.currentId(), 1);
}

void BrowseEditTest::insertGoesBelowTheHighlightedRow()
{
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    f.add(3, "Cid", "Clark", "M");
    f.open();
    f.key(Qt::Key_Down);   // on 2
    f.key(Qt::Key_Insert);
    // The new row gets the next identifier, 4, but is shown directly under row 2. This place holds
    // only during the edit: after the save the list is read again in identifier order and 4 comes
    // last.
    QCOMPARE(f.shownIds(), (QList<int>{1, 2, 4, 3}));
    QCOMPARE(f.currentId(), 4);
    f.typeInEditor("Dan");
    f.key(Qt::Key_Tab);
    f.typeInEditor("Aaron");
    f.key(Qt::Key_Return);
    // Rebuilt from the file, the saved row highlighted.
    QCOMPARE(f.shownIds(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(f.currentId(), 4);
    // In last-name order it goes to its place.
    f.selectTab(1);
    QCOMPARE(f.shownLastNames(), (QStringList{"Aaron", "Adams", "Brown", "Clark"}));
}

// An empty "stored" means that the file keeps the original "Ann".
void BrowseEditTest::tabPastGenderAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stillEditing");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Yes saves") << int(Answer::Yes) << false << "Eve";
    QTest::newRow("No discards") << int(Answer::No) << false << "";
    QTest::newRow("Cancel keeps editing") << int(Answer::Cancel) << true << "";
}

// Walks the columns 1, 2, 3 and then tabs out of the row, which raises the question. Each answer
// is checked in the edit state, in the file and in the list, since any of the three could go wrong
// alone.
void BrowseEditTest::tabPastGenderAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, stillEditing);
    QFETCH(QString, stored);
    f.add(1, "Ann", "Adams", "F");
    f.open();
    f.key(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(editing());
    QCOMPARE(editColumn(), 1);
    f.browse()->editInPlace()->editor()->clear();
    f.typeInEditor("Eve");
    f.key(Qt::Key_Tab);
    QCOMPARE(editColumn(), 2);
    f.key(Qt::Key_Tab);
    QCOMPARE(editColumn(), 3);
    // The answer must be queued before the Tab, because the question is put and answered while
    // that key is being handled.
    f.messages().answerNext(Answer(answer));
    f.key(Qt::Key_Tab);
    QCOMPARE(f.messages().titles(), QStringList{"Save Record"});
    QCOMPARE(f.messages().last().text, QStringLiteral("Do you want to save the changes to this record?"));
    QCOMPARE(editing(), stillEditing);
    // Cancel keeps the typed "Eve" in the editor while the file still has "Ann"; Escape then gives
    // the edit up, so the checks below expect "Ann" again.
    if (stillEditing) {
        QCOMPARE(editColumn(), 1);   // back at the first editable column
        QCOMPARE(f.browse()->editInPlace()->editor()->text(), QStringLiteral("Eve"));
        QCOMPARE(f.recordWithId(1)->firstName, QStringLiteral("Ann"));
        f.key(Qt::Key_Escape);
        QVERIFY(!editing());
    }
    QCOMPARE(f.recordWithId(1)->firstName, stored.isEmpty() ? QStringLiteral("Ann") : stored);
    QCOMPARE(f.model()->row(0).values[1].toString(), stored.isEmpty() ? QStringLiteral("Ann") : stored);
}

void BrowseEditTest::shiftTabGoesBack()
{
    f.add(1, "Ann", "Adams", "F");
    f.open();
    f.browse()->changeRecord(3);
    QCOMPARE(editColumn(), 3);
    // Shift+Tab can reach a widget as Key_Tab with Shift or as Key_Backtab, so both forms are
    // sent.
    f.key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(editColumn(), 2);
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(editColumn(), 1);
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);   // Id has no editor
    QCOMPARE(editColumn(), 1);
    f.key(Qt::Key_Escape);
}

void BrowseEditTest::downSavesAndContinuesInTheSameColumn()
{
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    f.add(3, "Cid", "Clark", "M");
    f.open();
    // Starts in column 2 rather than the default 1, so that the check after Down can tell "same
    // column" from "first column".
    f.browse()->changeRecord(2);   // Last Name of row 1
    f.browse()->editInPlace()->editor()->clear();
    f.typeInEditor("Ames");
    f.key(Qt::Key_Down);
    QCOMPARE(f.messages().titles(), QStringList{});
    // Row 1 is already in the file although the edit goes on, now in row 2.
    QCOMPARE(f.recordWithId(1)->lastName, QStringLiteral("Ames"));
    QVERIFY(editing());
    QCOMPARE(f.currentId(), 2);
    QCOMPARE(editColumn(), 2);
    f.key(Qt::Key_Up);   // unchanged: nothing saved, editing row 1 again
    QCOMPARE(f.currentId(), 1);
    QCOMPARE(editColumn(), 2);
    f.key(Qt::Key_Escape);
    // The list is in identifier order here, so the new last name does not move the row.
    QCOMPARE(f.shownLastNames(), (QStringList{"Ames", "Brown", "Clark"}));
}

// Down on a new last row saves it and begins the next insert with its own reservation, identifier
// 2. Escape gives up just that second row: the saved one stays and the file count is 1.
void BrowseEditTest::downAfterAnInsertStartsAnotherRow()
{
    f.open();
    f.key(Qt::Key_Insert);
    f.typeInEditor("Ann");
    f.key(Qt::Key_Down);
    QVERIFY(editing());
    QVERIFY(f.browse()->editInPlace()->isInsert());
    QCOMPARE(f.shownIds(), (QList<int>{1, 2}));
    QCOMPARE(f.currentId(), 2);
    QCOMPARE(editColumn(), 1);
    f.key(Qt::Key_Escape);
    QCOMPARE(f.shownIds(), QList<int>{1});
    QCOMPARE(f.rowCount(), 1);
}

void BrowseEditTest::unchangedRowIsNeverSavedOrAsked()
{
    f.add(1, "Ann", "Adams", "F");
    f.open();
    f.browse()->changeRecord();
    // End puts the cursor behind "Ann", so "x" makes "Annx" and Backspace restores "Ann". Typed
    // straight away, the letter would replace the whole text.
    f.key(Qt::Key_End);
    f.typeInEditor("x");
    f.key(Qt::Key_Backspace);   // back to what it was
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Tab);
    QVERIFY(!editing());
    // Keys were pressed, yet no question comes: what counts is whether the values differ from
    // those read, not whether the user typed.
    QCOMPARE(f.messages().titles(), QStringList{});
}

void BrowseEditTest::idIsNeverEditable()
{
    f.add(7, "Ann", "Adams", "F");
    f.open();
    // The identifier is closed on both ways in: the flag keeps a view from offering an editor, and
    // setData refuses the 99 when called directly.
    QVERIFY(!(f.model()->flags(f.model()->index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!f.model()->setData(f.model()->index(0, 0), 99));
    // A double click on the Id starts in the first editable column.
    const QRect idCell = f.list()->visualRect(f.model()->index(0, 0));
    // An item view takes its mouse events on the viewport, and visualRect gives viewport
    // coordinates, so the click goes there and not to the list widget.
    QTest::mouseDClick(f.list()->viewport(), Qt::LeftButton, {}, idCell.center());
    QVERIFY(editing());
    QCOMPARE(editColumn(), 1);
    f.key(Qt::Key_Escape);
    // A double click on another column starts there.
    const QRect genderCell = f.list()->visualRect(f.model()->index(0, 3));
    QTest::mouseDClick(f.list()->viewport(), Qt::LeftButton, {}, genderCell.center());
    QCOMPARE(editColumn(), 3);
    f.key(Qt::Key_Escape);
    QCOMPARE(f.currentId(), 7);
}

void BrowseEditTest::editorsAreLimitedToThePictures()
{
    f.add(1, "Ann", "Adams", "F");
    f.open();
    f.browse()->changeRecord(1);
    QCOMPARE(f.browse()->editInPlace()->editor()->maxLength(), 30);
    f.key(Qt::Key_Tab);
    QCOMPARE(f.browse()->editInPlace()->editor()->maxLength(), 30);
    f.key(Qt::Key_Tab);
    QCOMPARE(f.browse()->editInPlace()->editor()->maxLength(), 1);
    f.browse()->editInPlace()->editor()->clear();
    f.typeInEditor("mf");
    // The limit of 1 drops the "f". The remaining "m" is stored in lower case, as typed.
    QCOMPARE(f.browse()->editInPlace()->editor()->text(), QStringLiteral("m"));
    f.key(Qt::Key_Return);
    QCOMPARE(f.recordWithId(1)->gender, QStringLiteral("m"));
}

// Makes the save fail inside the database while reading still works. The typed values must survive
// the failure, so that the user can try again or give up with Escape.
void BrowseEditTest::failedChangeStaysInEditMode()
{
    f.add(1, "Ann", "Adams", "F");
    f.open();
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f.file().path()).constData(), &db), SQLITE_OK);
        // The trigger is part of the database file, so it goes on refusing updates from the browse
        // after this connection is closed.
        QCOMPARE(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE UPDATE ON people BEGIN SELECT RAISE(ABORT, 'refused'); END",
                              nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    f.browse()->changeRecord(2);
    // The typed text replaces "Adams" without a clear, as the check of the row below shows.
    f.typeInEditor("Zed");
    f.key(Qt::Key_Return);
    QCOMPARE(f.messages().titles(), QStringList{"Record was not updated"});
    QVERIFY(editing());
    // The edit began in column 2; after a failure it resumes at the first editable column.
    QCOMPARE(editColumn(), 1);
    QCOMPARE(f.model()->row(0).values[2].toString(), QStringLiteral("Zed"));
    f.key(Qt::Key_Escape);
    QVERIFY(!editing());
    QCOMPARE(f.shownLastNames(), QStringList{"Adams"});
}

// A second connection changes the row between the browse reading it and saving it. The save must
// notice this and not overwrite "Anna": it reports the conflict, drops the typed "Ada" and loads
// the stored values into the editor.
void BrowseEditTest::changeByAnotherStationKeepsEditingWithTheirValues()
{
    f.add(1, "Ann", "Adams", "F");
    f.open();
    f.browse()->changeRecord(1);
    f.typeInEditor("Ada");
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f.file().path()).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE people SET first_name = 'Anna' WHERE id = 1", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    }
    f.key(Qt::Key_Return);
    QCOMPARE(f.messages().titles(), QStringList{"Record Was Not Updated"});
    QVERIFY(editing());
    QCOMPARE(editColumn(), 1);
    QCOMPARE(f.browse()->editInPlace()->editor()->text(), QStringLiteral("Anna"));
    // Their values are now the row as read: a new edit saves.
    f.browse()->editInPlace()->editor()->clear();
    f.typeInEditor("Ada");
    f.key(Qt::Key_Return);
    QVERIFY(!editing());
    // Still the one title from the first attempt: the second save compares against "Anna", finds
    // no conflict and raises no message.
    QCOMPARE(f.messages().titles(), QStringList{"Record Was Not Updated"});
    QCOMPARE(f.recordWithId(1)->firstName, QStringLiteral("Ada"));
}

void BrowseEditTest::deleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("left");
    QTest::newRow("No keeps the row") << int(Answer::No) << QList<int>{1, 2, 3};
    // Identifiers expected afterwards, in list order; the highlighted row 2 is the one at stake.
    QTest::newRow("Yes deletes it") << int(Answer::Yes) << QList<int>{1, 3};
}

void BrowseEditTest::deleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QList<int>, left);
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    f.add(3, "Cid", "Clark", "M");
    f.open();
    f.key(Qt::Key_Down);
    f.messages().answerNext(Answer(answer));
    f.key(Qt::Key_Delete);
    QCOMPARE(f.messages().titles(), QStringList{"Confirm Delete"});
    QCOMPARE(f.messages().last().text, QStringLiteral("Are you sure you want to delete the highlighted record?"));
    QCOMPARE(f.shownIds(), left);
    // The file must agree with the list, so a row that is merely hidden would not pass.
    QCOMPARE(f.rowCount(), left.size());
    // After "No" the highlight stays on 2; after "Yes" the following row, 3, moves up and takes
    // it.
    QCOMPARE(f.currentId(), answer == int(Answer::No) ? 2 : 3);
}

void BrowseEditTest::closingWhileInsertingGivesTheReservationBack()
{
    f.add(1, "Ann", "Adams", "F");
    f.open();
    f.key(Qt::Key_Insert);
    // Ann plus the reserved row.
    QCOMPARE(f.rowCount(), 2);
    // Queued before anything is typed, since closing puts the question from within close(). "No"
    // discards both "Half" and the reserved row, which brings the count from 2 back to 1.
    f.messages().answerNext(Answer::No);
    f.typeInEditor("Half");
    f.window()->close();
    QCOMPARE(f.messages().titles(), QStringList{"Save Record"});
    QCOMPARE(f.rowCount(), 1);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(BrowseEditTest)
#include "tst_browse_edit.moc"
