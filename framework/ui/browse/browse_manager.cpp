#include "framework/ui/browse/browse_manager.h"

#include "framework/core/error_manager.h"
#include "framework/ui/window/procedure_window.h"
#include "framework/ui/browse/qbe_manager.h"
#include "framework/ui/window/toolbar_manager.h"
#include "framework/ui/browse/toolbox.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {
constexpr int ScrollRange = 1000;
constexpr int WheelRows = 3;
}

class BrowseManager::StepTarget : public StepLocator::Target {
public:
    explicit StepTarget(BrowseManager &b) : m_b(b) {}
    bool hasRows() const override { return m_b.m_model->rowCount() > 0; }
    void stepDown() override { m_b.down(); }
    QString currentKeyText() const override {
        const BrowseRow *row = m_b.current();
        const Order *order = m_b.currentOrder();
        if (!row || !order)
            return {};
        const int field = m_b.m_source->keyField(order->sourceOrder);
        return field < row->values.size() ? row->values[field].toString() : QString();
    }
    void locate(const QVariant &value) override { m_b.locate(value); }
private:
    BrowseManager &m_b;
};

BrowseManager::BrowseManager(QTableView *view, BrowseSource *source, std::vector<BrowseColumn> columns,
                             QWidget *window)
    : QObject(window), m_view(view), m_source(source), m_window(window) {
    m_model = new BrowseModel(std::move(columns), this);
    m_delegate = new BrowseDelegate(qMax(2, view->fontMetrics().averageCharWidth() / 2), this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_view->setTabKeyNavigation(false);
    m_view->setContextMenuPolicy(Qt::PreventContextMenu);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Rows as tight as a list box's: the font's line and a little air.
    m_view->verticalHeader()->setMinimumSectionSize(1);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setSectionsClickable(false);
    m_viewport = m_view->viewport();
    m_view->installEventFilter(this);
    m_viewport->installEventFilter(this);

    // The list's own scroll bar would only scroll the page; this one shows
    // and moves the position in the whole order.
    m_scrollBar = new QScrollBar(Qt::Vertical, m_view);
    m_scrollBar->setObjectName(QStringLiteral("browsePosition"));
    m_scrollBar->setRange(0, ScrollRange);
    m_scrollBar->setPageStep(ScrollRange / 10);
    m_scrollBar->setSingleStep(1);
    // It takes the place of the list's own vertical bar, which never has
    // anything to scroll (the page is what fits).
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->verticalScrollBar()->setFixedHeight(0);
    m_scrollBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_view->addScrollBarWidget(m_scrollBar, Qt::AlignTop);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, &BrowseManager::onScrollAction);

    m_edit = new EditInPlace(m_view, m_model, m_delegate, this);
    connect(m_edit, &EditInPlace::key, this, &BrowseManager::onEditKey);

    for (const char *text : {"&Insert", "&Change", "&Delete", "&Print", "&Query", "C&lear", "&Toolbox"})
        m_actions.push_back(new QAction(tr(text), this));
    connect(action(Command::Insert), &QAction::triggered, this, [this] { insertRecord(); });
    connect(action(Command::Change), &QAction::triggered, this, [this] { changeRecord(); });
    connect(action(Command::Delete), &QAction::triggered, this, [this] { deleteRecord(); });
    connect(action(Command::Print), &QAction::triggered, this, [this] { printRecord(); });
    connect(action(Command::Query), &QAction::triggered, this, [this] { openQuery(); });
    connect(action(Command::Clear), &QAction::triggered, this, [this] { clearQuery(); });
    connect(action(Command::Toolbox), &QAction::triggered, this, [this] { showToolbox(); });
    updateCommands();
}

BrowseManager::~BrowseManager() = default;

QAction *BrowseManager::action(Command command) const { return m_actions[std::size_t(command)]; }

void BrowseManager::addSortOrder(int sourceOrder, LocatorKind locator) {
    m_orders.push_back({sourceOrder, locator});
}

const BrowseManager::Order *BrowseManager::currentOrder() const {
    return m_order < 0 ? nullptr : &m_orders[std::size_t(m_order)];
}

