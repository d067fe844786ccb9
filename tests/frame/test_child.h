#pragma once
// A small procedure window for the frame's tests: a line edit, a close it
// may refuse, and a count of the toolbar presses it received.

#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QLineEdit>
#include <QList>
#include <QVBoxLayout>

class TestChild : public qm::ProcedureWindow {
public:
    explicit TestChild(const QString &procedure = QStringLiteral("Browsepeople"))
        : qm::ProcedureWindow(procedure)
    {
        setWindowTitle(procedure);
        edit = new QLineEdit(this);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addStretch();
        resize(qm::DialogUnits::toPixels(this, 240, 170));
    }

    // Handles `buttons`, recording each press.
    void handle(const QList<int> &buttons)
    {
        for (int b : buttons)
            toolbarManager()->setHandler(b, [this, b] { presses.append(b); });
    }

    QLineEdit *edit = nullptr;
    QList<int> presses;
    bool allowClose = true;
    int closeAsked = 0;

protected:
    bool canClose() override
    {
        ++closeAsked;
        return allowClose;
    }
};
