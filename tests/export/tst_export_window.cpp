// ExcelExportWindow and VXExFilterWiz offscreen, on a real people file, with
// the save dialog answered by the writer's hook and messages by the scripted
// presenter.

#include "export/export_engine.h"
#include "export/export_models.h"
#include "export/export_window.h"
#include "export/filter_wizard.h"
#include "export_test_support.h"
#include "framework/core/error_manager.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/window/save_dialog_hook.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace qm;
using namespace qm::test;

// Lets the enum travel through a test data column: wizardResults_data stores it in a row and
// QFETCH takes it out again by its type. The macro has to stand outside any namespace, hence the
// qualified name.
Q_DECLARE_METATYPE(qm::FilterOption)

class ExportWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after each test function, and around each row where a
    // function has a _data partner, so no test sees the flags, filters or files of another.
    void init();
    void cleanup();
    void summaryOfARun_data();
    void summaryOfARun();

    void openingState();
    void clickFlipsTheFlagOnlyInTheCheckColumn_data();
    void clickFlipsTheFlagOnlyInTheCheckColumn();
    void columnHeaderClickChangesNothing();
    void filterEntryIsStoredOnLeaving();
    void choosingTheTableAgainKeepsFlagsAndFilters();
    void wizardResults_data();
    void wizardResults();
    void wizardCancelKeepsTheFilter();
    void wizardResultIsCutTo80();
    void wizardIsNamedToTheErrorManager();
    void exportRunsFromTheWindow();
    void workbookChosenInTheSaveDialog();
    void secondWindowIsToldARunIsInProgress();
    void reopeningStartsAfresh();
    void unreadableFilterIsShownAsANotice();
    void textFileThatCannotBeCreatedIsANoticeWithoutIcon();

private:
    ExcelExportWindow *openWindow();
    void clickField(int row, int column);
    void typeFilter(const QString &text);
    FilterWizard *openWizard();
    // Reads the flag from the window's own list rather than from the model. 2 means the field is
    // exported, 1 that it is left out.
    int flag(int row) const { return m_window->lists().fields()[std::size_t(row)].flag; }

    std::unique_ptr<WorkFolder> m_folder;
    std::unique_ptr<ScriptedPresenter> m_messages;
    std::unique_ptr<SaveDialogScript> m_dialog;
    // Holds each window that openWindow made, including second and reopened ones. This list owns
    // them; cleanup deletes them.
    QList<ExcelExportWindow *> m_windows;
    // The window that the helpers below click and type in. It points at an entry of m_windows and
    // owns nothing.
    ExcelExportWindow *m_window = nullptr;
    // Each tester is a child of its window and dies with it, so nothing may be deleted through
    // this list.
    QList<QAbstractItemModelTester *> m_testers;
};

// Opens a further window and records it for cleanup, but leaves m_window alone; the caller assigns
// it if the helpers are to work on the new window.
ExcelExportWindow *ExportWindowTest::openWindow()
{
    auto *window = new ExcelExportWindow;
    // Without this a closed window could delete itself, and both reopeningStartsAfresh, which asks
    // hasEnded() after close(), and the delete in cleanup would use a dead pointer.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_windows << window;
    // The casts give the three models one common type, which the braced list needs. In Fatal mode
    // a model that breaks the item model rules during any later step ends the test program at
    // once.
    for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(window->tableModel()),
                                      static_cast<QAbstractItemModel *>(window->fieldModel()),
                                      static_cast<QAbstractItemModel *>(window->keyModel())})
        m_testers << new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, window);
    window->show();
    window->activateWindow();
    // A warning is all that is possible here: QVERIFY returns without a value, which a function
    // returning a pointer cannot do.
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("window not exposed");
    return window;
}

