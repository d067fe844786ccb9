#include "app/main_window.h"

#include "app/edit_commands.h"
#include "app/frame_commands.h"
#include "app/frame_toolbar.h"
#include "app/menu_access_keys.h"
#include "app/procedure_names.h"
#include "framework/core/error_manager.h"
#include "people/people.h"
#include "framework/core/global_codes.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/help_window.h"
#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/report/program_printer.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>

namespace qm {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    ErrorManager::instance().setProcedure(QString::fromLatin1(ProcedureName::Main));
    GlobalCodes::takeRequest();

    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Application"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));

    m_mdi = new QMdiArea;
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    m_toolbar = new FrameToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    buildMenus();
    buildStatusBar();

    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainWindow::updateTarget);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { showStatusTextOf(now); });
    connect(m_toolbar, &FrameToolbar::pressedWithoutTarget, this, [this](int number) {
        // The frame's own handling: only its help button means anything here.
        if (number == ToolButton::Help)
            HelpWindow::showTopic(helpTopic());
    });

    resize(DialogUnits::toPixels(this, 400, 240));
}

MainWindow::~MainWindow()
{
    if (!m_ended)
        ErrorManager::instance().clearProcedure(QString::fromLatin1(ProcedureName::Main));
}

void MainWindow::buildMenus()
{
    QHash<int, QMenu *> menus;
    for (const MenuEntry &e : menuEntries()) {
        const QString text = QString::fromLatin1(e.text);
        QMenu *parentMenu = menus.value(e.parent);
        QAction *action = nullptr;
        if (e.isMenu) {
            auto *menu = new QMenu(text, this);
            menu->setObjectName(QString::fromLatin1(e.control));
            menus.insert(e.number, menu);
            action = parentMenu ? parentMenu->addMenu(menu) : menuBar()->addMenu(menu);
        } else {
            if (parentMenu && e.separatorBefore)
                parentMenu->addSeparator();
            action = parentMenu ? parentMenu->addAction(text) : menuBar()->addAction(text);
            const int number = e.number;
            connect(action, &QAction::triggered, this, [this, number] { runCommand(number); });
        }
        action->setObjectName(QString::fromLatin1(e.control));
        action->setData(e.number);
        action->setStatusTip(QString::fromLatin1(e.statusText));
        m_commands.insert(e.number, action);

        const QString procedure = procedureOf(e.number);
        if (!procedure.isEmpty())
            action->setEnabled(isProcedureRegistered(procedure));
    }

    // Where the platform's Quit key is Ctrl+Q already, binding both would make
    // the key ambiguous, and it would do nothing.
    QList<QKeySequence> exitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q); !exitKeys.contains(ctrlQ))
        exitKeys.append(ctrlQ);
    m_commands.value(FrameCommand::Exit)->setShortcuts(exitKeys);
    m_commands.value(FrameCommand::Cut)->setShortcut(QKeySequence::Cut);
    m_commands.value(FrameCommand::Copy)->setShortcut(QKeySequence::Copy);
    m_commands.value(FrameCommand::Paste)->setShortcut(QKeySequence::Paste);

    // "&Edit" and "&Excel Export" share their letter: it moves the highlight.
    new MenuAccessKeys(menuBar());

    // Ctrl+F4 closes the active child, as in every multiple-document program.
    // The frame holds the key once: each child's own system menu would hold
    // it too, and with two children open it would do nothing at all.
    auto *closeChild = new QAction(this);
    closeChild->setObjectName(QStringLiteral("closeActiveChild"));
    QList<QKeySequence> closeKeys{QKeySequence(Qt::CTRL | Qt::Key_F4)};
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(key))
            closeKeys.append(key);
    closeChild->setShortcuts(closeKeys);
    closeChild->setShortcutContext(Qt::WindowShortcut);
    connect(closeChild, &QAction::triggered, m_mdi, &QMdiArea::closeActiveSubWindow);
    addAction(closeChild);
}

