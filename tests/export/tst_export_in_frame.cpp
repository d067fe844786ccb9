// ExcelExportWindow as the frame starts it: from the "&Excel Export" entry,
// as an MDI child, two at once, each closing on its own.

#include "app/frame_commands.h"
#include "app/main_window.h"
#include "export/export_procedures.h"
#include "export/export_window.h"
#include "export/filter_wizard.h"
#include "export_test_support.h"
#include "framework/core/error_manager.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/window/procedures.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <memory>

using namespace qm;
using namespace qm::test;

class ExportInFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<qm::ProcedureWindow *>(); }

    void init()
    {
        m_folder = std::make_unique<WorkFolder>();
        QVERIFY(m_folder->isValid());
        ErrorManager::instance().reset();
        m_messages = std::make_unique<ScriptedPresenter>(ScriptedPresenter::FatalMode::Record);
        QString why;
        QVERIFY2(openPeople(*m_folder, samplePeople(), &why), qPrintable(why));
        closePeople();
        clearProcedures();
        registerExportProcedures();
        m_dialog = std::make_unique<SaveDialogScript>();
        m_dialog->answer(m_folder->file("frame.xls"));
    }

    void cleanup()
    {
        m_dialog.reset();
        clearProcedures();
        m_messages.reset();
        m_folder.reset();
    }

    void menuEntryStartsWindowsThatRunAndClose()
    {
        MainWindow frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QSignalSpy opened(&frame, &MainWindow::childOpened);
        QAction *entry = frame.command(FrameCommand::ExcelExport);
        QVERIFY(entry->isEnabled());
        entry->trigger();
        entry->trigger();
        QTRY_COMPARE(opened.count(), 2);

        QList<ExcelExportWindow *> windows;
        for (QMdiSubWindow *sub : frame.mdiArea()->subWindowList()) {
            if (auto *window = qobject_cast<ExcelExportWindow *>(sub->widget()))
                windows << window;
        }
        QCOMPARE(windows.size(), 2);
        QCOMPARE(windows[0]->windowTitle(), "Excel Export - Template Generated Code");
        QVERIFY(windows[0]->size().width() >= windows[0]->sizeHint().width());
        QVERIFY(windows[0]->size().height() >= windows[0]->sizeHint().height());
        QCOMPARE(PeopleFile::shared().useCount(), 2);

        QSignalSpy finished(windows[1], &ExcelExportWindow::exportFinished);
        windows[1]->startExport();
        QVERIFY(finished.count() == 1 || finished.wait(20000));
        QVERIFY(windows[1]->lastOutcome().succeeded());
        QCOMPARE(readSheet(m_folder->file("frame.xls")).rows, 7);
        // The frame's status bar says what went where; no box is shown.
        QCOMPARE(frame.statusBar()->currentMessage(),
                 QStringLiteral("6 records exported to frame.xls and ./people_exp.csv"));

        // "Close" ends the window and its MDI frame; the other stays.
        QTest::mouseClick(windows[1]->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(frame.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(PeopleFile::shared().useCount(), 1);
        frame.close();
        QTRY_COMPARE(PeopleFile::shared().useCount(), 0);
        QCOMPARE(m_messages->messages().size(), 0);
    }

    // While the window waits (a run, the filter wizard) its controls are off;
    // the focus must not wander into another child, which would then come to
    // the front, and afterwards the control the user pressed has it again.
    void waitingWindowStaysInFront_data()
    {
        QTest::addColumn<bool>("wizard");
        QTest::newRow("export run") << false;
        QTest::newRow("filter wizard") << true;
    }

    void waitingWindowStaysInFront()
    {
        QFETCH(bool, wizard);
        MainWindow frame;
        frame.show();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        auto *other = new OtherChild;
        frame.addChild(other);
        QSignalSpy opened(&frame, &MainWindow::childOpened);
        frame.command(FrameCommand::ExcelExport)->trigger();
        QTRY_COMPARE(opened.count(), 1);
        auto *window = qobject_cast<ExcelExportWindow *>(opened.at(0).at(0).value<ProcedureWindow *>());
        QVERIFY(window);
        QMdiSubWindow *sub = frame.mdiArea()->activeSubWindow();
        QVERIFY(sub && sub->widget() == window);

        QPushButton *pressed = wizard ? window->wizardButton() : window->exportButton();
        pressed->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), pressed);
        if (wizard) {
            QTest::mouseClick(pressed, Qt::LeftButton);
            QTRY_VERIFY(window->filterWizard() && window->filterWizard()->isVisible());
            auto *ok = window->filterWizard()->findChild<QPushButton *>(QStringLiteral("BUTTON1"));
            QVERIFY(ok);
            QTest::mouseClick(ok, Qt::LeftButton);
            QTRY_VERIFY(!window->filterWizard());
        } else {
            QSignalSpy finished(window, &ExcelExportWindow::exportFinished);
            QTest::mouseClick(pressed, Qt::LeftButton);
            QVERIFY(finished.count() == 1 || finished.wait(20000));
            QVERIFY(window->lastOutcome().succeeded());
        }
        // The frame is the active window again, as the window system makes it.
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QCOMPARE(frame.mdiArea()->activeSubWindow(), sub);
        QTRY_COMPARE(QApplication::focusWidget(), pressed);
        QVERIFY(!other->edit->hasFocus());
        // The focus coming back does not wipe what the run said.
        if (!wizard)
            QCOMPARE(frame.statusBar()->currentMessage(), "6 records exported to frame.xls and ./people_exp.csv");
        frame.close();
        QTRY_COMPARE(PeopleFile::shared().useCount(), 0);
    }

private:
    // Another child of the frame that would take the focus.
    class OtherChild : public ProcedureWindow {
    public:
        OtherChild() : ProcedureWindow(QStringLiteral("Browsepeople"))
        {
            edit = new QLineEdit(this);
            resize(200, 100);
        }
        QLineEdit *edit = nullptr;
    };

    std::unique_ptr<WorkFolder> m_folder;
    std::unique_ptr<ScriptedPresenter> m_messages;
    std::unique_ptr<SaveDialogScript> m_dialog;
};

QTEST_MAIN(ExportInFrameTest)
#include "tst_export_in_frame.moc"
