#include "app/browse_window.h"

#include "app/browse_status.h"
#include "app/procedure_names.h"

#include "people/people.h"
#include "framework/core/ini_manager.h"
#include "framework/ui/browse/browse_manager.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/procedures.h"
#include "framework/ui/browse/qbe_manager.h"
#include "framework/ui/window/resizer.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace qm {

namespace {

// Sort orders of the browse, in the order they are added.
constexpr int SortByLastName = 0;   // tab ?TAB:3, the filter locator
constexpr int SortById = 1;         // any other tab, the step locator
constexpr int LastNameTab = 1;
constexpr int PrintProcedure = 2;

std::vector<BrowseColumn> peopleColumns()
{
    using S = PeopleBrowseSource;
    return {
        {S::Id, QStringLiteral("Id"), QStringLiteral("@S10"), 44, false},
        {S::FirstName, QStringLiteral("First Name"), QStringLiteral("@S30"), 80, true},
        {S::LastName, QStringLiteral("Last Name"), QStringLiteral("@S30"), 80, true},
        {S::Gender, QStringLiteral("Gender"), QStringLiteral("@S1"), 28, true},
    };
}

} // namespace

BrowsePeopleWindow::BrowsePeopleWindow(QWidget *parent)
    : ProcedureWindow(QString::fromLatin1(ProcedureName::BrowsePeople), parent) {
    // The request code was taken over by the window manager's start.
    m_viewOnly = request() == Request::View;
    setWindowTitle(tr("Browse the people File"));
    setFont(DialogUnits::windowFont());
    resize(DialogUnits::toPixels(this, 240, 170));

    // The people file stays open while the window is (its use count rises).
    m_fileOpened = PeopleFile::shared().open();

    createControls();

    m_browse = new BrowseManager(m_list, &m_source, peopleColumns(), this);
    m_browse->setEditingAllowed(!m_viewOnly);
    m_browse->setToolboxTitle(tr("Browse Actions"));
    linkButtons();

    m_qbe = new QbeManager(QString::fromLatin1(ProcedureName::BrowsePeople), IniManager::instance(), this);
    // The quick-query icons: a query for the submenu, an opened one for each
    // saved query. The program's own: a style's standard icon is looked up in
    // the desktop's icon theme, which costs the first window some 25 ms
    // where the theme lacks it (hundreds of folders searched).
    m_qbe->setQuickQueryIcons(QIcon(QStringLiteral(":/icons/find.svg")), QIcon(QStringLiteral(":/icons/open.svg")));

    m_browse->addSortOrder(PeopleBrowseSource::ByLastName, BrowseManager::LocatorKind::Filter);
    m_browse->addSortOrder(PeopleBrowseSource::ById, BrowseManager::LocatorKind::Step);
    const auto &cols = m_browse->model()->columns();
    for (std::size_t c = 0; c < cols.size(); ++c)
        m_list->setColumnWidth(int(c), DialogUnits::toPixelsX(this, cols[c].width));

    // The window owns its resizer; it works from the window's resize events.
    new Resizer(this);

    m_qbe->addField({tr("First Name"), QStringLiteral("UPPER(PEO:FirstName)"), QStringLiteral("@S50"),
                     PeopleBrowseSource::FirstName});
    m_qbe->addField({tr("Last Name"), QStringLiteral("UPPER(PEO:LastName)"), QStringLiteral("s50"),
                     PeopleBrowseSource::LastName});
    m_qbe->addField({tr("Gender"), QStringLiteral("UPPER(PEO:Gender)"), QStringLiteral("@s1"),
                     PeopleBrowseSource::Gender});
    m_browse->setQbe(m_qbe);

    m_browse->attachToolbar(toolbarManager());
    m_browse->setPrintHandler([this](const BrowseRow &row) {
        // The report reads the highlighted row from the shared record buffer.
        if (PeopleFile::shared().fetch(row.position) != FileResult::Ok)
            PeopleFile::shared().buffer() = PeopleBrowseSource::toRecord(row);
        runProcedure(PrintProcedure, Request::Process);
    });

    connect(m_tabs, &QTabWidget::currentChanged, this, &BrowsePeopleWindow::onTabChanged);
    connect(m_browse, &BrowseManager::positionChanged, this, &BrowsePeopleWindow::showNarrowing);
    if (!m_fileOpened) {
        // The file layer has given its fatal message; nothing is read, and
        // the window goes away should the program still be running.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    onTabChanged(m_tabs->currentIndex());
    m_list->setFocus(Qt::OtherFocusReason);
    setFocusProxy(m_list);
    // The tab keys are the browse's while its list has the focus. The frame's
    // MDI area watches Ctrl+Tab for the whole program (to switch windows), so
    // the browse watches the program too: a filter installed later runs first.
    qApp->installEventFilter(this);
}

BrowsePeopleWindow::~BrowsePeopleWindow()
{
    // Destroyed without closing (the frame went away): give the file back.
    if (m_fileOpened && m_browse && m_browse->editInPlace()->isEditing() && m_browse->editInPlace()->isInsert())
        m_source.cancelPrimed();
    releaseFile();
}

void BrowsePeopleWindow::releaseFile()
{
    if (m_fileOpened) {
        m_fileOpened = false;
        PeopleFile::shared().close();
    }
}

QPushButton *BrowsePeopleWindow::hiddenButton(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->hide();
    return button;
}

void BrowsePeopleWindow::createControls()
{
    using DialogUnits::place;
    // Controls in creation order; the list lies over the tab sheet, outside
    // its tabs, so it shows on both.
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("?BROWSE:1"));
    m_list->setStatusTip(tr("Browsing Records"));
    place(m_list, 8, 20, 224, 142);

    QPushButton *insert = hiddenButton("?INSERT:2", tr("&Insert"), this);
    place(insert, 89, 130, 45, 14);
    QPushButton *change = hiddenButton("?CHANGE:2", tr("&Change"), this);
    place(change, 138, 130, 45, 14);
    QPushButton *remove = hiddenButton("?DELETE:2", tr("&Delete"), this);
    place(remove, 187, 130, 45, 14);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("?CURRENTTAB"));
    place(m_tabs, 4, 4, 232, 162);
    auto *idTab = new QWidget;
    idTab->setObjectName(QStringLiteral("?TAB:2"));
    m_tabs->addTab(idTab, tr("PEO:KeyId"));
    QPushButton *toolbox = hiddenButton("?TOOLBOX", tr("&Toolbox"), idTab);
    toolbox->move(DialogUnits::toPixelsX(this, 37), DialogUnits::toPixelsY(this, 61));
    QPushButton *print = hiddenButton("?PRINT", tr("&Print"), idTab);
    place(print, 37, 81, 32, 14);
    QPushButton *query = hiddenButton("?QUERY", tr("&Query"), idTab);
    place(query, 37, 109, 32, 14);
    auto *nameTab = new QWidget;
    nameTab->setObjectName(QStringLiteral("?TAB:3"));
    m_tabs->addTab(nameTab, tr("PEO:KeyLastName"));
    m_tabs->setFocusPolicy(Qt::NoFocus);

    QPushButton *close = hiddenButton("?CLOSE", tr("Close"), this);
    place(close, 142, 152, 45, 14);
    QPushButton *help = hiddenButton("?HELP", tr("Help"), this);
    place(help, 191, 152, 45, 14);
    connect(close, &QPushButton::clicked, this, [this] {
        setResult(Response::Cancelled);
        this->close();
    });
    connect(help, &QPushButton::clicked, this, [this] { showHelp(); });
    m_list->raise();

    m_buttons = {{insert, BrowseManager::Command::Insert}, {change, BrowseManager::Command::Change},
                 {remove, BrowseManager::Command::Delete}, {toolbox, BrowseManager::Command::Toolbox},
                 {print, BrowseManager::Command::Print},   {query, BrowseManager::Command::Query}};
}

