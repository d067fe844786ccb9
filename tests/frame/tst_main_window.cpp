// The frame `Main`: its menu tree with status texts, toolbar, status bar,
// starting children, routing toolbar presses to the active child, standard
// actions and help.

#include "app/frame_commands.h"
#include "app/frame_toolbar.h"
#include "app/main_window.h"
#include "app/program.h"
#include "framework/core/error_manager.h"
#include "people/people.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/help_window.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/report/program_printer.h"
#include "test_child.h"

#include <QClipboard>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using namespace qm;
namespace FC = qm::FrameCommand;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initProgramResources(); }

    void init()
    {
        ErrorManager::instance().reset();
        clearProcedures();
        for (const char *name : {"Browsepeople", "PrintPEO:KeyId", "PrintPEO:KeyLastName", "ExcelExportWindow"}) {
            const QString procedure = QString::fromLatin1(name);
            registerProcedure(procedure, [this, procedure] {
                auto *c = new TestChild(procedure);
                m_opened.append(c);
                return c;
            });
        }
        m_frame = new MainWindow;
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame));
    }

    void cleanup()
    {
        for (TestChild *c : m_opened)
            if (c)
                c->allowClose = true;
        m_opened.clear();
        m_frame->close();
        delete m_frame.data();
        HelpWindow::shutdown();
        ProgramPrinter::setSetupDialog(nullptr);
    }

    void frameWindow()
    {
        QCOMPARE(m_frame->windowTitle(), QStringLiteral("Application"));
        QCOMPARE(m_frame->size(), DialogUnits::toPixels(m_frame, 400, 240));
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Main"));
        QVERIFY(m_frame->maximumSize().width() > m_frame->width());   // resizable
        // Status bar: the message area, then 80, 120 and 45 units.
        QCOMPARE(m_frame->statusSection(2)->width(), DialogUnits::toPixelsX(m_frame, 80));
        QCOMPARE(m_frame->statusSection(3)->width(), DialogUnits::toPixelsX(m_frame, 120));
        QCOMPARE(m_frame->statusSection(4)->width(), DialogUnits::toPixelsX(m_frame, 45));
        QVERIFY(m_frame->statusSection(4)->geometry().right() <= m_frame->statusBar()->width());
        QVERIFY(m_frame->statusSection(2)->x() > m_frame->statusBar()->width() / 4);
    }

    // The third section names the store of the people table, never with a
    // password.
    void storeInStatusBar_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << QStringLiteral("PEOPLE.sqlite") << QStringLiteral("PEOPLE.sqlite");
        QTest::newRow("server URI") << QStringLiteral("postgresql://anna:s3cret@office-server/people?sslmode=require")
                                    << QStringLiteral("PostgreSQL people on office-server");
        QTest::newRow("server key=value") << QStringLiteral("host=office-server dbname=people password=s3cret")
                                          << QStringLiteral("PostgreSQL people on office-server");
    }
    void storeInStatusBar()
    {
        QFETCH(QString, database);
        QFETCH(QString, shown);
        PeopleFile::shared().useDatabase(database);
        MainWindow frame;
        PeopleFile::shared().setPath(QStringLiteral("PEOPLE.sqlite"));
        QLabel *store = frame.statusSection(3);
        QCOMPARE(store->toolTip(), shown);
        QVERIFY(!store->text().isEmpty());
        for (const QString &text : {store->text(), store->toolTip(), frame.windowTitle()})
            QVERIFY(!text.contains(QStringLiteral("s3cret")));
    }

    void menuTree_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("-1") << -1 << "&File" << "";
        QTest::newRow("-2") << -2 << "&File/&Print Setup ..." << "Setup printer";
        QTest::newRow("-3") << -3 << "&File/E&xit" << "Exit this application";
        QTest::newRow("-4") << -4 << "&Edit" << "";
        QTest::newRow("-5") << -5 << "&Edit/Cu&t" << "Remove item to Windows Clipboard";
        QTest::newRow("-6") << -6 << "&Edit/&Copy" << "Copy item to Windows Clipboard";
        QTest::newRow("-7") << -7 << "&Edit/&Paste" << "Paste contents of Windows Clipboard";
        QTest::newRow("-8") << -8 << "&Excel Export" << "";
        QTest::newRow("-9") << -9 << "&Browse" << "";
        QTest::newRow("-10") << -10 << "&Browse/Browse the people file" << "Browse people";
        QTest::newRow("-11") << -11 << "&Reports" << "Report data";
        QTest::newRow("-12") << -12 << "&Reports/Report the people file" << "";
        QTest::newRow("-13") << -13 << "&Reports/Report the people file/New Style Report"
                             << "Print ordered by the PEO:KeyId key";
        QTest::newRow("-14") << -14 << "&Reports/Report the people file/Print by PEO:KeyLastName key"
                             << "Print ordered by the PEO:KeyLastName key";
        QTest::newRow("-15") << -15 << "&Window" << "Create and Arrange windows";
        QTest::newRow("-16") << -16 << "&Window/T&ile" << "Make all open windows visible";
        QTest::newRow("-17") << -17 << "&Window/&Cascade" << "Stack all open windows";
        QTest::newRow("-18") << -18 << "&Window/&Arrange Icons" << "Align all window icons";
        QTest::newRow("-19") << -19 << "&Help" << "Windows Help";
        QTest::newRow("-20") << -20 << "&Help/&Contents" << "View the contents of the help file";
        QTest::newRow("-21") << -21 << "&Help/&Search for Help On..." << "Search for help on a subject";
        QTest::newRow("-22") << -22 << "&Help/&How to Use Help" << "How to use Windows Help";
    }

    void menuTree()
    {
        QFETCH(int, number);
        QFETCH(QString, path);
        QFETCH(QString, statusText);
        // Walk the menu bar by the texts of the path.
        const QStringList parts = path.split(QLatin1Char('/'));
        QList<QAction *> level = m_frame->menuBar()->actions();
        QAction *found = nullptr;
        for (const QString &part : parts) {
            found = nullptr;
            for (QAction *a : level)
                if (a->text() == part)
                    found = a;
            QVERIFY2(found, qPrintable(part));
            if (found->menu())
                level = found->menu()->actions();
        }
        QCOMPARE(found, m_frame->command(number));
        QCOMPARE(found->statusTip(), statusText);
        QCOMPARE(found->data().toInt(), number);
    }

    void menuOrderAndSeparator()
    {
        QStringList bar;
        for (QAction *a : m_frame->menuBar()->actions())
            bar.append(a->text());
        QCOMPARE(bar, (QStringList{"&File", "&Edit", "&Excel Export", "&Browse", "&Reports",
                                   "&Window", "&Help"}));
        const QList<QAction *> file = m_frame->command(FC::FileMenu)->menu()->actions();
        QCOMPARE(file.size(), 3);
        QVERIFY(file.at(1)->isSeparator());
        QStringList help;
        for (QAction *a : m_frame->command(FC::HelpMenu)->menu()->actions())
            help.append(a->text());
        QCOMPARE(help, (QStringList{"&Contents", "&Search for Help On...", "&How to Use Help"}));
        QCOMPARE(m_frame->command(FC::Copy)->shortcut(), QKeySequence(QKeySequence::Copy));
        QVERIFY(!m_frame->command(FC::Exit)->shortcuts().isEmpty());
    }

    void statusTextShownWhileHighlighted_data()
    {
        QTest::addColumn<int>("number");
        for (int n : {FC::PrintSetup, FC::Exit, FC::Paste, FC::BrowsePeople, FC::PrintByKeyId,
                      FC::PrintByLastName, FC::Arrange, FC::HelpOnHelp})
            QTest::newRow(QByteArray::number(n).constData()) << n;
    }

    void statusTextShownWhileHighlighted()
    {
        QFETCH(int, number);
        QAction *entry = m_frame->command(number);
        // The chain of menus from the menu bar down to the entry.
        QList<QMenu *> chain;
        for (int parent = menuEntry(number)->parent; parent != 0; parent = menuEntry(parent)->parent)
            chain.prepend(m_frame->command(parent)->menu());
        m_frame->statusBar()->clearMessage();
        m_frame->menuBar()->setActiveAction(chain.first()->menuAction());
        QTRY_VERIFY(chain.first()->isVisible());
        for (int i = 1; i < chain.size(); ++i) {
            chain.at(i - 1)->setActiveAction(chain.at(i)->menuAction());
            QTest::keyClick(chain.at(i - 1), Qt::Key_Right);
            QTRY_VERIFY(chain.at(i)->isVisible());
        }
        chain.last()->setActiveAction(entry);
        QCOMPARE(m_frame->statusBar()->currentMessage(), entry->statusTip());
        QVERIFY(!entry->statusTip().isEmpty());
        // Shown whole: where section one is too narrow for it, the text
        // takes the whole bar while it stands.
        QStatusBar *bar = m_frame->statusBar();
        int right = bar->width() - 12;
        for (int section = 2; section <= 4; ++section)
            if (QLabel *label = m_frame->statusSection(section); label->isVisible())
                right = std::min(right, label->x() - 2);
        QVERIFY2(bar->fontMetrics().horizontalAdvance(entry->statusTip()) <= right - 6, qPrintable(entry->statusTip()));
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            (*it)->hide();
    }

    void toolbarButtons()
    {
        const QList<QAction *> actions = m_frame->frameToolbar()->actions();
        QStringList order;
        for (QAction *a : actions)
            order.append(a->isSeparator() ? QStringLiteral("|") : a->objectName());
        QCOMPARE(order, (QStringList{"?TOOLBAR:TOP", "?TOOLBAR:PAGEUP", "?TOOLBAR:UP",
                                     "?TOOLBAR:LOCATE", "?TOOLBAR:DOWN", "?TOOLBAR:PAGEDOWN",
                                     "?TOOLBAR:BOTTOM", "|", "?TOOLBAR:SELECT", "?TOOLBAR:INSERT",
                                     "?TOOLBAR:CHANGE", "?TOOLBAR:DELETE", "|",
                                     "?TOOLBAR:HISTORY", "?TOOLBAR:HELP"}));
        const QList<std::pair<int, QString>> tips{
            {3006, "Go to the First Page"}, {3008, "Go to the Prior Page"},
            {3010, "Go to the Prior Record"}, {3011, "Locate record"},
            {3009, "Go to the Next Record"}, {3007, "Go to the Next Page"},
            {3005, "Go to the Last Page"}, {3004, "Select This Record"},
            {3001, "Insert a New Record"}, {3002, "Edit This Record"},
            {3003, "Delete This Record"}, {3012, "Previous value"}, {3013, "Get Help"}};
        for (const auto &[number, tip] : tips) {
            QAction *b = m_frame->toolButton(number);
            QVERIFY(b);
            QCOMPARE(b->data().toInt(), number);
            QCOMPARE(b->toolTip(), tip);
            QVERIFY2(!b->isEnabled(), qPrintable(tip));
            QVERIFY2(!b->icon().pixmap(16, 16).isNull(), qPrintable(tip));   // our SVG draws
            auto *button = qobject_cast<QToolButton *>(m_frame->frameToolbar()->widgetForAction(b));
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            QCOMPARE(button->size(), DialogUnits::toPixels(m_frame, 16, 14));
        }
        QCOMPARE(m_frame->frameToolbar()->height(), DialogUnits::toPixelsY(m_frame, 22));
    }

    void startEntriesFollowTheRegistry()
    {
        for (int n : {FC::BrowsePeople, FC::ExcelExport, FC::PrintByKeyId, FC::PrintByLastName})
            QVERIFY(m_frame->command(n)->isEnabled());

        // A procedure that is not there: its entry is present and disabled.
        registerProcedure(QStringLiteral("ExcelExportWindow"), nullptr);
        MainWindow frame;
        QVERIFY(frame.command(FC::BrowsePeople)->isEnabled());
        QVERIFY(!frame.command(FC::ExcelExport)->isEnabled());
        QCOMPARE(frame.command(FC::ExcelExport)->text(), QStringLiteral("&Excel Export"));
        // Triggered anyway, it starts nothing.
        frame.command(FC::ExcelExport)->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(frame.children().size(), 0);
        QCOMPARE(m_opened.size(), 0);
    }

    void eachStartEntryStartsItsProcedure_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("procedure");
        QTest::newRow("-8") << int(FC::ExcelExport) << "ExcelExportWindow";
        QTest::newRow("-10") << int(FC::BrowsePeople) << "Browsepeople";
        QTest::newRow("-13") << int(FC::PrintByKeyId) << "PrintPEO:KeyId";
        QTest::newRow("-14") << int(FC::PrintByLastName) << "PrintPEO:KeyLastName";
    }

    void eachStartEntryStartsItsProcedure()
    {
        QFETCH(int, number);
        QFETCH(QString, procedure);
        m_frame->command(number)->trigger();
        m_frame->command(number)->trigger();
        QTRY_COMPARE(m_frame->children().size(), 2);
        for (ProcedureWindow *w : m_frame->children())
            QCOMPARE(w->procedure(), procedure);
    }

    void twoBrowseChoicesOpenTwoChildren()
    {
        m_frame->command(FC::BrowsePeople)->trigger();
        m_frame->command(FC::BrowsePeople)->trigger();
        // The frame does not wait: nothing is open yet when the choice returns.
        QCOMPARE(m_opened.size(), 0);
        QTRY_COMPARE(m_frame->children().size(), 2);
        QCOMPARE(m_opened.size(), 2);
        QVERIFY(m_opened.at(0) != m_opened.at(1));
        for (TestChild *c : m_opened) {
            auto *sub = qobject_cast<QMdiSubWindow *>(c->parentWidget());
            QVERIFY(sub);
            QCOMPARE(sub->mdiArea(), m_frame->mdiArea());
            QVERIFY(c->isVisible());
            QCOMPARE(c->size(), DialogUnits::toPixels(c, 240, 170));
        }
        QCOMPARE(m_frame->activeChild(), m_opened.at(1).data());
    }

    void toolbarPressesReachTheActiveChild()
    {
        m_frame->command(FC::BrowsePeople)->trigger();
        m_frame->command(FC::BrowsePeople)->trigger();
        QTRY_COMPARE(m_opened.size(), 2);
        TestChild *a = m_opened.at(0);
        TestChild *b = m_opened.at(1);
        a->handle({ToolButton::Down, ToolButton::Insert});
        a->toolbarManager()->setToolTip(ToolButton::Insert, QStringLiteral("Insert a new Record"));
        b->handle({ToolButton::Top});

        // b is active: only its button is enabled, with the frame's own tips.
        QCOMPARE(m_frame->activeChild(), b);
        QVERIFY(m_frame->toolButton(ToolButton::Top)->isEnabled());
        QVERIFY(!m_frame->toolButton(ToolButton::Down)->isEnabled());
        QCOMPARE(m_frame->toolButton(ToolButton::Insert)->toolTip(), QStringLiteral("Insert a New Record"));
        auto *topButton = m_frame->frameToolbar()->widgetForAction(m_frame->toolButton(ToolButton::Top));
        QTest::mouseClick(topButton, Qt::LeftButton);
        QTRY_COMPARE(b->presses, QList<int>{ToolButton::Top});

        // a becomes active: the toolbar follows it.
        m_frame->mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(a->parentWidget()));
        QCOMPARE(m_frame->activeChild(), a);
        QVERIFY(!m_frame->toolButton(ToolButton::Top)->isEnabled());
        QVERIFY(m_frame->toolButton(ToolButton::Down)->isEnabled());
        QCOMPARE(m_frame->toolButton(ToolButton::Insert)->toolTip(), QStringLiteral("Insert a new Record"));
        m_frame->toolButton(ToolButton::Down)->trigger();
        m_frame->toolButton(ToolButton::Insert)->trigger();
        QTRY_COMPARE(a->presses, (QList<int>{ToolButton::Down, ToolButton::Insert}));
        QCOMPARE(b->presses, QList<int>{ToolButton::Top});

        // A button the child enables later lights up at once.
        a->handle({ToolButton::Delete});
        QVERIFY(m_frame->toolButton(ToolButton::Delete)->isEnabled());

        // With the last child gone, every button is disabled again.
        a->close();
        b->close();
        QTRY_COMPARE(m_frame->children().size(), 0);
        QTRY_VERIFY(!m_frame->toolButton(ToolButton::Down)->isEnabled());
        QVERIFY(!m_frame->toolButton(ToolButton::Top)->isEnabled());
    }

    void closingTheFrameClosesTheChildrenFirst()
    {
        for (int i = 0; i < 2; ++i)
            m_frame->command(FC::BrowsePeople)->trigger();
        QTRY_COMPARE(m_opened.size(), 2);
        QPointer<TestChild> willing = m_opened.at(0);
        QPointer<TestChild> unwilling = m_opened.at(1);
        unwilling->allowClose = false;

        m_frame->command(FC::Exit)->trigger();
        QVERIFY(m_frame->isVisible());               // a child refused
        QCOMPARE(unwilling->closeAsked, 1);
        QTRY_VERIFY(willing.isNull());
        QCOMPARE(ErrorManager::instance().procedure(), QStringLiteral("Browsepeople"));

        unwilling->allowClose = true;
        QSignalSpy closed(m_frame, &MainWindow::frameClosed);
        m_frame->command(FC::Exit)->trigger();
        QVERIFY(!m_frame->isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(unwilling.isNull() || unwilling->hasEnded());
        QCOMPARE(ErrorManager::instance().procedure(), QString());
    }

    // A child opens with the focus on its first field: the control its start
    // chose, otherwise the first control that takes the focus.
    void childOpensWithTheFocusOnItsFirstField_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("first control") << false;
        QTest::newRow("chosen by the window") << true;
    }

    void childOpensWithTheFocusOnItsFirstField()
    {
        QFETCH(bool, chosen);
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        auto *child = new TestChild;
        auto *second = new QLineEdit(child);
        child->layout()->addWidget(second);
        if (chosen)
            second->setFocus();
        m_frame->addChild(child);
        QWidget *expected = chosen ? second : child->edit;
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    }

    void ctrlQEndsTheFrame()
    {
        const QList<QKeySequence> keys = m_frame->command(FC::Exit)->shortcuts();
        QVERIFY(keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
        for (const QKeySequence &key : keys)
            QCOMPARE(keys.count(key), 1);
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        QSignalSpy closed(m_frame.data(), &MainWindow::frameClosed);
        QTest::keyClick(m_frame, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(closed.count(), 1);
    }

    void sharedAccessLetterOnlyMovesTheHighlight()
    {
        // "&Edit" and "&Excel Export" share E: each Alt+E highlights the next
        // of the two titles, none starts a command, the titles stay as they are.
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        QMenuBar *bar = m_frame->menuBar();
        QAction *edit = m_frame->command(FC::EditMenu);
        QAction *excel = m_frame->command(FC::ExcelExport);
        const auto pressAltE = [] {
            QWidget *target = QApplication::activePopupWidget();
            if (!target)
                target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            QTest::keyClick(target, Qt::Key_E, Qt::AltModifier);
            QCoreApplication::processEvents();
        };
        for (QAction *expected : {edit, excel, edit, excel}) {
            pressAltE();
            QCOMPARE(bar->activeAction(), expected);
            QCOMPARE(edit->menu()->isVisible(), expected == edit);
        }
        QTest::qWait(50);
        QCOMPARE(m_opened.size(), 0);
        QCOMPARE(edit->text(), QStringLiteral("&Edit"));
        QCOMPARE(excel->text(), QStringLiteral("&Excel Export"));

        // Enter starts the highlighted command; a letter of its own opens its
        // menu as before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.at(0)->procedure(), QStringLiteral("ExcelExportWindow"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(m_frame->command(FC::BrowseMenu)->menu()->isVisible());
        m_frame->command(FC::BrowseMenu)->menu()->hide();
        QCOMPARE(m_opened.size(), 1);
    }

    void ctrlF4ClosesTheActiveChild()
    {
        m_frame->command(FC::BrowsePeople)->trigger();
        m_frame->command(FC::ExcelExport)->trigger();
        QTRY_COMPARE(m_opened.size(), 2);
        QTRY_COMPARE(m_frame->activeChild(), m_opened.at(1).data());
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        QTest::keyClick(m_opened.at(1)->edit, Qt::Key_F4, Qt::ControlModifier);
        QTRY_COMPARE(m_frame->children().size(), 1);
        QCOMPARE(m_frame->children().at(0), m_opened.at(0).data());
    }

    void focusedControlShowsItsStatusText()
    {
        m_frame->command(FC::BrowsePeople)->trigger();
        QTRY_COMPARE(m_opened.size(), 1);
        TestChild *child = m_opened.at(0);
        child->edit->setStatusTip(QStringLiteral("Browsing Records"));
        auto *inner = new QLineEdit(child->edit);   // a control inside it, as an editor in a list
        auto *plain = new QLineEdit(child);
        inner->show();
        plain->show();
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));

        const struct {
            QWidget *control;
            const char *text;
        } cases[] = {{plain, ""}, {child->edit, "Browsing Records"}, {plain, ""}, {inner, "Browsing Records"}};
        for (const auto &c : cases) {
            c.control->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), c.control);
            QCOMPARE(m_frame->statusBar()->currentMessage(), QString::fromLatin1(c.text));
        }
        // A text the focus did not put there (a menu entry's, a window's
        // message) stays when the focus moves to a control without one, as
        // when the frame first becomes active under an open menu.
        child->edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), child->edit);
        m_frame->statusBar()->showMessage(QStringLiteral("Setup printer"));
        plain->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), plain);
        QCOMPARE(m_frame->statusBar()->currentMessage(), QStringLiteral("Setup printer"));
        // The sections come back with a text that fits.
        m_frame->statusBar()->showMessage(QStringLiteral("%1 records exported to people.xls and ./people_exp.csv").arg(1000));
        QVERIFY(!m_frame->statusSection(3)->isVisible());
        m_frame->statusBar()->clearMessage();
        QVERIFY(m_frame->statusSection(3)->isVisible());
    }

    void editCommandsActOnTheFocusedWidget()
    {
        m_frame->command(FC::BrowsePeople)->trigger();
        QTRY_COMPARE(m_opened.size(), 1);
        QLineEdit *edit = m_opened.at(0)->edit;
        m_frame->activateWindow();
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->setText(QStringLiteral("Miller"));
        edit->selectAll();
        QApplication::clipboard()->clear();

        m_frame->command(FC::Copy)->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Miller"));
        QCOMPARE(edit->text(), QStringLiteral("Miller"));
        m_frame->command(FC::Cut)->trigger();
        QCOMPARE(edit->text(), QString());
        m_frame->command(FC::Paste)->trigger();
        m_frame->command(FC::Paste)->trigger();
        QCOMPARE(edit->text(), QStringLiteral("MillerMiller"));
    }

    void windowMenuArrangesTheChildren()
    {
        for (int i = 0; i < 3; ++i)
            m_frame->command(FC::BrowsePeople)->trigger();
        QTRY_COMPARE(m_opened.size(), 3);
        QList<QMdiSubWindow *> subs;
        for (TestChild *c : m_opened)
            subs.append(qobject_cast<QMdiSubWindow *>(c->parentWidget()));

        m_frame->command(FC::Tile)->trigger();
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                QVERIFY(!subs.at(i)->geometry().intersects(subs.at(j)->geometry()));

        m_frame->command(FC::Cascade)->trigger();
        QVERIFY(subs.at(0)->x() < subs.at(1)->x() && subs.at(1)->x() < subs.at(2)->x());
        QVERIFY(subs.at(0)->y() < subs.at(1)->y() && subs.at(1)->y() < subs.at(2)->y());

        subs.at(0)->showMinimized();
        subs.at(2)->showMinimized();
        subs.at(0)->move(40, 30);
        subs.at(2)->move(90, 10);
        m_frame->command(FC::Arrange)->trigger();
        const int bottom = m_frame->mdiArea()->viewport()->height();
        QCOMPARE(subs.at(0)->geometry().bottom() + 1, bottom);
        QCOMPARE(subs.at(2)->geometry().bottom() + 1, bottom);
        QCOMPARE(subs.at(0)->x(), 0);
        QCOMPARE(subs.at(2)->x(), subs.at(0)->width());
        QVERIFY(!subs.at(1)->isMinimized());
    }

    void printSetupUsesTheProgramPrinter()
    {
        QPrinter *seen = nullptr;
        QWidget *parent = nullptr;
        ProgramPrinter::setSetupDialog([&](QPrinter &p, QWidget *w) {
            seen = &p;
            parent = w;
            return true;
        });
        m_frame->command(FC::PrintSetup)->trigger();
        QCOMPARE(seen, &ProgramPrinter::printer());
        QCOMPARE(parent, m_frame.data());
    }

    void helpOpensAtTheRightTopic_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("topic");
        QTest::newRow("contents") << int(FC::HelpIndex) << "contents";
        QTest::newRow("how to use help") << int(FC::HelpOnHelp) << "helponhelp";
        QTest::newRow("search") << int(FC::HelpSearch) << "contents";
    }

    void helpOpensAtTheRightTopic()
    {
        QFETCH(int, number);
        QFETCH(QString, topic);
        m_frame->command(number)->trigger();
        HelpWindow *help = HelpWindow::instance();
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QCOMPARE(help->currentTopic(), topic);
        QVERIFY(help->listedTitles().contains(QStringLiteral("Browsing the people file")));
    }

    void f1OpensTheTopicOfTheWindow()
    {
        m_frame->command(FC::BrowsePeople)->trigger();
        QTRY_COMPARE(m_opened.size(), 1);
        QTest::keyClick(m_opened.at(0)->edit, Qt::Key_F1);
        QVERIFY(HelpWindow::instance()->isVisible());
        QCOMPARE(HelpWindow::instance()->currentTopic(), QStringLiteral("browsepeople"));

        // The frame itself, with no child: the frame's page.
        m_opened.at(0)->close();
        QTRY_COMPARE(m_frame->children().size(), 0);
        QTest::keyClick(m_frame, Qt::Key_F1);
        QCOMPARE(HelpWindow::instance()->currentTopic(), QStringLiteral("main"));
    }

    void helpClosesWithEscapeAndOpensOnATopicWithoutSearch()
    {
        HelpWindow::showSearch();
        HelpWindow *help = HelpWindow::instance();
        QVERIFY(QTest::qWaitForWindowActive(help));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("spreadsheet semicolon"));
        QCOMPARE(help->listedTitles(), QStringList{QStringLiteral("Excel Export")});
        // Opened on a topic, the help lists every topic again.
        HelpWindow::showTopic(QStringLiteral("Browsepeople"));
        QCOMPARE(help->currentTopic(), QStringLiteral("browsepeople"));
        QVERIFY(help->listedTitles().size() >= 8);
        QVERIFY(QTest::qWaitForWindowActive(help));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : help, Qt::Key_Escape);
        QTRY_VERIFY(!help->isVisible());
    }

    void helpSearchListsMatchingTopics()
    {
        HelpWindow::showSearch();
        HelpWindow *help = HelpWindow::instance();
        help->search(QStringLiteral("spreadsheet semicolon"));
        QCOMPARE(help->listedTitles(), QStringList{QStringLiteral("Excel Export")});
        help->search(QStringLiteral("no such words here"));
        QCOMPARE(help->listedTitles(), QStringList());
        help->search(QString());
        QVERIFY(help->listedTitles().size() >= 8);
        // Every page the contents lists exists, and every procedure has one.
        for (const char *name : {"Main", "Browsepeople", "PrintPEO:KeyId", "PrintPEO:KeyLastName",
                                 "ExcelExportWindow", "VXExFilterWiz"})
            QVERIFY2(QFile::exists(HelpWindow::pagePath(QString::fromLatin1(name))), name);
    }

private:
    QPointer<MainWindow> m_frame;
    QList<QPointer<TestChild>> m_opened;
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