void BrowseManager::setSortOrder(int index) {
    if (index < 0 || index >= int(m_orders.size()))
        return;
    if (index == m_order)
        return;
    if (m_edit->isEditing())
        completeRow(Completion::Ask, Then::Stay);
    if (m_edit->isEditing())
        return;
    m_order = index;
    // A change of order resets the new order's locator.
    m_step.reset();
    m_filter.reset();
    m_source->setOrder(m_orders[std::size_t(index)].sourceOrder);
    applyConditions();
}

void BrowseManager::setEditingAllowed(bool allowed) {
    m_editingAllowed = allowed;
    updateCommands();
}

void BrowseManager::setQbe(QbeManager *qbe) {
    m_qbe = qbe;
    if (m_qbe)
        connect(m_qbe, &QbeManager::queryChanged, this, &BrowseManager::applyConditions);
    updateCommands();
}

void BrowseManager::setPrintHandler(std::function<void(const BrowseRow &)> handler) {
    m_print = std::move(handler);
    updateCommands();
}

void BrowseManager::attachToolbar(ToolbarManager *toolbar) {
    m_toolbar = toolbar;
    if (!m_toolbar)
        return;
    for (int b : ToolbarManager::buttons())
        if (b != ToolButton::Select && b != ToolButton::History)
            m_toolbar->setHandler(b, [this, b] { dispatchToolbar(b); });
    m_toolbar->setToolTip(ToolButton::Down, tr("Go to the Next Record"));
    m_toolbar->setToolTip(ToolButton::Bottom, tr("Go to the Last Page"));
    m_toolbar->setToolTip(ToolButton::Top, tr("Go to the First Page"));
    m_toolbar->setToolTip(ToolButton::PageDown, tr("Go to the Next Page"));
    m_toolbar->setToolTip(ToolButton::PageUp, tr("Go to the Prior Page"));
    m_toolbar->setToolTip(ToolButton::Up, tr("Go to the Prior Record"));
    m_toolbar->setToolTip(ToolButton::Insert, tr("Insert a new Record"));
    updateCommands();
}

std::vector<BrowseCondition> BrowseManager::conditions() const {
    std::vector<BrowseCondition> out;
    if (m_qbe)
        out = m_qbe->conditions();
    const Order *order = currentOrder();
    if (order && order->locator == LocatorKind::Filter && m_filter.isActive())
        out.push_back({m_source->keyField(order->sourceOrder), BrowseCondition::Op::Contains, m_filter.text()});
    return out;
}

void BrowseManager::scheduleFilter() {
    // Keystrokes that arrive while the list is being rebuilt are taken
    // together: the list is rebuilt once, for the text typed last, and no
    // work is spent on texts that are already stale.
    if (m_filterPending)
        return;
    m_filterPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_filterPending = false;
        if (m_filter.text() != m_appliedFilter)
            applyConditions();
    }, Qt::QueuedConnection);
}

void BrowseManager::applyConditions() {
    if (m_order < 0)
        return;
    m_appliedFilter = m_filter.text();
    m_source->setConditions(conditions());
    first();
}

void BrowseManager::reset() {
    if (m_order < 0 && !m_orders.empty()) {
        setSortOrder(0);
        return;
    }
    applyConditions();
}

