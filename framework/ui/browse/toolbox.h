#pragma once
// The toolbox of a browse: a small tool window that offers the browse's
// commands as buttons. Each button shows one of the browse's actions, so it
// is enabled exactly when the command is. It opens beside its browse, and
// after a command the keys go back to the browse.

#include <QList>
#include <QWidget>

class QAction;

namespace qm {

class Toolbox : public QWidget {
    Q_OBJECT
public:
    // `actions` in order; a null entry is a gap between groups.
    Toolbox(const QString &title, const QList<QAction *> &actions, QWidget *parent);

    // Moves the toolbox beside its browse (right of it, or left where the
    // screen has no room on the right). The first show does this.
    void placeBesideParent();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void giveFocusBack();

    bool m_placed = false;
};

} // namespace qm