// The people file, the presenter and the answer for the save dialog are set up before the window
// opens, so that the window finds them from its first moment.
void ExportWindowTest::init()
{
    m_folder = std::make_unique<WorkFolder>();
    QVERIFY(m_folder->isValid());
    ErrorManager::instance().reset();
    m_messages = std::make_unique<ScriptedPresenter>(ScriptedPresenter::FatalMode::Record);
    QString why;
    QVERIFY2(openPeople(*m_folder, samplePeople(), &why), qPrintable(why));
    m_dialog = std::make_unique<SaveDialogScript>();
    m_dialog->answer(m_folder->file("window.xls"));
    m_window = openWindow();
    // Being exposed is not enough for the tests that type: keyboard focus, which typeFilter waits
    // for, needs the active window.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

// Takes things down in the reverse order of init: the windows go first, while the presenter and
// the work folder they rely on still exist.
void ExportWindowTest::cleanup()
{
    for (ExcelExportWindow *window : m_windows) {
        window->close();
        delete window;
    }
    m_windows.clear();
    // Only the pointers are dropped; the testers themselves went with their windows above.
    m_testers.clear();
    m_window = nullptr;
    // workbookChosenInTheSaveDialog installs a lambda that refers to one of its local variables.
    // It must not stay installed for the next test.
    setSaveDialogRunner(nullptr);
    m_dialog.reset();
    m_messages.reset();
    m_folder.reset();
}

// Clicks the middle of a cell as a user would. A QVERIFY that fails in here marks the test as
// failed but leaves only this helper; the calling test goes on with its next line.
void ExportWindowTest::clickField(int row, int column)
{
    const QModelIndex index = m_window->fieldModel()->index(row, column);
    const QRect rect = m_window->fieldList()->visualRect(index);
    // The rectangle is empty if the row or column does not exist or is not laid out, and the click
    // would then land somewhere else.
    QVERIFY(rect.isValid());
    // visualRect counts in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(m_window->fieldList()->viewport(), Qt::LeftButton, {}, rect.center());
}

// Types a filter for the field that is current at the moment, so a test picks its row with
// clickField first.
void ExportWindowTest::typeFilter(const QString &text)
{
    QLineEdit *entry = m_window->filterEntry();
    QTest::mouseClick(entry, Qt::LeftButton);
    QTRY_VERIFY(entry->hasFocus());
    // With everything selected the first key replaces the old text. Otherwise the new filter would
    // be added to the one already there.
    entry->selectAll();
    QTest::keyClicks(entry, text);
    QTest::keyClick(entry, Qt::Key_Tab);   // leaving the entry stores the text
}

// Returns null when no wizard came up or it was not shown in time, so callers check the result
// before use. The click returns while the wizard is still open, because the wizard is not modal.
FilterWizard *ExportWindowTest::openWizard()
{
    QTest::mouseClick(m_window->wizardButton(), Qt::LeftButton);
    FilterWizard *wizard = m_window->filterWizard();
    if (wizard && !QTest::qWaitForWindowExposed(wizard))
        return nullptr;
    return wizard;
}

void ExportWindowTest::openingState()
{
    QCOMPARE(m_window->windowTitle(), "Excel Export - Template Generated Code");
    QCOMPARE(ErrorManager::instance().procedure(), "ExcelExportWindow");
    QCOMPARE(m_window->tableModel()->rowCount(), 1);
    QCOMPARE(m_window->tableModel()->index(0, 0).data().toString(), "people");
    QCOMPARE(m_window->tableModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Table Name");
    // The first table is current without a click, which is why the fields and keys below are
    // already filled.
    QCOMPARE(m_window->tableList()->currentIndex().row(), 0);

    FieldListModel *fields = m_window->fieldModel();
    QCOMPARE(fields->rowCount(), 4);
    const QStringList headers{"", "Field Name", "Header", "Type", "Picture"};
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(fields->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
    const QStringList names{"PEO:Id", "PEO:FirstName", "PEO:LastName", "PEO:Gender"};
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(fields->index(r, FieldListModel::NameColumn).data().toString(), names[r]);
        // Each field starts with flag 2, so an untouched window exports all four columns.
        QCOMPARE(fields->index(r, 0).data(FieldListModel::FlagRole).toInt(), 2);
        // The check column shows its state by an icon alone; its display text stays empty.
        QVERIFY(!fields->index(r, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(fields->index(r, 0).data(Qt::DisplayRole).toString().isEmpty());
    }
    QCOMPARE(fields->index(1, FieldListModel::HeaderColumn).data().toString(), "First Name");
    QCOMPARE(fields->index(0, FieldListModel::TypeColumn).data().toString(), "LONG");
    QCOMPARE(fields->index(0, FieldListModel::PictureColumn).data().toString(), "@S10");

    QComboBox *keys = m_window->keyList();
    QCOMPARE(keys->count(), 3);
    // Entry 0 is no key of the file but the record order, so the file's two keys sit at 1 and 2.
    QCOMPARE(keys->currentText(), "By Record Number");
    QCOMPARE(keys->itemText(1), "PEO:KeyId");
    QCOMPARE(keys->itemText(2), "PEO:KeyLastName");
    QCOMPARE(m_window->filterEntry()->text(), QString());
    // The same limit of 80 applies to a filter built by the wizard, see wizardResultIsCutTo80.
    QCOMPARE(m_window->filterEntry()->maxLength(), 80);
    QCOMPARE(m_window->wizardButton()->text(), "...");
    QCOMPARE(m_window->exportButton()->text(), "Export to CSV");
    QCOMPARE(m_window->closeButton()->text(), "Close");

    // The two icons are drawn differently.
    const QImage off = fieldFlagIcon(1).pixmap(16).toImage();
    // Compares the drawn pixels, since two icon objects could differ and still look the same to
    // the user.
    const QImage on = fieldFlagIcon(2).pixmap(16).toImage();
    QVERIFY(!off.isNull() && !on.isNull());
    QVERIFY(off != on);
}

void ExportWindowTest::clickFlipsTheFlagOnlyInTheCheckColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("flips");
    QTest::newRow("check box") << int(FieldListModel::CheckColumn) << true;
    QTest::newRow("Field Name") << int(FieldListModel::NameColumn) << false;
    QTest::newRow("Header") << int(FieldListModel::HeaderColumn) << false;
    QTest::newRow("Type") << int(FieldListModel::TypeColumn) << false;
    QTest::newRow("Picture") << int(FieldListModel::PictureColumn) << false;
}

void ExportWindowTest::clickFlipsTheFlagOnlyInTheCheckColumn()
{
    QFETCH(int, column);
    QFETCH(bool, flips);
    clickField(1, column);
    // A click in any of the columns makes the row current, whether or not it flips the flag.
    QCOMPARE(m_window->fieldList()->currentIndex().row(), 1);
    QCOMPARE(flag(1), flips ? 1 : 2);
    QCOMPARE(m_window->fieldModel()->index(1, 0).data(FieldListModel::FlagRole).toInt(), flips ? 1 : 2);
    // The lists hold a field twice, in fields() and in allFields(), and a flip has to reach both.
    // A change to one alone would be lost when the first is filled again from the second.
    QCOMPARE(m_window->lists().allFields()[1].flag, flips ? 1 : 2);
    // A second click in the check column takes the flag from 1 back to 2; in the other columns it
    // was 2 throughout. Row 0 shows that the neighbours are not touched.
    clickField(1, column);
    QCOMPARE(flag(1), 2);
    QCOMPARE(flag(0), 2);
}

void ExportWindowTest::columnHeaderClickChangesNothing()
{
    // Makes row 2 current, so that the check below can tell a kept selection from one that fell
    // back to row 0.
    clickField(2, FieldListModel::NameColumn);
    QHeaderView *header = m_window->fieldList()->header();
    for (int c = 0; c < FieldListModel::ColumnCount; ++c) {
        // The middle of header section c, in the coordinates of the header's viewport: a section
        // that starts at 40 and is 100 wide is clicked at 90.
        const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    for (int r = 0; r < 4; ++r)
        QCOMPARE(flag(r), 2);
    QCOMPARE(m_window->fieldList()->currentIndex().row(), 2);
    // PEO:Id still comes first, so the clicks did not sort the list either.
    QCOMPARE(m_window->fieldModel()->index(0, 1).data().toString(), "PEO:Id");
}

void ExportWindowTest::filterEntryIsStoredOnLeaving()
{
    // The filter belongs to the current field, so the row is chosen before anything is typed.
    clickField(0, FieldListModel::NameColumn);
    typeFilter(" >= 5");
    QCOMPARE(m_window->lists().fields()[0].filter, " >= 5");
    QCOMPARE(m_window->lists().allFields()[0].filter, " >= 5");

    clickField(2, FieldListModel::HeaderColumn);
    // Row 2 has no filter yet. The entry must show that, and not keep the text of row 0.
    QCOMPARE(m_window->filterEntry()->text(), QString());
    typeFilter(" = 'Smith'");
    // Going back and forth shows that the entry is loaded from the field each time and that
    // neither filter overwrites the other.
    clickField(0, FieldListModel::TypeColumn);
    QCOMPARE(m_window->filterEntry()->text(), " >= 5");
    clickField(2, FieldListModel::TypeColumn);
    QCOMPARE(m_window->filterEntry()->text(), " = 'Smith'");
}

void ExportWindowTest::choosingTheTableAgainKeepsFlagsAndFilters()
{
    clickField(3, FieldListModel::CheckColumn);
    clickField(0, FieldListModel::NameColumn);
    typeFilter("=5");
    // Moves off the first key so that the reset to entry 0 below can be seen.
    m_window->keyList()->setCurrentIndex(2);

    const QRect table = m_window->tableList()->visualRect(m_window->tableModel()->index(0, 0));
    QTest::mouseClick(m_window->tableList()->viewport(), Qt::LeftButton, {}, QPoint(table.left() + 10, table.center().y()));

    // Choosing the table fills the key list anew and returns it to record order, while the flag of
    // row 3 and the filter of row 0 survive.
    QCOMPARE(m_window->keyList()->currentIndex(), 0);
    QCOMPARE(m_window->keyList()->currentText(), "By Record Number");
    QCOMPARE(flag(3), 1);
    QCOMPARE(m_window->lists().fields()[0].filter, "=5");
    QCOMPARE(m_window->fieldList()->currentIndex().row(), 0);
    QCOMPARE(m_window->filterEntry()->text(), "=5");
    QVERIFY(m_window->tableList()->hasFocus());
}

void ExportWindowTest::wizardResults_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<qm::FilterOption>("option");
    QTest::addColumn<QString>("value1");
    QTest::addColumn<QString>("value2");
    QTest::addColumn<bool>("firstShown");
    QTest::addColumn<bool>("secondShown");
    QTest::addColumn<QString>("expected");
    // All Values gives an empty filter, which is how a filter is removed through the wizard.
    QTest::newRow("All Values") << 0 << FilterOption::AllValues << "" << "" << false << false << "";
    QTest::newRow("Equal To") << 0 << FilterOption::EqualTo << "5" << "" << true << false << " = 5";
    // The text starts with the operator and leaves out the field for the first condition; only the
    // second one names it, here PEO:Id. That is why each result but the empty one begins with a
    // space.
    QTest::newRow("In Range") << 0 << FilterOption::InRange << "3" << "10" << true << true
                              << " >= 3 AND PEO:Id <= 10";
    // Uses row 2 because the picture of the field goes into the text: @s30 is that of
    // PEO:LastName. Here the wizard adds the quotes around A and B.
    QTest::newRow("In Date Range") << 2 << FilterOption::InDateRange << "A" << "B" << true << true
                                   << " >= DEFORMAT('A',@s30) AND PEO:LastName <= DEFORMAT('B',@s30)";
    QTest::newRow("Greater") << 0 << FilterOption::Greater << "5" << "" << true << false << " > 5";
    QTest::newRow("Greate or equal") << 0 << FilterOption::GreaterEqual << "5" << "" << true << false << " >= 5";
    // For the plain comparisons the value goes in as typed, so the user supplies the quotes of a
    // text.
    QTest::newRow("Less") << 2 << FilterOption::Less << "'M'" << "" << true << false << " < 'M'";
    QTest::newRow("Less or Equal") << 0 << FilterOption::LessEqual << "5" << "" << true << false << " <= 5";
}

void ExportWindowTest::wizardResults()
{
    QFETCH(int, row);
    QFETCH(qm::FilterOption, option);
    QFETCH(QString, value1);
    QFETCH(QString, value2);
    QFETCH(bool, firstShown);
    QFETCH(bool, secondShown);
    QFETCH(QString, expected);

    clickField(row, FieldListModel::NameColumn);
    typeFilter("=1");   // OK always replaces what was there
    FilterWizard *wizard = openWizard();
    QVERIFY(wizard);
    QCOMPARE(wizard->windowTitle(), "Filter");
    // The wizard does not block the program. The window itself switches its controls off until the
    // wizard ends, as the next check shows.
    QVERIFY(!wizard->isModal());
    QVERIFY2(!m_window->exportButton()->isEnabled(), "the window waits for the wizard");
    // The wizard opens on All Values although the field already has the filter "=1"; it does not
    // read the old text back.
    QVERIFY(wizard->radio(FilterOption::AllValues)->isChecked());
    QVERIFY(!wizard->firstValue()->isVisible());
    QVERIFY(!wizard->secondValue()->isVisible());

    // Start from "In Range" with both values typed, then pick the option:
    // a hidden entry keeps its text but only shown values count.
    QRadioButton *range = wizard->radio(FilterOption::InRange);
    // The click goes near the left end, onto the round button. The middle of a wide radio button
    // can lie beyond its label, where a click does nothing.
    QTest::mouseClick(range, Qt::LeftButton, {}, QPoint(range->height() / 2, range->height() / 2));
    QVERIFY(wizard->firstValue()->isVisible() && wizard->secondValue()->isVisible());
    QTest::keyClicks(wizard->firstValue(), value1);
    QTest::keyClicks(wizard->secondValue(), value2);
    QRadioButton *radio = wizard->radio(option);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(radio->height() / 2, radio->height() / 2));
    QVERIFY(radio->isChecked());
    QCOMPARE(wizard->firstValue()->isVisible(), firstShown);
    QCOMPARE(wizard->secondValue()->isVisible(), secondShown);
    QCOMPARE(wizard->secondValue()->text(), value2);

    QTest::mouseClick(wizard->okButton(), Qt::LeftButton);
    // The window lets go of the wizard a little after the click, so this waits. The wizard pointer
    // must not be used from here on.
    QTRY_VERIFY(!m_window->filterWizard());
    QCOMPARE(m_window->filterEntry()->text(), expected);
    // The result must reach the stored field as well as the entry, without the user having to
    // leave the entry first.
    QCOMPARE(m_window->lists().fields()[std::size_t(row)].filter, expected);
    QVERIFY(m_window->exportButton()->isEnabled());
}

void ExportWindowTest::wizardCancelKeepsTheFilter()
{
    clickField(0, FieldListModel::NameColumn);
    typeFilter(" >= 3");
    FilterWizard *wizard = openWizard();
    QVERIFY(wizard);
    // Sets an option and a value that would give " = 9", so a cancel that stored anything would
    // show up below.
    wizard->setOption(FilterOption::EqualTo);
    QTest::keyClicks(wizard->firstValue(), "9");
    QTest::mouseClick(wizard->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_window->filterWizard());
    QCOMPARE(m_window->filterEntry()->text(), " >= 3");
    QCOMPARE(m_window->lists().fields()[0].filter, " >= 3");

    // Escape cancels too.
    wizard = openWizard();
    // The first wizard is gone, so the pointer has to be fetched again; this one is a second run
    // on the same field.
    QVERIFY(wizard);
    QTest::keyClick(wizard, Qt::Key_Escape);
    QTRY_VERIFY(!m_window->filterWizard());
    QCOMPARE(m_window->lists().fields()[0].filter, " >= 3");
}

void ExportWindowTest::wizardResultIsCutTo80()
{
    clickField(2, FieldListModel::NameColumn);
    FilterWizard *wizard = openWizard();
    QVERIFY(wizard);
    wizard->setOption(FilterOption::InDateRange);
    QTest::keyClicks(wizard->firstValue(), QString(25, u'1'));   // the entries hold 20
    QTest::keyClicks(wizard->secondValue(), QString(20, u'2'));
    // 25 characters were typed and the entry took the first 20.
    QCOMPARE(wizard->firstValue()->text(), QString(20, u'1'));
    QTest::mouseClick(wizard->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_window->filterWizard());
    // With 20 characters in each value the text has 99: 41 for the first condition, 5 for " AND ",
    // 12 for the field name and 41 for the second. Cut to 80 it ends after the eighth 2, in the
    // middle of the second value.
    const QString full = filterText(FilterOption::InDateRange, QString(20, u'1'), QString(20, u'2'),
                                    "PEO:LastName", "@s30");
    QVERIFY(full.size() > 80);
    // The rest is dropped without a message, and the entry and the stored field agree on the
    // shortened text.
    QCOMPARE(m_window->filterEntry()->text(), full.left(80));
    QCOMPARE(m_window->lists().fields()[2].filter, full.left(80));
}

void ExportWindowTest::wizardIsNamedToTheErrorManager()
{
    FilterWizard *wizard = openWizard();
    QVERIFY(wizard);
    // The error manager names the procedure that is running, so the wizard takes over the name
    // while it is open and the window gets it back afterwards.
    QCOMPARE(ErrorManager::instance().procedure(), "VXExFilterWiz");
    QTest::mouseClick(wizard->okButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_window->filterWizard());
    QCOMPARE(ErrorManager::instance().procedure(), "ExcelExportWindow");
}

void ExportWindowTest::exportRunsFromTheWindow()
{
    clickField(1, FieldListModel::CheckColumn);   // no first names
    clickField(3, FieldListModel::NameColumn);
    typeFilter(" = 'F'");
    m_window->keyList()->setCurrentIndex(2);      // PEO:KeyLastName

    QSignalSpy finished(m_window, &ExcelExportWindow::exportFinished);
    QTest::mouseClick(m_window->exportButton(), Qt::LeftButton);
    // The signal may already have come while the click was handled. wait() sees only later signals
    // and would then run into its 20 seconds, so the count is asked first.
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    QVERIFY(!m_window->isExporting());
    QVERIFY(m_window->lastOutcome().succeeded());
    QCOMPARE(m_messages->messages().size(), 0);
    QVERIFY(m_window->exportButton()->isEnabled());
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);

    // The ids come as 10, 5, 1, which shows that the rows follow the chosen key and not the record
    // number. The First Name column is missing because its flag was flipped to 1.
    const QByteArray expected = textLine({"Id", "Last Name", "Gender"}) + textLine({"10", "\u0141ukasz", "F"}) +
                                textLine({"5", "Smith", "F"}) + textLine({"1", "smith", "F"});
    QCOMPARE(readBytes(m_folder->textFile()), expected);
    const Sheet sheet = readSheet(m_folder->file("window.xls"));
    QCOMPARE(sheet.error, QString());
    // One heading row and the three records that pass the filter.
    QCOMPARE(sheet.rows, 4);
    QCOMPARE(sheet.rowTexts(0), (QStringList{"Id", "Last Name", "Gender"}));
    // In the .xls workbook the first letter of the name reads back as a question mark; the .xlsx
    // test below expects it unchanged.
    QCOMPARE(sheet.rowTexts(1), (QStringList{"10", "?ukasz", "F"}));
}

void ExportWindowTest::workbookChosenInTheSaveDialog()
{
    // The program's own save dialog: the user picks "Excel Xlsx" and types a
    // name without an extension.
    m_dialog.reset();
    installSaveDialogHook();
    QStringList offered;
    // The runner gets the dialog in place of a user: it notes the offered types, makes its choice
    // and returns true for accepted. It keeps references to local variables, which is why cleanup
    // removes it.
    setSaveDialogRunner([&](QFileDialog &dialog) {
        offered = dialog.nameFilters();
        dialog.selectNameFilter(QStringLiteral("Excel Xlsx (*.xlsx)"));
        dialog.selectFile(m_folder->file("window"));
        return true;
    });
    QSignalSpy finished(m_window, &ExcelExportWindow::exportFinished);
    QTest::mouseClick(m_window->exportButton(), Qt::LeftButton);
    QVERIFY(finished.count() == 1 || finished.wait(20000));

    QCOMPARE(offered, (QStringList{QStringLiteral("Excel Xls (*.xls)"), QStringLiteral("Excel Xlsx (*.xlsx)")}));
    QVERIFY(m_window->lastOutcome().succeeded());
    // The chosen type decides the extension: "window" with Excel Xlsx becomes window.xlsx, and no
    // .xls file may appear beside it.
    QVERIFY(!QFileInfo::exists(m_folder->file("window.xls")));
    const Sheet sheet = readXlsx(m_folder->file("window.xlsx"));
    QCOMPARE(sheet.error, QString());
    QCOMPARE(sheet.rows, 1 + int(samplePeople().size()));
    QCOMPARE(sheet.rowTexts(0), (QStringList{"Id", "First Name", "Last Name", "Gender"}));
    // Row 0 holds the headings, so row 5 is the fifth record. Both names keep their special
    // letters in this format.
    QCOMPARE(sheet.rowTexts(5), (QStringList{"10", "Zo\u00eb", "\u0141ukasz", "F"}));
    QVERIFY(sheet.cells[0][0]->bold);
}

void ExportWindowTest::secondWindowIsToldARunIsInProgress()
{
    // openWindow adds it to m_windows, so cleanup closes it too; m_window still means the first
    // window.
    ExcelExportWindow *second = openWindow();
    QSignalSpy firstDone(m_window, &ExcelExportWindow::exportFinished);
    QSignalSpy secondDone(second, &ExcelExportWindow::exportFinished);
    // The first run's record loop ends on the event loop, so the second
    // window starts while the first run is still in progress.
    m_window->startExport();
    QVERIFY(m_window->isExporting());
    // The running window looks busy and takes no input; the other does.
    QCOMPARE(m_window->cursor().shape(), Qt::WaitCursor);
    QVERIFY(!m_window->exportButton()->isEnabled());
    QVERIFY(second->exportButton()->isEnabled());
    QCOMPARE(second->cursor().shape(), Qt::ArrowCursor);
    second->startExport();
    // A refused run also sends exportFinished, and does so before startExport returns, so no
    // waiting is needed here.
    QCOMPARE(secondDone.count(), 1);
    QCOMPARE(m_messages->messages().size(), 1);
    QCOMPARE(m_messages->last().title, "Export");
    QVERIFY(m_messages->last().text.contains("in progress"));
    // NotStarted sets the refusal apart from a run that began and was then cancelled or ended
    // early.
    QCOMPARE(second->lastOutcome().status, ExportOutcome::Status::NotStarted);

    QVERIFY(firstDone.count() == 1 || firstDone.wait(20000));
    QVERIFY(m_window->lastOutcome().succeeded());
    // One call in total: the refused run never got as far as asking for a file name.
    QCOMPARE(m_dialog->calls(), 1);

    // Now the second window may run.
    second->startExport();
    // The count to reach is 2, since the refused run above has already added one.
    QVERIFY(secondDone.count() == 2 || secondDone.wait(20000));
    QVERIFY(second->lastOutcome().succeeded());
}

void ExportWindowTest::reopeningStartsAfresh()
{
    clickField(0, FieldListModel::CheckColumn);
    typeFilter(" > 1");
    m_window->close();
    // The closed window is still there to be asked because openWindow turned off deletion on
    // close. It stays in m_windows until cleanup.
    QVERIFY(m_window->hasEnded());
    m_window = openWindow();
    // Flags and filters belong to one window. The new one starts with flag 2 and no filter,
    // although row 0 had flag 1 and " > 1" before.
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(flag(r), 2);
        QCOMPARE(m_window->lists().fields()[std::size_t(r)].filter, QString());
    }
}