int BrowseManager::pageSize() const {
    const int rowHeight = qMax(1, m_view->verticalHeader()->defaultSectionSize());
    int available = m_view->viewport()->height();
    if (!m_view->isVisible()) {
        // Not laid out yet: what the viewport will have inside the frame,
        // below the header and above a horizontal scroll bar if the columns
        // are wider than the list.
        QHeaderView *header = m_view->horizontalHeader();
        available = m_view->height() - 2 * m_view->frameWidth() - header->sizeHint().height();
        const int width = m_view->width() - 2 * m_view->frameWidth() - m_scrollBar->sizeHint().width();
        if (header->length() > width && m_view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            available -= m_view->horizontalScrollBar()->sizeHint().height();
    }
    return qMax(1, available / rowHeight);
}

const BrowseRow *BrowseManager::current() const {
    if (m_current < 0 || m_current >= m_model->rowCount())
        return nullptr;
    return &m_model->row(m_current);
}

void BrowseManager::setCurrentRow(int row) {
    if (m_model->rowCount() == 0) {
        m_current = -1;
        m_view->selectionModel()->clear();
    } else {
        m_current = std::clamp(row, 0, m_model->rowCount() - 1);
        const QModelIndex index = m_model->index(m_current, qMax(0, m_view->currentIndex().column()));
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateScrollBar();
    updateCommands();
    emit positionChanged();
}

void BrowseManager::showPage(std::vector<BrowseRow> rows, int highlight) {
    m_lastPageSize = pageSize();
    m_model->setRows(std::move(rows));
    m_view->scrollToTop();
    setCurrentRow(highlight);
}

void BrowseManager::fillFrom(std::vector<BrowseRow> rows, int highlight) {
    const int page = pageSize();
    if (int(rows.size()) > page)
        rows.resize(std::size_t(page));
    if (int(rows.size()) < page) {
        std::vector<BrowseRow> before =
            m_source->read(rows.empty() ? nullptr : &rows.front(), true, page - int(rows.size()));
        highlight += int(before.size());
        rows.insert(rows.begin(), std::make_move_iterator(before.rbegin()),
                    std::make_move_iterator(before.rend()));
    }
    showPage(std::move(rows), highlight);
}

void BrowseManager::rebuildAround(const BrowseRow &anchor, int index, bool includeAnchor) {
    const int page = pageSize();
    index = std::clamp(index, 0, page - 1);
    std::vector<BrowseRow> before = m_source->read(&anchor, true, page);
    std::vector<BrowseRow> after = m_source->read(&anchor, false, page, includeAnchor);
    const int b = int(before.size());
    const int a = int(after.size());
    std::vector<BrowseRow> all;
    all.reserve(std::size_t(a + b));
    all.insert(all.end(), std::make_move_iterator(before.rbegin()), std::make_move_iterator(before.rend()));
    all.insert(all.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
    const int target = a > 0 ? b : b - 1;
    const int start = std::clamp(target - index, 0, qMax(0, a + b - page));
    const int end = std::min(a + b, start + page);
    std::vector<BrowseRow> rows(std::make_move_iterator(all.begin() + start),
                                std::make_move_iterator(all.begin() + end));
    showPage(std::move(rows), target - start);
}

void BrowseManager::refresh() {
    if (m_edit->isEditing())
        return;
    if (const BrowseRow *row = current()) {
        const BrowseRow anchor = *row;
        rebuildAround(anchor, m_current, true);
    } else {
        first();
    }
}

// --- moves ----------------------------------------------------------------

void BrowseManager::first() { fillFrom(m_source->read(nullptr, false, pageSize()), 0); }

void BrowseManager::last() {
    std::vector<BrowseRow> rows = m_source->read(nullptr, true, pageSize());
    std::reverse(rows.begin(), rows.end());
    const int n = int(rows.size());
    showPage(std::move(rows), n - 1);
}

void BrowseManager::down() {
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    if (m_current < n - 1) {
        setCurrentRow(m_current + 1);
        return;
    }
    std::vector<BrowseRow> more = m_source->read(&m_model->row(n - 1), false, 1);
    if (more.empty())
        return;
    if (n >= pageSize())
        m_model->scrollDown(std::move(more));
    else
        m_model->insertRow(n, std::move(more.front()));
    setCurrentRow(m_model->rowCount() - 1);
}

void BrowseManager::up() {
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    if (m_current > 0) {
        setCurrentRow(m_current - 1);
        return;
    }
    std::vector<BrowseRow> more = m_source->read(&m_model->row(0), true, 1);
    if (more.empty())
        return;
    if (n >= pageSize())
        m_model->scrollUp(std::move(more));
    else
        m_model->insertRow(0, std::move(more.front()));
    setCurrentRow(0);
}

void BrowseManager::pageDown() {
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    const int page = pageSize();
    std::vector<BrowseRow> more = m_source->read(&m_model->row(n - 1), false, page);
    if (more.empty()) {
        setCurrentRow(n - 1);
        return;
    }
    const int keep = m_current;
    std::vector<BrowseRow> all = m_model->rows();
    all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    const int start = qMax(0, int(all.size()) - page);
    std::vector<BrowseRow> rows(std::make_move_iterator(all.begin() + start), std::make_move_iterator(all.end()));
    showPage(std::move(rows), keep);
}

void BrowseManager::pageUp() {
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    const int page = pageSize();
    std::vector<BrowseRow> more = m_source->read(&m_model->row(0), true, page);
    if (more.empty()) {
        setCurrentRow(0);
        return;
    }
    const int keep = m_current;
    std::vector<BrowseRow> all(std::make_move_iterator(more.rbegin()), std::make_move_iterator(more.rend()));
    const std::vector<BrowseRow> &old = m_model->rows();
    all.insert(all.end(), old.begin(), old.end());
    all.resize(std::min(all.size(), std::size_t(page)));
    showPage(std::move(all), keep);
}

void BrowseManager::locate(const QVariant &key) { fillFrom(m_source->readFrom(key, pageSize()), 0); }

void BrowseManager::locateFraction(double fraction) {
    if (fraction <= 0.0)
        first();
    else if (fraction >= 1.0)
        last();
    else
        locate(m_source->keyAt(fraction));
}

int BrowseManager::sliderValueOf(const BrowseRow &row) const {
    return int(std::lround(std::clamp(m_source->fraction(row), 0.0, 1.0) * ScrollRange));
}

void BrowseManager::updateScrollBar() {
    if (m_scrollBar->isSliderDown())
        return;
    const QSignalBlocker block(m_scrollBar);
    // A page that is not full holds the whole list: nothing to scroll to.
    const bool whole = m_model->rowCount() < pageSize();
    m_scrollBar->setEnabled(!whole);
    int value = 0;
    if (!whole && current())
        value = sliderValueOf(*current());
    m_scrollBar->setSliderPosition(value);
    m_scrollBar->setValue(value);
}

void BrowseManager::onScrollAction(int act) {
    if (m_edit->isEditing())
        return;
    switch (act) {
    case QAbstractSlider::SliderSingleStepAdd: down(); break;
    case QAbstractSlider::SliderSingleStepSub: up(); break;
    case QAbstractSlider::SliderPageStepAdd: pageDown(); break;
    case QAbstractSlider::SliderPageStepSub: pageUp(); break;
    case QAbstractSlider::SliderToMinimum: first(); break;
    case QAbstractSlider::SliderToMaximum: last(); break;
    case QAbstractSlider::SliderMove:
        locateFraction(double(m_scrollBar->sliderPosition()) / ScrollRange);
        return;
    default: return;
    }
    // The slider goes where the highlighted row is, not where it was pushed.
    if (!m_scrollBar->isSliderDown() && current() && m_scrollBar->isEnabled())
        m_scrollBar->setSliderPosition(sliderValueOf(*current()));
}

// --- commands ---------------------------------------------------------------

bool BrowseManager::isEnabled(Command command) const {
    const bool idle = !m_edit->isEditing();
    const bool row = current() != nullptr;
    switch (command) {
    case Command::Insert: return idle && m_editingAllowed;
    case Command::Change:
    case Command::Delete: return idle && m_editingAllowed && row;
    case Command::Print: return idle && row && bool(m_print);
    case Command::Query: return idle && m_qbe;
    case Command::Clear: return idle && m_qbe && !m_qbe->query().isEmpty();
    case Command::Toolbox: return idle;
    }
    return false;
}

void BrowseManager::updateCommands() {
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        m_actions[i]->setEnabled(isEnabled(Command(i)));
    if (m_toolbar) {
        const bool idle = !m_edit->isEditing();
        m_toolbar->setEnabled(ToolButton::Insert, isEnabled(Command::Insert));
        m_toolbar->setEnabled(ToolButton::Change, isEnabled(Command::Change));
        m_toolbar->setEnabled(ToolButton::Delete, isEnabled(Command::Delete));
        for (int b : {ToolButton::Top, ToolButton::PageUp, ToolButton::Up, ToolButton::Down,
                      ToolButton::PageDown, ToolButton::Bottom})
            m_toolbar->setEnabled(b, idle);
        m_toolbar->setEnabled(ToolButton::Locate, isEnabled(Command::Query));
        m_toolbar->setEnabled(ToolButton::Help, true);
        m_toolbar->setEnabled(ToolButton::Select, false);
        m_toolbar->setEnabled(ToolButton::History, false);
    }
    emit commandsChanged();
}

bool BrowseManager::dispatchToolbar(int button) {
    switch (button) {
    case ToolButton::Insert: insertRecord(); return true;
    case ToolButton::Change: changeRecord(); return true;
    case ToolButton::Delete: deleteRecord(); return true;
    case ToolButton::Help:
        // Help sends F1 to the window, as the key would.
        QCoreApplication::postEvent(m_view, new QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier));
        return true;
    case ToolButton::Select:
    case ToolButton::History:
        return false;
    default:
        break;
    }
    if (m_edit->isEditing())
        return false;
    switch (button) {
    case ToolButton::Top: first(); return true;
    case ToolButton::PageUp: pageUp(); return true;
    case ToolButton::Up: up(); return true;
    case ToolButton::Down: down(); return true;
    case ToolButton::PageDown: pageDown(); return true;
    case ToolButton::Bottom: last(); return true;
    case ToolButton::Locate: openQuery(); return true;
    default: return false;
    }
}

void BrowseManager::insertRecord() { insertRecordAt(-1); }

void BrowseManager::insertRecordAt(int column) {
    if (!isEnabled(Command::Insert))
        return;
    BrowseRow row;
    if (m_source->prime(row) != BrowseEditResult::Ok)
        return;
    if (const BrowseRow *now = current())
        m_beforeInsert = *now;
    else
        m_beforeInsert.reset();
    const int page = pageSize();
    int at = m_model->rowCount() == 0 ? 0 : m_current + 1;
    if (at >= page && m_model->rowCount() > 0) {
        // The new row goes below the last one shown: the page moves up a row.
        m_model->removeRowAt(0);
        --at;
    }
    m_model->insertRow(at, std::move(row));
    while (m_model->rowCount() > page && m_model->rowCount() - 1 != at)
        m_model->removeRowAt(m_model->rowCount() - 1);
    m_current = at;
    setCurrentRow(at);
    m_edit->begin(at, column, true);
    updateCommands();
}

void BrowseManager::changeRecord(int column) {
    if (!isEnabled(Command::Change))
        return;
    m_edit->begin(m_current, column, false);
    updateCommands();
}

void BrowseManager::deleteRecord() {
    if (!isEnabled(Command::Delete))
        return;
    const BrowseRow row = *current();
    const int index = m_current;
    if (m_source->remove(row) != BrowseEditResult::Ok)
        return;
    m_model->removeRowAt(index);
    rebuildAround(row, index, false);
}

void BrowseManager::printRecord() {
    if (!isEnabled(Command::Print))
        return;
    const BrowseRow row = *current();
    m_print(row);
    refresh();
}

QbeWindow *BrowseManager::openQuery() {
    if (!isEnabled(Command::Query))
        return nullptr;
    return m_qbe->ask(m_window);
}

void BrowseManager::clearQuery() {
    if (isEnabled(Command::Clear))
        m_qbe->clear();
}

void BrowseManager::applySavedQuery(const QString &name) {
    if (m_qbe && !m_edit->isEditing())
        m_qbe->applySaved(name);
}

Toolbox *BrowseManager::showToolbox() {
    if (!isEnabled(Command::Toolbox))
        return nullptr;
    if (!m_toolbox) {
        m_toolbox = new Toolbox(m_toolboxTitle,
                                {action(Command::Insert), action(Command::Change), action(Command::Delete),
                                 nullptr, action(Command::Print), nullptr, action(Command::Query),
                                 action(Command::Clear)},
                                m_window);
    }
    m_toolbox->show();
    m_toolbox->raise();
    return m_toolbox;
}

QMenu *BrowseManager::buildPopupMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addAction(action(Command::Insert));
    menu->addAction(action(Command::Change));
    menu->addAction(action(Command::Delete));
    menu->addAction(action(Command::Print));
    if (m_qbe && m_qbe->hasSavedFamily()) {
        menu->addSeparator();
        QMenu *saved = menu->addMenu(tr("Sa&ved Queries"));
        saved->setObjectName(QStringLiteral("savedQueries"));
        const QStringList names = m_qbe->savedQueries();
        if (names.isEmpty()) {
            saved->addAction(tr("Empty"))->setEnabled(false);
        } else {
            for (const QString &name : names) {
                QAction *a = saved->addAction(name);
                a->setEnabled(!m_edit->isEditing());
                connect(a, &QAction::triggered, this, [this, name] { applySavedQuery(name); });
            }
        }
        menu->addAction(action(Command::Clear));
    }
    menu->addSeparator();
    menu->addAction(action(Command::Query));
    menu->addSeparator();
    menu->addAction(action(Command::Toolbox));
    return menu;
}

void BrowseManager::showPopup(const QPoint &globalPos) {
    if (m_popup)
        m_popup->close();
    m_popup = buildPopupMenu(m_view);
    m_popup->setAttribute(Qt::WA_DeleteOnClose);
    m_popup->popup(globalPos);
}

// --- keys and mouse ----------------------------------------------------------

bool BrowseManager::onListKey(QKeyEvent *event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (m_edit->isEditing())
        return key != Qt::Key_F1;
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Insert: insertRecord(); return true;
        case Qt::Key_Delete: deleteRecord(); return true;
        case Qt::Key_Down: down(); return true;
        case Qt::Key_Up: up(); return true;
        case Qt::Key_PageDown: pageDown(); return true;
        case Qt::Key_PageUp: pageUp(); return true;
        case Qt::Key_Home: first(); return true;
        case Qt::Key_End: last(); return true;
        default: break;
        }
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier) {
        changeRecord();
        return true;
    }
    if (mods == Qt::ControlModifier && (key == Qt::Key_Home || key == Qt::Key_End)) {
        key == Qt::Key_Home ? first() : last();
        return true;
    }
    const Order *order = currentOrder();
    if (!order)
        return false;
    if (order->locator == LocatorKind::Filter) {
        if (m_filter.take(*event))
            scheduleFilter();
        return key == Qt::Key_Backspace || (!event->text().isEmpty() && event->text()[0].isPrint());
    }
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.size() == 1) {
        StepTarget target(*this);
        return m_step.take(text.front(), target);
    }
    return false;
}

