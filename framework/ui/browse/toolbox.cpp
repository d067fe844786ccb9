#include "framework/ui/browse/toolbox.h"

#include <QAction>
#include <QToolButton>
#include <QVBoxLayout>

namespace qm {

Toolbox::Toolbox(const QString &title, const QList<QAction *> &actions, QWidget *parent)
    : QWidget(parent, Qt::Tool) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("Toolbox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    for (QAction *action : actions) {
        if (!action) {
            layout->addSpacing(6);
            continue;
        }
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    layout->addStretch();
}

} // namespace qm
