#include "framework/ui/report/program_printer.h"

#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QPrinter>
#include <memory>

namespace qm::ProgramPrinter {

namespace {
SetupDialog &setupDialog()
{
    static SetupDialog dialog;
    return dialog;
}
} // namespace

QPrinter &printer()
{
    static QPrinter p(QPrinter::HighResolution);
    return p;
}

bool setup(QWidget *parent)
{
    if (setupDialog())
        return setupDialog()(printer(), parent);
    QPrintDialog dialog(&printer(), parent);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    // Set-up only: the reports choose their pages when they print.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // It only sets the printer up: its accept button must not promise a print.
    for (auto *box : dialog.findChildren<QDialogButtonBox *>())
        if (QPushButton *ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("OK"));
    return dialog.exec() == QDialog::Accepted;
}

void setSetupDialog(SetupDialog dialog)
{
    setupDialog() = std::move(dialog);
}

} // namespace qm::ProgramPrinter
