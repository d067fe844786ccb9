// The window-manager base: names and codes at start and end, the one close
// path, MDI frames that follow their window, and window-modal runs.

#include "framework/core/error_manager.h"
#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace qm;

namespace {
// A window whose hooks the tests steer: allowClose decides whether a close is accepted, ended
// counts the calls of windowEnded(), and endOnShow makes a modal run finish without a user.
class TestWindow : public ProcedureWindow {
public:
    explicit TestWindow(const QString &name = QStringLiteral("Browsepeople"))
        : ProcedureWindow(name) {}
    bool allowClose = true;
    int ended = 0;
    // Ends itself with this result as soon as it is shown (for modal runs).
    std::optional<Response> endOnShow;

protected:
    bool canClose() override { return allowClose; }
    void windowEnded() override { ++ended; }
    void showEvent(QShowEvent *e) override
    {
        ProcedureWindow::showEvent(e);
        // The result is set before the close, because it is handed out when the window ends. The
        // close is queued so that showing the window is finished first and a modal run is already
        // waiting for it.
        if (endOnShow) {
            setResult(*endOnShow);
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    }
};
} // namespace

class ProcedureWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The procedure name, the request and response codes and the registry are shared by the
        // whole process. Without this reset, a test would see what the one before it left behind,
        // and a factory could outlive the locals it refers to.
        ErrorManager::instance().reset();
        GlobalCodes::reset();
        clearProcedures();
    }

    void startTakesOverTheRequestAndNamesTheProcedure()
    {
        // Both codes are set before the window exists, because its constructor picks them up. It
        // keeps the request for itself and clears the two global codes, so an old Completed cannot
        // pass for this window's answer.
        GlobalCodes::setRequest(Request::View);
        GlobalCodes::setResponse(Response::Completed);
        TestWindow w;
        QCOMPARE(w.request(), Request::View);
        QCOMPARE(GlobalCodes::request(), Request::None);
        QCOMPARE(GlobalCodes::response(), Response::None);
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Browsepeople"));
        QCOMPARE(w.helpTopic(), QStringLiteral("Browsepeople"));
        QVERIFY(w.toolbarManager());
        // Every button starts disabled; a window has to enable those it supports.
        for (int n : ToolbarManager::buttons())
            QVERIFY(!w.toolbarManager()->isEnabled(n));
    }

    void endSetsTheResponseOnceAndClearsTheName()
    {
        // Created with new because the window deletes itself once closed; the guard turns null
        // when that has happened.
        auto *w = new TestWindow;
        QPointer<TestWindow> guard(w);
        QSignalSpy finished(w, &ProcedureWindow::finished);
        w->toolbarManager()->setEnabled(ToolButton::Insert, true);
        w->setResult(Response::Completed);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->close());
        // One close gives one signal, whose first argument is the result set above. The same value
        // is left in the global response.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Response>(), Response::Completed);
        QCOMPARE(GlobalCodes::response(), Response::Completed);
        QCOMPARE(ErrorManager::instance().procedure(), QString());
        // The window can still be read here, because deletion on close is deferred until the event
        // loop runs again. The wait at the end of this test lets that happen.
        QCOMPARE(w->ended, 1);
        // An ended window no longer offers its buttons to the frame.
        QVERIFY(!w->toolbarManager()->isEnabled(ToolButton::Insert));
        QTRY_VERIFY(guard.isNull());   // deleted on close
    }

    void canCloseFalseKeepsTheWindowOpen()
    {
        TestWindow w;
        // This window lives on the stack, so it must not delete itself when the second close
        // succeeds.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.allowClose = false;
        QSignalSpy finished(&w, &ProcedureWindow::finished);
        w.show();
        // A refused close leaves no trace: the window stays visible, nothing is signalled and the
        // procedure name remains.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Browsepeople"));
        w.allowClose = true;
        QVERIFY(w.close());
        // Still 1 after two attempts, since the refused one did not count as an end.
        QCOMPARE(w.ended, 1);
    }

    void namesOfWindowsEndingOutOfOrderAreClearedEach()
    {
        auto *a = new TestWindow(QStringLiteral("Browsepeople"));
        auto *b = new TestWindow(QStringLiteral("ExcelExportWindow"));
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("ExcelExportWindow"));
        // The older window ends first. The name shown belongs to the newer one and must stay. When
        // that one closes too, the name becomes empty and does not fall back to Browsepeople,
        // which has already ended.
        a->close();
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("ExcelExportWindow"));
        b->close();
        QCOMPARE(ErrorManager::instance().procedure(), QString());
    }

    void mdiFrameFollowsItsWindow()
    {
        QMdiArea area;
        area.resize(600, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        // The window closes itself: its MDI frame goes too.
        auto *self = new TestWindow;
        QPointer<QMdiSubWindow> sub1 = area.addSubWindow(self);
        sub1->show();
        self->close();
        // Either outcome is accepted, a deleted frame or a hidden one; what matters is that no
        // empty frame stays on screen.
        QTRY_VERIFY(sub1.isNull() || !sub1->isVisible());
        QCOMPARE(self == nullptr, false);

        // The MDI frame is closed: the window's close handling runs.
        auto *other = new TestWindow;
        other->setResult(Response::Completed);
        QSignalSpy finished(other, &ProcedureWindow::finished);
        QPointer<QMdiSubWindow> sub2 = area.addSubWindow(other);
        // The frame deletes itself on closing, which the null check on sub2 waits for.
        sub2->setAttribute(Qt::WA_DeleteOnClose);
        sub2->show();
        // Closing the frame goes through the window's own close handling. The count of 1 shows
        // that the window does not end twice, once for the frame and once for itself.
        QVERIFY(sub2->close());
        QCOMPARE(finished.count(), 1);
        QTRY_VERIFY(sub2.isNull());

        // A window that refuses keeps its MDI frame open.
        auto *stubborn = new TestWindow;
        stubborn->allowClose = false;
        QMdiSubWindow *sub3 = area.addSubWindow(stubborn);
        sub3->show();
        // The window's refusal has to reach the caller of the frame's close(), or the frame would
        // vanish around a window that is still running.
        QVERIFY(!sub3->close());
        QVERIFY(sub3->isVisible());
        stubborn->allowClose = true;
        QVERIFY(sub3->close());
    }

    void registryCreatesNewInstances()
    {
        QVERIFY(!isProcedureRegistered(QStringLiteral("Browsepeople")));
        // An unknown name gives a null pointer, which callers have to check for.
        QCOMPARE(createProcedure(QStringLiteral("Browsepeople")), nullptr);
        registerProcedure(QStringLiteral("Browsepeople"), [] { return new TestWindow; });
        QVERIFY(isProcedureRegistered(QStringLiteral("Browsepeople")));
        // The caller owns what createProcedure() returns. Both windows are alive at the same time,
        // so different addresses prove that the factory made a new one for each call.
        std::unique_ptr<ProcedureWindow> a(createProcedure(QStringLiteral("Browsepeople")));
        std::unique_ptr<ProcedureWindow> b(createProcedure(QStringLiteral("Browsepeople")));
        QVERIFY(a && b && a != b);
        QCOMPARE(registeredProcedures(), QStringList{QStringLiteral("Browsepeople")});
    }

    void modalRunHandsOverTheRequestAndReturnsTheResponse_data()
    {
        QTest::addColumn<Request>("request");
        QTest::addColumn<Response>("result");
        QTest::newRow("process, completed") << Request::Process << Response::Completed;
        QTest::newRow("view, cancelled") << Request::View << Response::Cancelled;
    }

    void modalRunHandsOverTheRequestAndReturnsTheResponse()
    {
        QFETCH(Request, request);
        QFETCH(Response, result);
        QWidget caller;
        caller.show();
        QVERIFY(QTest::qWaitForWindowExposed(&caller));
        Request seen = Request::None;
        Qt::WindowModality modality = Qt::NonModal;
        // The factory notes the request while the window is being made, which shows that the run
        // sets the global request before it calls the factory. It refers to locals of this test,
        // so it must not be called after the test returns; init() empties the registry before the
        // next row.
        registerProcedure(QStringLiteral("PrintPEO:KeyLastName"), [&] {
            auto *w = new TestWindow(QStringLiteral("PrintPEO:KeyLastName"));
            seen = w->request();
            w->endOnShow = result;
            return w;
        });
        // A leftover from an earlier procedure. In the cancelled row the answer would wrongly be
        // Completed if the run did not clear it.
        GlobalCodes::setResponse(Response::Completed);
        // Blocks until the window has closed, which endOnShow brings about; without it the run
        // would wait for a user.
        const Response answer = runProcedureModal(QStringLiteral("PrintPEO:KeyLastName"), request, &caller);
        QCOMPARE(seen, request);
        QCOMPARE(answer, result);
        QCOMPARE(GlobalCodes::response(), result);
        QCOMPARE(GlobalCodes::request(), Request::None);
        Q_UNUSED(modality);
    }

    void modalRunOfAnUnregisteredProcedureIsCancelled()
    {
        // With no window to run, the call returns at once, and the caller can treat it like a
        // window the user left.
        QCOMPARE(runProcedureModal(QStringLiteral("PrintPEO:KeyId"), Request::Process),
                 Response::Cancelled);
    }

    void windowDestroyedWithoutClosingStillAnswers()
    {
        auto *w = new TestWindow;
        w->setResult(Response::Completed);
        // No close event is sent here. TestWindow has no destructor of its own, so the response
        // and the name are settled while the base class is destroyed, when overrides such as
        // windowEnded() can no longer be reached.
        delete w;
        QCOMPARE(GlobalCodes::response(), Response::Completed);
        QCOMPARE(ErrorManager::instance().procedure(), QString());
    }
};

QTEST_MAIN(ProcedureWindowTest)
#include "tst_procedure_window.moc"