bool BrowseManager::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_view) {
        if (event->type() == QEvent::KeyPress)
            return onListKey(static_cast<QKeyEvent *>(event));
        return false;
    }
    // Compared by pointer only: events also arrive while the list is being
    // destroyed, when it must not be called any more.
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        // A list that shows more (or fewer) rows reads its page again.
        if (m_order >= 0 && !m_edit->isEditing() && pageSize() != m_lastPageSize)
            QMetaObject::invokeMethod(this, [this] {
                if (!m_edit->isEditing() && pageSize() != m_lastPageSize)
                    refresh();
            }, Qt::QueuedConnection);
        return false;
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_view->indexAt(me->position().toPoint());
        m_view->setFocus(Qt::MouseFocusReason);
        if (m_edit->isEditing()) {
            // A click elsewhere in the list completes the row as Enter does.
            if (index.isValid() && index.row() == m_edit->row()) {
                if (m_model->columns()[std::size_t(index.column())].editable && index.column() != m_edit->column())
                    m_edit->editColumn(index.column());
                return true;
            }
            completeRow(Completion::Save, Then::Stay);
            return true;
        }
        if (index.isValid())
            setCurrentRow(index.row());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::RightButton && !m_edit->isEditing()) {
            const QModelIndex index = m_view->indexAt(me->position().toPoint());
            if (index.isValid())
                setCurrentRow(index.row());
            showPopup(me->globalPosition().toPoint());
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_view->indexAt(me->position().toPoint());
        if (me->button() == Qt::LeftButton && index.isValid() && !m_edit->isEditing()) {
            setCurrentRow(index.row());
            changeRecord(index.column());
        }
        return true;
    }
    case QEvent::MouseMove:
        return true;
    case QEvent::Wheel: {
        if (m_edit->isEditing())
            return true;
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        for (int i = 0; i < WheelRows; ++i)
            dy > 0 ? up() : down();
        return true;
    }
    default:
        return false;
    }
}

