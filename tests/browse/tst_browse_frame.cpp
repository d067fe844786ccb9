// The browse as a child of the frame: the menu's Browse entry opens it, the
// frame's toolbar shows its tool tips and moves its highlight, and each
// choice opens another instance.

#include "browse_fixture.h"

#include "app/browse_procedure.h"
#include "app/frame_commands.h"
#include "app/main_window.h"
#include "app/program.h"
#include "reports/report_procedures.h"
#include "framework/ui/browse/qbe_manager.h"
#include "framework/ui/report/previewer.h"
#include "framework/ui/window/help_window.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/window/toolbar_manager.h"
#include "framework/ui/window/resizer.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>

using namespace qm;
using namespace qm::test;

namespace {
// Stands in for the message box as far as the keyboard is concerned: while a
// message is up, a window of its own has the focus; then it closes and the
// browse's window is active again, as after a real box. The answer comes
// from the fixture's scripted presenter.
class FocusTakingPresenter : public MessagePresenter {
public:
    explicit FocusTakingPresenter(MessagePresenter *answers) : m_answers(answers) {
        ErrorManager::instance().setPresenter(this);
    }
    ~FocusTakingPresenter() override { ErrorManager::instance().setPresenter(m_answers); }

    Answer present(const QString &title, const QString &text, MessageKind kind) override {
        QWidget *owner = QApplication::activeWindow();
        QDialog box;
        auto *button = new QPushButton(QStringLiteral("OK"), &box);
        box.show();
        box.activateWindow();
        if (!QTest::qWaitForWindowActive(&box))
            qWarning("the stand-in box did not become active");
        button->setFocus();
        tookFocus = QApplication::focusWidget() == button;

        const Answer answer = m_answers->present(title, text, kind);
        box.hide();
        // The window manager gives the activation back once the box has
        // gone, after the browse has acted on the answer.
        if (owner)
            QMetaObject::invokeMethod(owner, [owner] { owner->activateWindow(); }, Qt::QueuedConnection);
        return answer;
    }

    bool tookFocus = false;   // the last message had the keys while it was up

private:
    MessagePresenter *m_answers;
};
} // namespace

class BrowseFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initProgramResources(); }
    void init() {
        f.setUp();
        registerBrowseProcedure();
    }
    void cleanup() {
        if (m_frame)
            m_frame->close();
        m_frame.reset();
        f.tearDown();
        clearProcedures();
    }

    void menuOpensABrowsePerChoice();
    void resizingShowsMoreRows();
    void helpFromKeyAndToolbar();
    void printMakesOnlyItsBrowseWait();
    void queryWindowMakesOnlyItsBrowseWait();
    void statusSectionSaysWhatNarrowsTheList_data();
    void statusSectionSaysWhatNarrowsTheList();
    void frameShowsTheActiveBrowsesSection();
    void keysGoBackToTheBrowseAfterItsMessages_data();
    void keysGoBackToTheBrowseAfterItsMessages();

private:
    // A frame with one browse opened from its menu, the frame active.
    BrowsePeopleWindow *openInFrame();
    bool editing() const { return m_browse->browse()->editInPlace()->isEditing(); }

    BrowseFixture f;
    std::unique_ptr<MainWindow> m_frame;
    QPointer<BrowsePeopleWindow> m_browse;
};

