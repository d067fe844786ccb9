#pragma once
// The toolbar manager of one window. The frame owns the toolbar buttons
// 3001-3013; each procedure window owns a manager that says which of them it
// handles, with their enabled state and tool tips. The frame mirrors the
// active window's manager on its buttons and hands every press to it.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace qm {

class ToolbarManager : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit ToolbarManager(QObject *parent = nullptr);

    // The button numbers in toolbar order (3006, 3008, ... 3013).
    static const QList<int> &buttons();
    static bool isButton(int number);
    // The frame's own tool tip of a button ("Go to the First Page").
    static QString defaultToolTip(int number);

    // A button the window handles is enabled; all start disabled.
    void setEnabled(int number, bool enabled);
    bool isEnabled(int number) const;
    // Enables or disables every button at once.
    void setAllEnabled(bool enabled);

    // The tool tip shown on the frame's button while this window is the
    // toolbar's target; empty restores the frame's own tip.
    void setToolTip(int number, const QString &tip);
    QString toolTip(int number) const;

    // Calls `handler` on a press of the button and enables it.
    void setHandler(int number, Handler handler);

    // A press of a button arrives here. A disabled button does nothing and
    // returns false; otherwise the handler runs (if any), `pressed` is
    // emitted and the result is true.
    bool dispatch(int number);

signals:
    // Enabled state or a tool tip changed: the frame refreshes its buttons.
    void changed();
    // A press of an enabled button.
    void pressed(int number);

private:
    QHash<int, bool> m_enabled;
    QHash<int, QString> m_tips;
    QHash<int, Handler> m_handlers;
};

} // namespace qm