void BrowsePeopleWindow::linkButtons()
{
    // The hidden buttons run the browse's commands and are enabled exactly
    // when their commands are (a browse for viewing never enables insert,
    // change or delete).
    const std::pair<BrowseManager::Command, const char *> icons[] = {
        {BrowseManager::Command::Insert, ":/icons/insert.svg"},
        {BrowseManager::Command::Change, ":/icons/edit.svg"},
        {BrowseManager::Command::Delete, ":/icons/delete.svg"},
        {BrowseManager::Command::Query, ":/icons/help.svg"},
        {BrowseManager::Command::Print, ":/icons/print.svg"},
    };
    for (const auto &[command, path] : icons) {
        const QString file = QString::fromLatin1(path);
        if (QFile::exists(file))   // the program's icons, where it has them
            m_browse->action(command)->setIcon(QIcon(file));
    }
    for (const auto &[button, command] : m_buttons) {
        QAction *action = m_browse->action(command);
        button->setIcon(action->icon());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        button->setEnabled(action->isEnabled());
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    }
}

void BrowsePeopleWindow::onTabChanged(int tab)
{
    if (!m_fileOpened)
        return;
    const int order = tab == LastNameTab ? SortByLastName : SortById;
    m_browse->setSortOrder(order);
    if (m_browse->sortOrder() != order) {
        // The row being edited kept the old order (Cancel in "Save Record").
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_browse->sortOrder() == SortByLastName ? LastNameTab : 0);
    }
    m_list->setFocus(Qt::OtherFocusReason);
}