// --- edit in place ---------------------------------------------------------

void BrowseManager::onEditKey(EditInPlace::Key key) {
    switch (key) {
    case EditInPlace::Key::NextColumn: {
        const int next = m_edit->nextEditableColumn(m_edit->column(), 1);
        if (next >= 0)
            m_edit->editColumn(next);
        else
            completeRow(Completion::Ask, Then::Stay);
        break;
    }
    case EditInPlace::Key::PriorColumn: {
        const int prior = m_edit->nextEditableColumn(m_edit->column(), -1);
        if (prior >= 0)
            m_edit->editColumn(prior);
        break;
    }
    case EditInPlace::Key::Enter: completeRow(Completion::Save, Then::Stay); break;
    case EditInPlace::Key::Escape: completeRow(Completion::Discard, Then::Stay); break;
    case EditInPlace::Key::Down: completeRow(Completion::Save, Then::NextRow); break;
    case EditInPlace::Key::Up: completeRow(Completion::Save, Then::PriorRow); break;
    }
}

void BrowseManager::completeRow(Completion how, Then then) {
    if (!m_edit->isEditing())
        return;
    const int column = m_edit->column();
    const bool wasInsert = m_edit->isInsert();
    m_edit->commit();
    if (!m_edit->changed()) {
        // Nothing changed: nothing is saved and nothing is asked.
        discardRow();
        how = Completion::Discard;
    } else if (how == Completion::Ask) {
        const Answer answer = ErrorManager::instance().throwMessage(Msg::SaveRecord);
        if (answer == Answer::Cancel) {
            m_edit->editColumn(m_edit->firstEditableColumn());
            return;
        }
        how = answer == Answer::No ? Completion::Discard : Completion::Save;
        if (how == Completion::Discard)
            discardRow();
    } else if (how == Completion::Discard) {
        discardRow();
    }
    if (how == Completion::Save && !saveRow())
        return;
    if (then == Then::Stay || (wasInsert && how == Completion::Discard))
        return;
    if (then == Then::NextRow && wasInsert) {
        insertRecordAt(column);
        return;
    }
    const std::int64_t before = current() ? current()->position : 0;
    const int beforeIndex = m_current;
    then == Then::NextRow ? down() : up();
    if (current() && (current()->position != before || m_current != beforeIndex))
        changeRecord(column);
}

