#pragma once
// The toolbox of a browse: a small tool window that offers the browse's
// commands as buttons. Each button shows one of the browse's actions, so it
// is enabled exactly when the command is.

#include <QList>
#include <QWidget>

class QAction;

namespace qm {

class Toolbox : public QWidget {
    Q_OBJECT
public:
    // `actions` in order; a null entry is a gap between groups.
    Toolbox(const QString &title, const QList<QAction *> &actions, QWidget *parent);
};

} // namespace qm
