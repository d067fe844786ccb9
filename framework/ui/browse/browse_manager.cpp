#include "framework/ui/browse/browse_manager.h"

#include "framework/ui/browse/browse_pager.h"
#include "framework/ui/browse/browse_rebuild.h"
#include "framework/ui/browse/qbe_manager.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>

#include <atomic>

namespace qm {

namespace {
constexpr int ScrollRange = BrowsePager::PositionRange;
// Leaves the rest of the 100 ms that a keystroke may hold the window's
// thread to showing the page.
std::atomic<int> g_defaultRebuildWaitMs = 80;
constexpr int WheelRows = 3;

// The position in the whole order. With nothing to scroll (an empty list, a
// list that fits its page) it is switched off and, as on the desktop, shows
// no thumb.
class PositionScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (isEnabled()) {
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls &= ~QStyle::SC_ScrollBarSlider;
        QPainter painter(this);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
};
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
    : QObject(window), m_view(view), m_source(source), m_window(window), m_rebuildWaitMs(g_defaultRebuildWaitMs) {
    m_model = new BrowseModel(std::move(columns), this);
    m_pager = std::make_unique<BrowsePager>(*m_source, *m_model);
    m_pager->setPageSize([this] { return pageSize(); });
    m_pager->onPageShown([this] {
        m_lastPageSize = pageSize();
        m_view->scrollToTop();
    });
    m_pager->onMoved([this] { showHighlight(); });
    m_rebuild = new BackgroundRebuild(this);
    connect(m_rebuild, &BackgroundRebuild::ready, this, &BrowseManager::showRebuiltPage);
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
    m_scrollBar = new PositionScrollBar(Qt::Vertical, m_view);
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

void BrowseManager::addSortOrder(int sourceOrder, LocatorKind locator)
{
    m_orders.push_back({sourceOrder, locator});
}

const BrowseManager::Order *BrowseManager::currentOrder() const
{
    return m_order < 0 ? nullptr : &m_orders[std::size_t(m_order)];
}

void BrowseManager::setSortOrder(int index)
{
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

void BrowseManager::setEditingAllowed(bool allowed)
{
    m_editingAllowed = allowed;
    updateCommands();
}

void BrowseManager::setQbe(QbeManager *qbe)
{
    m_qbe = qbe;
    if (m_qbe)
        connect(m_qbe, &QbeManager::queryChanged, this, &BrowseManager::applyConditions);
    updateCommands();
}

void BrowseManager::setPrintHandler(std::function<void(const BrowseRow &)> handler)
{
    m_print = std::move(handler);
    updateCommands();
}

std::vector<BrowseCondition> BrowseManager::conditions() const
{
    std::vector<BrowseCondition> out;
    if (m_qbe)
        out = m_qbe->conditions();
    const Order *order = currentOrder();
    if (order && order->locator == LocatorKind::Filter && m_filter.isActive())
        out.push_back({m_source->keyField(order->sourceOrder), BrowseCondition::Op::Contains, m_filter.text()});
    return out;
}

void BrowseManager::scheduleFilter()
{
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

void BrowseManager::applyConditions()
{
    if (m_order < 0)
        return;
    m_appliedFilter = m_filter.text();
    m_source->setConditions(conditions());
    rebuildFirstPage();
}

bool BrowseManager::isRebuilding() const { return m_rebuild->isRunning(); }

void BrowseManager::setDefaultRebuildWait(int milliseconds) { g_defaultRebuildWaitMs = milliseconds; }

void BrowseManager::rebuildFirstPage()
{
    std::unique_ptr<BrowseSource> copy = m_source->readingCopy();
    if (!copy) {
        m_rebuild->cancel();
        setBusy(false);
        m_pager->first();
        return;
    }
    if (m_rebuild->start(std::move(copy), pageSize(), m_rebuildWaitMs))
        showRebuiltPage();
    else
        setBusy(true);
}

void BrowseManager::showRebuiltPage()
{
    setBusy(false);
    std::unique_ptr<BackgroundRebuild::Page> page = m_rebuild->take();
    if (!page) {
        // The worker's read failed: read again here, where the message shows.
        m_pager->first();
        return;
    }
    m_source->adopt(*page->copy);
    m_pager->showPage(std::move(page->rows), page->highlight);
}

void BrowseManager::setBusy(bool busy)
{
    // Only this browse shows it; the frame and the other windows stay as they are.
    if (busy)
        m_window->setCursor(Qt::BusyCursor);
    else
        m_window->unsetCursor();
    updateCommands();
}

void BrowseManager::reset()
{
    if (m_order < 0 && !m_orders.empty()) {
        setSortOrder(0);
        return;
    }
    applyConditions();
}

void BrowseManager::refresh()
{
    if (m_edit->isEditing() || isRebuilding())
        return;
    m_pager->refresh();
}

// --- the page and the position bar -------------------------------------------

int BrowseManager::pageSize() const
{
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

int BrowseManager::currentRow() const { return m_pager->currentRow(); }
const BrowseRow *BrowseManager::current() const { return m_pager->current(); }
void BrowseManager::setCurrentRow(int row) { m_pager->setCurrentRow(row); }

// The list shows the pager's highlight.
void BrowseManager::showHighlight()
{
    if (m_pager->currentRow() < 0) {
        m_view->selectionModel()->clear();
    } else {
        const QModelIndex index = m_model->index(m_pager->currentRow(), qMax(0, m_view->currentIndex().column()));
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateScrollBar();
    updateCommands();
    emit positionChanged();
}

// Moves wait for a rebuild that is still reading: they would read the new
// order from a page that is about to go.
void BrowseManager::first() { if (!isRebuilding()) m_pager->first(); }
void BrowseManager::last() { if (!isRebuilding()) m_pager->last(); }
void BrowseManager::up() { if (!isRebuilding()) m_pager->up(); }
void BrowseManager::down() { if (!isRebuilding()) m_pager->down(); }
void BrowseManager::pageUp() { if (!isRebuilding()) m_pager->pageUp(); }
void BrowseManager::pageDown() { if (!isRebuilding()) m_pager->pageDown(); }
void BrowseManager::locate(const QVariant &key) { if (!isRebuilding()) m_pager->locate(key); }
void BrowseManager::locateFraction(double fraction) { if (!isRebuilding()) m_pager->locateFraction(fraction); }

void BrowseManager::updateScrollBar()
{
    if (m_scrollBar->isSliderDown())
        return;
    const QSignalBlocker block(m_scrollBar);
    // A page that is not full holds the whole list: nothing to scroll to.
    const bool whole = m_pager->showsWholeList();
    m_scrollBar->setEnabled(!whole);
    // With nothing to scroll to (an empty list too) the bar has no thumb to
    // move: the slider takes the whole groove.
    m_scrollBar->setRange(0, whole ? 0 : ScrollRange);
    int value = 0;
    if (!whole && current())
        value = m_pager->positionOf(*current());
    m_scrollBar->setSliderPosition(value);
    m_scrollBar->setValue(value);
}

void BrowseManager::onScrollAction(int act)
{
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
        m_scrollBar->setSliderPosition(m_pager->positionOf(*current()));
}

// --- keys and mouse ----------------------------------------------------------

bool BrowseManager::onListKey(QKeyEvent *event)
{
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

bool BrowseManager::eventFilter(QObject *watched, QEvent *event)
{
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

} // namespace qm