void BrowseFrameTest::menuOpensABrowsePerChoice()
{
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

void BrowseFrameTest::resizingShowsMoreRows()
{
    f.addNumbered(200);
    BrowsePeopleWindow *w = f.open();
    const int rows = f.model()->rowCount();
    QCOMPARE(w->minimumSize(), w->size());
    w->resize(w->width() + 100, w->height() * 2);
    QTRY_VERIFY(f.model()->rowCount() > rows + 5);
    QTRY_COMPARE(f.model()->rowCount(), f.browse()->pageSize());
    QCOMPARE(f.currentId(), 1);
}

void BrowseFrameTest::helpFromKeyAndToolbar()
{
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

namespace {
// Runs `check` once the print preview has been shown, from the event loop the
// preview waits in, and closes the preview when `check` returns (also when a
// check in it failed), so that the report can end.
class WhilePreviewOpen : public QObject {
public:
    explicit WhilePreviewOpen(std::function<void(Previewer *)> check) : m_check(std::move(check)) {
        qApp->installEventFilter(this);
    }
    bool ran() const { return m_ran; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *preview = qobject_cast<Previewer *>(watched);
        if (preview && event->type() == QEvent::Show && !m_ran) {
            m_ran = true;
            QPointer<Previewer> guarded(preview);
            QMetaObject::invokeMethod(this, [this, guarded] {
                const auto close = qScopeGuard([guarded] {
                    if (guarded)
                        guarded->reject();
                });
                if (guarded)
                    m_check(guarded);
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void(Previewer *)> m_check;
    bool m_ran = false;
};
} // namespace

void BrowseFrameTest::printMakesOnlyItsBrowseWait()
{
    // Print on the pop-up runs the report by last name and its preview; the
    // browse waits, disabled, while the frame, its menus and another browse
    // go on taking input, and no window is modal.
    f.addNumbered(30);
    registerReportProcedures();
    QVERIFY(openInFrame());
    QPointer<BrowsePeopleWindow> printing = m_browse;
    QPointer<BrowsePeopleWindow> other;
    bool checked = false;
    WhilePreviewOpen whilePreview([&](Previewer *preview) {
        QVERIFY(preview->isVisible());
        QVERIFY(printing->isWaitingForReport());
        QVERIFY(!printing->isEnabled());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(m_frame->isEnabled());

        // The frame's menu opens another browse, which takes the keys.
        QSignalSpy opened(m_frame.get(), &MainWindow::childOpened);
        m_frame->command(FrameCommand::BrowsePeople)->trigger();
        QTRY_COMPARE(opened.count(), 1);
        other = qobject_cast<BrowsePeopleWindow *>(m_frame->activeChild());
        QVERIFY(other && other != printing);
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(other->list()));
        QTest::keyClick(other->list(), Qt::Key_Down);
        QCOMPARE(other->browse()->current()->values[0].toInt(), 2);
        // The waiting browse takes nothing, not even the frame's toolbar, and
        // stays open until its report has ended.
        QVERIFY(!printing->toolbarManager()->dispatch(ToolButton::Down));
        QVERIFY(!printing->close());
        checked = true;
    });
    // Returns once the report has ended (the preview closed).
    printing->browse()->action(BrowseManager::Command::Print)->trigger();
    QVERIFY(whilePreview.ran());
    QVERIFY(checked);
    QVERIFY(printing);
    QVERIFY(!printing->isWaitingForReport());
    QVERIFY(printing->isEnabled());
    m_frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(printing->parentWidget()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(printing->list()));
}

void BrowseFrameTest::queryWindowMakesOnlyItsBrowseWait()
{
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    QVERIFY(openInFrame());
    QbeWindow *query = m_browse->browse()->openQuery();
    QVERIFY(query);
    QVERIFY(QTest::qWaitForWindowActive(query));
    // Nothing is modal: the browse waits, disabled, the frame does not.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(!m_browse->isEnabled());
    QVERIFY(m_frame->isEnabled());
    QVERIFY(m_frame->command(FrameCommand::BrowsePeople)->isEnabled());
    // The keys of the query window go to its first value.
    QCOMPARE(query->focusWidget(), static_cast<QWidget *>(query->valueEdit(0)));
    QTest::keyClicks(query->valueEdit(2), QStringLiteral("m"));
    QTest::keyClick(query->valueEdit(2), Qt::Key_Return);
    QTRY_VERIFY(m_browse->isEnabled());
    QCOMPARE(m_browse->browse()->model()->rowCount(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_browse->list()));
}

void BrowseFrameTest::statusSectionSaysWhatNarrowsTheList_data()
{
    QTest::addColumn<QString>("typed");        // on the last-name tab
    QTest::addColumn<QString>("gender");       // a query on gender, empty: none
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");
    QTest::newRow("nothing") << "" << "" << "" << "";
    QTest::newRow("typed") << "mi" << "" << "Name has \"MI\"" << "Last name contains \"MI\"";
    QTest::newRow("query") << "" << "F" << "Query" << "query: Gender Equals \"F\"";
    QTest::newRow("both") << "l" << "M" << "Name has \"L\", Query"
                          << "Last name contains \"L\"; query: Gender Equals \"M\"";
    QTest::newRow("typed, none left") << "zz" << "" << "no matching people"
                                      << "no matching people: Last name contains \"ZZ\"";
    QTest::newRow("query, none left") << "" << "X" << "no matching people"
                                      << "no matching people: query: Gender Equals \"X\"";
}

void BrowseFrameTest::statusSectionSaysWhatNarrowsTheList()
{
    QFETCH(QString, typed);
    QFETCH(QString, gender);
    QFETCH(QString, summary);
    QFETCH(QString, details);
    f.add(1, "Ann", "Smith", "F");
    f.add(2, "Bob", "Miller", "M");
    BrowsePeopleWindow *w = f.open();
    if (!gender.isEmpty())
        w->qbe()->setQuery(QbeQuery{{{QStringLiteral("Gender"), BrowseCondition::Op::Equal, gender}}});
    if (!typed.isEmpty()) {
        f.selectTab(1);
        f.type(typed);
    }
    QCOMPARE(w->statusSection(), summary);
    QCOMPARE(w->statusSectionDetails(), details);
    // Back on the identifier tab the typed text no longer narrows the list.
    f.selectTab(0);
    QCOMPARE(w->statusSection().isEmpty(), gender.isEmpty());
}

void BrowseFrameTest::frameShowsTheActiveBrowsesSection()
{
    f.add(1, "Ann", "Smith", "F");
    QVERIFY(openInFrame());
    QLabel *section = m_frame->statusSection(2);
    QCOMPARE(section->text(), QString());
    // Ctrl+Tab is the browse's, not the frame's window switching.
    QTest::keyClick(m_browse->list(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(m_browse->tabSheet()->currentIndex(), 1);
    QTest::keyClicks(m_browse->list(), QStringLiteral("q"));
    QTRY_COMPARE(section->text(), QStringLiteral("no matching people"));
    QCOMPARE(section->toolTip(), QStringLiteral("no matching people: Last name contains \"Q\""));
    QTest::keyClick(m_browse->list(), Qt::Key_Backspace);
    QTRY_COMPARE(section->text(), QString());
    // Another window active: its own (empty) section.
    QTest::keyClicks(m_browse->list(), QStringLiteral("sm"));
    QTRY_COMPARE(section->text(), QStringLiteral("Name has \"SM\""));
    QSignalSpy opened(m_frame.get(), &MainWindow::childOpened);
    m_frame->command(FrameCommand::BrowsePeople)->trigger();
    QTRY_COMPARE(opened.count(), 1);
    QTRY_COMPARE(section->text(), QString());
}

BrowsePeopleWindow *BrowseFrameTest::openInFrame()
{
    m_frame = std::make_unique<MainWindow>();
    m_frame->show();
    if (!QTest::qWaitForWindowExposed(m_frame.get()))
        return nullptr;
    QSignalSpy opened(m_frame.get(), &MainWindow::childOpened);
    m_frame->command(FrameCommand::BrowsePeople)->trigger();
    if (!opened.wait(5000))
        return nullptr;
    m_browse = qobject_cast<BrowsePeopleWindow *>(m_frame->activeChild());
    m_frame->activateWindow();
    if (!QTest::qWaitForWindowActive(m_frame.get()))
        return nullptr;
    return m_browse;
}

void BrowseFrameTest::keysGoBackToTheBrowseAfterItsMessages_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("editing");
    QTest::newRow("Save Record, Yes") << "tab" << int(Answer::Yes) << false;
    QTest::newRow("Save Record, No") << "tab" << int(Answer::No) << false;
    QTest::newRow("Save Record, Cancel") << "tab" << int(Answer::Cancel) << true;
    QTest::newRow("Confirm Delete, No") << "delete" << int(Answer::No) << false;
    QTest::newRow("Confirm Delete, Yes") << "delete" << int(Answer::Yes) << false;
}

void BrowseFrameTest::keysGoBackToTheBrowseAfterItsMessages()
{
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(bool, editing);
    f.add(1, "Ann", "Adams", "F");
    f.add(2, "Bob", "Brown", "M");
    f.add(3, "Cid", "Clark", "M");
    QVERIFY(openInFrame());
    FocusTakingPresenter boxes(&f.messages());
    f.messages().answerNext(Answer(answer));
    if (command == QLatin1String("tab")) {
        QTest::keyClick(m_browse->list(), Qt::Key_Return, Qt::ControlModifier);
        QLineEdit *editor = m_browse->browse()->editInPlace()->editor();
        QVERIFY(editor);
        editor->clear();
        QTest::keyClicks(editor, QStringLiteral("Eve"));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } else {
        QTest::keyClick(m_browse->list(), Qt::Key_Delete);
    }
    QCOMPARE(f.messages().titles().size(), 1);
    QVERIFY(boxes.tookFocus);
    QCOMPARE(this->editing(), editing);
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    // The keys reach the row editor, or the list with a row highlighted.
    if (editing) {
        QTRY_COMPARE(QApplication::focusWidget(), m_browse->browse()->editInPlace()->editor());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        return;
    }
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_browse->list()));
    QVERIFY(m_browse->browse()->current());
    QVERIFY(m_browse->list()->selectionModel()->isRowSelected(m_browse->browse()->currentRow(), QModelIndex()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(m_browse->browse()->current()->values[0], m_browse->browse()->model()->row(1).values[0]);
}

QTEST_MAIN(BrowseFrameTest)
#include "tst_browse_frame.moc"