BrowseNarrowing BrowsePeopleWindow::narrowing() const
{
    BrowseNarrowing n;
    n.locatorText = m_browse->sortOrder() == SortByLastName ? m_browse->filterLocator().text() : QString();
    n.query = m_qbe->query();
    n.listEmpty = m_browse->model()->rowCount() == 0;
    return n;
}

void BrowsePeopleWindow::showNarrowing()
{
    const BrowseNarrowing n = narrowing();
    setStatusSection(narrowingSummary(n), narrowingDetails(n));
}

bool BrowsePeopleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == m_list && isEnabled()) {
        if (const int step = tabStep(*static_cast<QKeyEvent *>(event)); step != 0) {
            const int count = m_tabs->count();
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + count) % count);
            return true;
        }
    }
    return ProcedureWindow::eventFilter(watched, event);
}

int BrowsePeopleWindow::tabStep(const QKeyEvent &event)
{
    // The keys of every tabbed window: Ctrl+Tab and Ctrl+PgDn to the next
    // tab, Ctrl+Shift+Tab and Ctrl+PgUp to the previous one, wrapping round.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Tab:
        return mods == Qt::ControlModifier ? 1 : mods == (Qt::ControlModifier | Qt::ShiftModifier) ? -1 : 0;
    case Qt::Key_Backtab:
        return mods == (Qt::ControlModifier | Qt::ShiftModifier) ? -1 : 0;
    case Qt::Key_PageDown:
        return mods == Qt::ControlModifier ? 1 : 0;
    case Qt::Key_PageUp:
        return mods == Qt::ControlModifier ? -1 : 0;
    default:
        return 0;
    }
}

Response BrowsePeopleWindow::runProcedure(int number, Request request)
{
    if (m_viewOnly || number != PrintProcedure)
        return Response::Cancelled;
    // The browse waits until the report ends (it is disabled meanwhile); the
    // other windows stay usable.
    m_waitingForReport = true;
    const Response answer = runProcedureModal(QString::fromLatin1(ProcedureName::PrintByLastName), request, this);
    m_waitingForReport = false;
    return answer;
}

bool BrowsePeopleWindow::canClose()
{
    // The report it waits for ends first (its Cancel), then the browse.
    if (m_waitingForReport)
        return false;
    EditInPlace *edit = m_browse->editInPlace();
    if (!edit->isEditing())
        return true;
    // A row in edit mode is completed first, as Tab past its last column does.
    return m_browse->completeEditing();
}

void BrowsePeopleWindow::windowEnded()
{
    releaseFile();
}

} // namespace qm