void MainWindow::buildStatusBar()
{
    // Section one is the message area (status texts appear there); the
    // other three have their fixed widths.
    QStatusBar *bar = statusBar();
    for (int du : {80, 120, 45}) {
        auto *section = new QLabel;
        section->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        section->setFixedWidth(DialogUnits::toPixelsX(this, du));
        bar->addPermanentWidget(section);
        m_sections.append(section);
    }
    // A status text wider than section one (a long menu entry's, what an
    // export wrote) spans the whole bar while it stands, as the desktop's
    // menu help does; the sections come back with the next text.
    connect(bar, &QStatusBar::messageChanged, this, &MainWindow::fitStatusText);
    // Section three names the store of the people table (the file, or the
    // server and database), never with a password; the whole name is its
    // tool tip.
    const QString store = PeopleFile::shared().describe();
    QLabel *where = m_sections.at(1);
    where->setToolTip(store);
    where->setText(where->fontMetrics().elidedText(store, Qt::ElideMiddle, where->width() - 2 * where->frameWidth() - 4));
}

void MainWindow::fitStatusText(const QString &text)
{
    QStatusBar *bar = statusBar();
    // The room section one leaves: the bar less the sections, their gaps,
    // the message's margins and the size grip.
    int room = bar->width() - 2 * StatusMargin;
    for (QLabel *section : std::as_const(m_sections))
        room -= section->width() + StatusMargin;
    const bool span = !text.isEmpty() && bar->fontMetrics().horizontalAdvance(text) > room;
    for (QLabel *section : std::as_const(m_sections))
        section->setVisible(!span);
}

void MainWindow::showStatusTextOf(QWidget *focused)
{
    // A control's status text stands in the first section while it has the
    // focus, not only while the mouse rests on it; a control without one
    // shows that of the control it lies in (an editor in a list).
    if (!focused || !isAncestorOf(focused))
        return;
    QString text;
    for (QWidget *w = focused; w && w != this && text.isEmpty(); w = w->parentWidget())
        text = w->statusTip();
    // A control without one clears only a status text this put there: a
    // window's own message (what an export wrote) stays until it is replaced.
    if (!text.isEmpty())
        statusBar()->showMessage(text);
    else if (statusBar()->currentMessage() == m_focusedStatusText)
        statusBar()->clearMessage();
    m_focusedStatusText = text;
}

QAction *MainWindow::command(int number) const
{
    return m_commands.value(number);
}

QAction *MainWindow::toolButton(int number) const
{
    return m_toolbar->button(number);
}

QLabel *MainWindow::statusSection(int section) const
{
    return section >= 2 && section <= 4 ? m_sections.at(section - 2) : nullptr;
}

ProcedureWindow *MainWindow::activeChild() const
{
    QMdiSubWindow *sub = m_mdi->activeSubWindow();
    if (!sub)
        sub = m_mdi->currentSubWindow();
    auto *w = sub ? qobject_cast<ProcedureWindow *>(sub->widget()) : nullptr;
    return w && !w->hasEnded() ? w : nullptr;
}

QList<ProcedureWindow *> MainWindow::children() const
{
    QList<ProcedureWindow *> list;
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        if (auto *w = qobject_cast<ProcedureWindow *>(sub->widget()); w && !w->hasEnded())
            list.append(w);
    return list;
}

void MainWindow::startProcedure(const QString &name)
{
    if (!isProcedureRegistered(name))
        return;
    QPointer<MainWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, name] {
            if (!self || self->m_ended)
                return;
            if (ProcedureWindow *w = createProcedure(name))
                self->addChild(w);
        },
        Qt::QueuedConnection);
}

QMdiSubWindow *MainWindow::addChild(ProcedureWindow *window)
{
    // A window that ended during its own start (its file would not open)
    // never shows.
    if (window->hasEnded()) {
        window->deleteLater();
        return nullptr;
    }
    const QSize designed = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    QMdiSubWindow *sub = m_mdi->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // The frame's Ctrl+F4 closes the active child (see buildMenus).
    if (QMenu *system = sub->systemMenu())
        for (QAction *a : system->actions())
            if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
                a->setShortcuts({});
    if (designed.isValid())
        sub->resize(designed + (sub->size() - sub->contentsRect().size()));
    connect(window, &ProcedureWindow::statusSectionChanged, this, [this, window] {
        if (activeChild() == window)
            showChildSection();
    });
    connect(window, &ProcedureWindow::statusMessage, this, [this](const QString &text) {
        statusBar()->showMessage(text);
    });
    sub->show();
    m_mdi->setActiveSubWindow(sub);
    focusFirstField(window);
    updateTarget();
    emit childOpened(window);
    return sub;
}

