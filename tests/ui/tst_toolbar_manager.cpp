// The toolbar manager: which buttons a window handles, their tips, and
// presses reaching the window's handlers.

#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QSignalSpy>
#include <QtTest>

using namespace qm;

// Exercises a ToolbarManager without a window: the tests set handlers, enabled states and tips,
// then call dispatch() as a click would. Each case that needs state builds its own manager, so
// nothing carries over between cases. Two signals are watched through QSignalSpy: `pressed` for
// presses that got through and `changed` for real changes of state. The spies count from their
// construction, so the expected totals depend on the order of the calls within a case.
class ToolbarManagerTest : public QObject {
    Q_OBJECT
private slots:
    void buttonsInToolbarOrderWithTheirTips()
    {
        // The comparison is by position, so moving a button in the toolbar fails here even when
        // the set of numbers stays the same.
        const QList<int> order{3006, 3008, 3010, 3011, 3009, 3007, 3005,
                               3004, 3001, 3002, 3003, 3012, 3013};
        QCOMPARE(ToolbarManager::buttons(), order);
        QCOMPARE(ToolbarManager::defaultToolTip(ToolButton::Insert), QStringLiteral("Insert a New Record"));
        QCOMPARE(ToolbarManager::defaultToolTip(ToolButton::History), QStringLiteral("Previous value"));
        QCOMPARE(ToolbarManager::defaultToolTip(3000), QString());
    }

    void pressReachesTheHandlerOnlyWhenEnabled()
    {
        ToolbarManager m;
        QSignalSpy pressed(&m, &ToolbarManager::pressed);
        int calls = 0;
        // A fresh manager has no handler for Down and refuses the press. The spy is already
        // listening, so the count of 1 below also proves that this refusal emitted nothing.
        QVERIFY(!m.dispatch(ToolButton::Down));
        m.setHandler(ToolButton::Down, [&] { ++calls; });
        QVERIFY(m.isEnabled(ToolButton::Down));
        QVERIFY(m.dispatch(ToolButton::Down));
        QCOMPARE(calls, 1);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).toInt(), int(ToolButton::Down));

        m.setEnabled(ToolButton::Down, false);
        QVERIFY(!m.dispatch(ToolButton::Down));
        QCOMPARE(calls, 1);

        // Enabled without a handler: the window listens to `pressed`.
        m.setEnabled(ToolButton::Help, true);
        QVERIFY(m.dispatch(ToolButton::Help));
        QCOMPARE(pressed.count(), 2);
    }

    void changesAreAnnouncedOnce()
    {
        ToolbarManager m;
        QSignalSpy changed(&m, &ToolbarManager::changed);
        m.setEnabled(ToolButton::Top, true);
        m.setEnabled(ToolButton::Top, true);   // no change
        QCOMPARE(changed.count(), 1);
        m.setToolTip(ToolButton::Insert, QStringLiteral("Insert a new Record"));
        QCOMPARE(m.toolTip(ToolButton::Insert), QStringLiteral("Insert a new Record"));
        m.setToolTip(ToolButton::Insert, QString());
        QCOMPARE(m.toolTip(ToolButton::Insert), QStringLiteral("Insert a New Record"));
        // Three changes so far: Top enabled once, the Insert tip replaced, and the tip reset. A
        // null tip brings the default text back and counts as a change.
        QCOMPARE(changed.count(), 3);
        m.setAllEnabled(false);
        QCOMPARE(changed.count(), 4);
        QVERIFY(!m.isEnabled(ToolButton::Top));
        // Numbers outside 3001-3013 are not buttons.
        m.setEnabled(3014, true);
        QVERIFY(!m.isEnabled(3014));
        QCOMPARE(changed.count(), 4);
    }

    void aHandlerMayDisableItsOwnButton()
    {
        ToolbarManager m;
        int calls = 0;
        // The handler replaces itself while it is still running, so dispatch() has to keep the
        // running callable alive until it returns. The first press still reports true although the
        // button is disabled by then.
        m.setHandler(ToolButton::Insert, [&] {
            ++calls;
            m.setHandler(ToolButton::Insert, nullptr);
            m.setEnabled(ToolButton::Insert, false);
        });
        QVERIFY(m.dispatch(ToolButton::Insert));
        QVERIFY(!m.dispatch(ToolButton::Insert));
        QCOMPARE(calls, 1);
    }
};

QTEST_MAIN(ToolbarManagerTest)
#include "tst_toolbar_manager.moc"
