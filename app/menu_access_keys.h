#pragma once
// Menu-bar titles that share an access letter ("&Edit" and "&Excel Export"
// both use E). Qt would take turns opening one and running the other; here
// the letter only moves the highlight from one of those titles to the next,
// as desktop menus do. A highlighted menu opens its list (nothing runs); a
// highlighted command runs only on Enter or Space. Titles with a letter of
// their own keep the menu bar's usual behaviour.

#include <QObject>
#include <QPointer>

class QAction;
class QKeySequence;
class QMenuBar;

namespace qm {

class MenuAccessKeys : public QObject {
    Q_OBJECT
public:
    // Watches `bar` (and the lists it opens); parented to it.
    explicit MenuAccessKeys(QMenuBar *bar);

    // The menu-bar titles whose access letter is `key` (Alt+letter), in
    // menu-bar order.
    QList<QAction *> titlesFor(const QKeySequence &key) const;
    // The title the last shared letter highlighted, while it is highlighted.
    QAction *highlighted() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void highlightNext(const QList<QAction *> &titles);
    void dropHighlight(bool giveFocusBack);

    QMenuBar *m_bar;
    QPointer<QAction> m_highlighted;
    QPointer<QAction> m_openAtAlt;   // the title whose list was open when Alt went down
    QPointer<QWidget> m_focusBefore;
};

} // namespace qm
