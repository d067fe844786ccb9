/*
 * Keeps the enabled state, tool tip and handler of each toolbar button by number, and announces
 * changes of state or tip through changed(). A press comes in through dispatch(), which checks
 * that the button and the owning window are enabled, runs the handler and then emits pressed().
 */
#include "framework/ui/window/toolbar_manager.h"

#include "framework/ui/window/procedure_window.h"

#include <QWidget>

namespace qm {

namespace {
struct ButtonInfo {
    int number;
    const char *tip;
};

// Toolbar order, left to right.
constexpr ButtonInfo kButtons[] = {
    {ToolButton::Top, "Go to the First Page"},    {ToolButton::PageUp, "Go to the Prior Page"},
    {ToolButton::Up, "Go to the Prior Record"},   {ToolButton::Locate, "Locate record"},
    {ToolButton::Down, "Go to the Next Record"},  {ToolButton::PageDown, "Go to the Next Page"},
    {ToolButton::Bottom, "Go to the Last Page"},  {ToolButton::Select, "Select This Record"},
    {ToolButton::Insert, "Insert a New Record"},  {ToolButton::Change, "Edit This Record"},
    {ToolButton::Delete, "Delete This Record"},   {ToolButton::History, "Previous value"},
    {ToolButton::Help, "Get Help"},
};
} // namespace

ToolbarManager::ToolbarManager(QObject *parent) : QObject(parent) {}

const QList<int> &ToolbarManager::buttons()
{
    static const QList<int> list = [] {
        QList<int> l;
        for (const auto &b : kButtons)
            l.append(b.number);
        return l;
    }();
    return list;
}

bool ToolbarManager::isButton(int number)
{
    // Relies on the button numbers forming one unbroken range with Insert lowest and Help highest;
    // the setters silently ignore a number outside it.
    return number >= ToolButton::Insert && number <= ToolButton::Help;
}

QString ToolbarManager::defaultToolTip(int number)
{
    for (const auto &b : kButtons)
        if (b.number == number)
            return QString::fromLatin1(b.tip);
    return {};
}

void ToolbarManager::setEnabled(int number, bool enabled)
{
    if (!isButton(number) || isEnabled(number) == enabled)
        return;
    m_enabled[number] = enabled;
    emit changed();
}

bool ToolbarManager::isEnabled(int number) const
{
    // A button that was never set counts as disabled.
    return m_enabled.value(number, false);
}

void ToolbarManager::setAllEnabled(bool enabled)
{
    // Gathers the changes so that listeners get one changed() for the whole toolbar, or none if
    // nothing differed.
    bool any = false;
    for (int n : buttons()) {
        if (isEnabled(n) != enabled) {
            m_enabled[n] = enabled;
            any = true;
        }
    }
    if (any)
        emit changed();
}

void ToolbarManager::setToolTip(int number, const QString &tip)
{
    if (!isButton(number) || m_tips.value(number) == tip)
        return;
    // An empty tip drops the window's own text, and toolTip() falls back to the default.
    if (tip.isEmpty())
        m_tips.remove(number);
    else
        m_tips[number] = tip;
    emit changed();
}

QString ToolbarManager::toolTip(int number) const
{
    const QString own = m_tips.value(number);
    return own.isEmpty() ? defaultToolTip(number) : own;
}

void ToolbarManager::setHandler(int number, Handler handler)
{
    if (!isButton(number))
        return;
    // Setting a handler also enables the button, even when the handler is empty; call setEnabled()
    // afterwards if it should start disabled.
    m_handlers[number] = std::move(handler);
    setEnabled(number, true);
}

bool ToolbarManager::dispatch(int number)
{
    // Numbers that are no buttons are turned away here too, since the setters never enable them.
    if (!isEnabled(number))
        return false;
    // A window that waits for another (disabled while its report runs)
    // takes no presses.
    if (auto *window = qobject_cast<QWidget *>(parent()); window && !window->isEnabled())
        return false;
    // Copy: the handler may replace itself (or close the window).
    const Handler handler = m_handlers.value(number);
    // An enabled button without a handler still emits pressed() and counts as handled. The signal
    // is emitted after the handler, so the handler must not destroy this manager directly.
    if (handler)
        handler();
    emit pressed(number);
    return true;
}

} // namespace qm