bool BrowseManager::completeEditing() {
    completeRow(Completion::Ask, Then::Stay);
    return !m_edit->isEditing();
}

bool BrowseManager::saveRow() {
    const int index = m_edit->row();
    BrowseRow row = m_model->row(index);
    BrowseEditResult result;
    if (m_edit->isInsert()) {
        result = m_source->insert(row);
    } else {
        const BrowseRow asRead{row.position, m_edit->original()};
        result = m_source->change(row, asRead);
    }
    if (result != BrowseEditResult::Ok) {
        // The row stays in edit mode, from its first editable column. When
        // another station had changed it, its values replace the entered
        // ones and become the row as read, so that the next save does not
        // run into the same change again.
        if (row != m_model->row(index)) {
            m_model->replaceRow(index, row);
            m_edit->begin(index, m_edit->firstEditableColumn(), m_edit->isInsert());
        } else {
            m_edit->editColumn(m_edit->firstEditableColumn());
        }
        return false;
    }
    m_edit->end();
    m_beforeInsert.reset();
    rebuildAround(row, index, true);
    updateCommands();
    return true;
}

void BrowseManager::discardRow() {
    const int index = m_edit->row();
    const bool insert = m_edit->isInsert();
    const QVector<QVariant> original = m_edit->original();
    m_edit->end();
    if (insert) {
        m_model->removeRowAt(index);
        m_source->cancelPrimed();
        const std::optional<BrowseRow> before = std::move(m_beforeInsert);
        m_beforeInsert.reset();
        if (before)
            rebuildAround(*before, index - 1, true);
        else
            first();
    } else {
        BrowseRow row = m_model->row(index);
        row.values = original;
        m_model->replaceRow(index, row);
        refresh();
    }
    updateCommands();
}

} // namespace qm