void ExportWindowTest::unreadableFilterIsShownAsANotice()
{
    clickField(2, FieldListModel::NameColumn);
    // Smith stands without quotes here, unlike the text 'Smith' in filterEntryIsStoredOnLeaving,
    // and so cannot be read as a value.
    typeFilter(" = Smith");
    QSignalSpy finished(m_window, &ExcelExportWindow::exportFinished);
    QTest::mouseClick(m_window->exportButton(), Qt::LeftButton);
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    QCOMPARE(m_messages->messages().size(), 1);
    QCOMPARE(m_messages->last().title, "Export");
    QVERIFY(m_messages->last().text.contains("PEO:LastName"));
    // The filter is examined before anything is written or asked: there is no text file and the
    // save dialog was not called. The notice names the field so the user can find the filter.
    QVERIFY(!QFile::exists(m_folder->textFile()));
    QCOMPARE(m_dialog->calls(), 0);
}

void ExportWindowTest::textFileThatCannotBeCreatedIsANoticeWithoutIcon()
{
    // A folder with the name of the text file is in its place, so the file cannot be created,
    // whatever rights the user running the test has.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("people_exp.csv")));
    QSignalSpy finished(m_window, &ExcelExportWindow::exportFinished);
    QTest::mouseClick(m_window->exportButton(), Qt::LeftButton);
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    QCOMPARE(m_messages->messages().size(), 1);
    QCOMPARE(m_messages->last().title, "Export");
    QCOMPARE(m_messages->last().text, "Can't create file ./people_exp.csv");
    QCOMPARE(m_messages->last().kind, MessageKind::NoticeWithoutIcon);
    // The text file comes before the save dialog, so the user is not asked for a workbook name
    // when the run cannot go on.
    QCOMPARE(m_dialog->calls(), 0);
}