void MainWindow::focusFirstField(ProcedureWindow *window)
{
    // The control the window's start gave the focus to, otherwise the first
    // control that takes the focus; the window itself only when it has none.
    const auto takesFocus = [window](QWidget *w) {
        return w && w != window && window->isAncestorOf(w) && w->isVisibleTo(window) && w->isEnabled()
               && (w->focusPolicy() & Qt::TabFocus);
    };
    QWidget *first = window->focusWidget();
    if (!takesFocus(first)) {
        first = nullptr;
        for (QWidget *w = window->nextInFocusChain(); w && w != window && !first; w = w->nextInFocusChain())
            if (takesFocus(w))
                first = w;
    }
    (first ? first : static_cast<QWidget *>(window))->setFocus(Qt::OtherFocusReason);
}

void MainWindow::updateTarget()
{
    ProcedureWindow *child = activeChild();
    m_toolbar->setTarget(child ? child->toolbarManager() : nullptr);
    showChildSection();
}

void MainWindow::showChildSection()
{
    // Section two is the active window's own: what narrows its list.
    ProcedureWindow *child = activeChild();
    QLabel *section = m_sections.at(0);
    const QString text = child ? child->statusSection() : QString();
    section->setText(section->fontMetrics().elidedText(text, Qt::ElideRight,
                                                       section->width() - 2 * section->frameWidth() - 4));
    section->setToolTip(child ? child->statusSectionDetails() : QString());
}

void MainWindow::runCommand(int number)
{
    // An entry that starts a procedure says which one.
    if (const QString procedure = procedureOf(number); !procedure.isEmpty()) {
        startProcedure(procedure);
        return;
    }
    using namespace FrameCommand;
    switch (number) {
    case PrintSetup:
        ProgramPrinter::setup(this);
        break;
    case Exit:
        close();
        break;
    case Cut:
        performEdit(EditCommand::Cut);
        break;
    case Copy:
        performEdit(EditCommand::Copy);
        break;
    case Paste:
        performEdit(EditCommand::Paste);
        break;
    case Tile:
        m_mdi->tileSubWindows();
        break;
    case Cascade:
        m_mdi->cascadeSubWindows();
        break;
    case Arrange:
        arrangeIcons();
        break;
    case HelpIndex:
        HelpWindow::showTopic(QStringLiteral("contents"));
        break;
    case HelpSearch:
        HelpWindow::showSearch();
        break;
    case HelpOnHelp:
        HelpWindow::showTopic(QStringLiteral("helponhelp"));
        break;
    default:
        break;
    }
}

void MainWindow::arrangeIcons()
{
    const QRect area = m_mdi->viewport()->rect();
    int x = area.left();
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow *sub : m_mdi->subWindowList(QMdiArea::CreationOrder)) {
        if (!sub->isVisible() || !sub->isMinimized())
            continue;
        const QSize s = sub->size();
        if (x > area.left() && x + s.width() > area.right() + 1) {
            x = area.left();
            y -= rowHeight;
            rowHeight = 0;
        }
        if (rowHeight == 0)
            rowHeight = s.height();
        sub->move(x, y - s.height());
        x += s.width();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    // The children close first, each through its own close handling; one
    // that refuses keeps the frame open.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        auto *w = qobject_cast<ProcedureWindow *>(sub->widget());
        if (sub->isVisible() && (!w || !w->hasEnded())) {
            event->ignore();
            return;
        }
    }
    m_ended = true;
    m_toolbar->setTarget(nullptr);
    HelpWindow::shutdown();
    GlobalCodes::setResponse(Response::Completed);
    ErrorManager::instance().clearProcedure(QString::fromLatin1(ProcedureName::Main));
    event->accept();
    emit frameClosed();
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (ProcedureWindow *child = activeChild())
            child->showHelp();
        else
            HelpWindow::showTopic(helpTopic());
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace qm