void ExportWindowTest::summaryOfARun_data()
{
    // The status travels as an int, since no meta type is declared for it here; summaryOfARun
    // casts it back.
    QTest::addColumn<int>("status");
    QTest::addColumn<qlonglong>("records");
    QTest::addColumn<qlonglong>("leftOut");
    QTest::addColumn<bool>("problem");
    QTest::addColumn<QString>("summary");
    const int done = int(ExportOutcome::Status::Finished);
    QTest::newRow("thousand") << done << 1000LL << 0LL << false
                              << "1,000 records exported to people.xls and ./people_exp.csv";
    QTest::newRow("one") << done << 1LL << 0LL << false << "1 record exported to people.xls and ./people_exp.csv";
    QTest::newRow("none passed") << done << 0LL << 0LL << false
                                 << "0 records exported to people.xls and ./people_exp.csv";
    // The status is Finished here too; a recorded problem alone turns the sentence into "Export
    // ended early".
    QTest::newRow("ended early") << done << 250LL << 0LL << true
                                 << "Export ended early: 250 records exported to people.xls and ./people_exp.csv";
    // An .xls sheet has 65,536 rows, one of them for the headings. Of 70,000 records 4,465 are
    // left out, which leaves 65,535 in the workbook, while the text file has them all.
    QTest::newRow("sheet full") << done << 70000LL << 4465LL << true
                                << "Export ended early: 70,000 records exported to ./people_exp.csv, "
                                   "65,535 of them to people.xls";
    QTest::newRow("cancelled") << int(ExportOutcome::Status::Cancelled) << 0LL << 0LL << false
                               << "Export cancelled: nothing exported";
    QTest::newRow("not started") << int(ExportOutcome::Status::NotStarted) << 0LL << 0LL << true
                                 << "Nothing exported";
}

void ExportWindowTest::summaryOfARun()
{
    QFETCH(int, status);
    QFETCH(qlonglong, records);
    QFETCH(qlonglong, leftOut);
    QFETCH(bool, problem);
    QFETCH(QString, summary);
    ExportOutcome outcome;
    outcome.status = ExportOutcome::Status(status);
    outcome.records = records;
    outcome.rowsLeftOut = leftOut;
    // The workbook is given with its full path and the summary shows people.xls alone, whereas the
    // text file appears just as it is given, with its "./".
    outcome.sheetFile = QDir::current().filePath(QStringLiteral("people.xls"));
    outcome.textFile = QStringLiteral("./people_exp.csv");
    // What the problem says does not matter to the summary, only that there is one.
    if (problem)
        outcome.problems << QStringLiteral("something went wrong");
    QCOMPARE(exportSummary(outcome), summary);
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(ExportWindowTest)
#include "tst_export_window.moc"
