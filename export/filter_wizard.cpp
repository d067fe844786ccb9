/*
 * Lays out a fixed-size dialog of radio buttons and two text entries, and turns the choice into a
 * filter string. The checked button's id is the only record of the choice, and each change of it
 * shows or hides the entries. OK stores the string before the dialog ends, so the opener can read
 * it as soon as the dialog reports its result. The procedure name registered with the ErrorManager
 * at construction is given back once, when the dialog ends or is destroyed, whichever comes first.
 */
#include "export/filter_wizard.h"

#include "export/export_procedures.h"
#include "framework/core/error_manager.h"
#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/procedures.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace qm {

FilterWizard::FilterWizard(const QString &field, const QString &picture, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_field(field), m_picture(picture)
{
    ErrorManager::instance().setProcedure(QString::fromLatin1(ProcedureName::FilterWizard));

    setObjectName(QStringLiteral("VXExFilterWiz"));
    setWindowTitle(QStringLiteral("Filter"));
    setFont(DialogUnits::windowFont());

    m_group = new QGroupBox(QStringLiteral("Option 1"), this);
    m_group->setObjectName(QStringLiteral("OPTION1"));
    DialogUnits::place(m_group, 4, 4, 85, 109);
    m_options = new QButtonGroup(this);
    const QStringList labels = filterOptionLabels();
    for (int i = 0; i < labels.size(); ++i) {
        auto *radio = new QRadioButton(labels[i], m_group);
        radio->setObjectName(QStringLiteral("OPTION1:RADIO%1").arg(i + 1));
        // Radio positions are given relative to the window; the group starts at (4, 4).
        DialogUnits::place(radio, 12 - 4, 16 + 12 * i - 4, 75, 10);
        // The id is the label's index, which option() and setOption() cast to and from
        // FilterOption, so labels and enum values must keep the same order.
        m_options->addButton(radio, i);
    }
    // The toggle signal is connected further down, so this check cannot reach showEntries() while
    // the two entries are still null.
    m_options->button(0)->setChecked(true);

    m_value1 = new QLineEdit(this);
    m_value1->setObjectName(QStringLiteral("LOC:VALUE1"));
    m_value1->setMaxLength(FilterWizardWidth::Value);
    DialogUnits::place(m_value1, 96, 12, 93, 14);
    m_value2 = new QLineEdit(this);
    m_value2->setObjectName(QStringLiteral("LOC:VALUE2"));
    m_value2->setMaxLength(FilterWizardWidth::Value);
    DialogUnits::place(m_value2, 96, 32, 93, 14);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CLOSE"));
    m_cancel->setAutoDefault(false);
    DialogUnits::place(m_cancel, 116, 100, 41, 14);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("BUTTON1"));
    m_ok->setAutoDefault(false);
    DialogUnits::place(m_ok, 160, 100, 29, 14);

    setFixedSize(DialogUnits::toPixels(this, 193, 120));

    // A change of choice toggles two buttons, one off and one on; reacting to the second alone
    // refreshes the entries once.
    connect(m_options, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            showEntries();
    });
    connect(m_ok, &QPushButton::clicked, this, &FilterWizard::acceptChoice);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    showEntries();
    m_options->button(0)->setFocus();
}

FilterWizard::~FilterWizard() { restoreProcedure(); }

// accept() and reject() both end here, so the procedure name is given back before QDialog::done()
// signals the result to the opener.
void FilterWizard::done(int result)
{
    restoreProcedure();
    QDialog::done(result);
}

void FilterWizard::restoreProcedure()
{
    if (m_procedureRestored)
        return;
    // Set so that the destructor, which runs after done(), does not clear the name a second time.
    m_procedureRestored = true;
    ErrorManager::instance().clearProcedure(QString::fromLatin1(ProcedureName::FilterWizard));
}

// checkedId() is -1 when no button is checked; max() turns that into 0, AllValues.
FilterOption FilterWizard::option() const { return FilterOption(std::max(0, m_options->checkedId())); }

void FilterWizard::setOption(FilterOption option) { m_options->button(int(option))->setChecked(true); }

QRadioButton *FilterWizard::radio(FilterOption option) const
{
    return static_cast<QRadioButton *>(m_options->button(int(option)));
}

void FilterWizard::showEntries()
{
    // Hiding an entry keeps what was typed into it.
    m_value1->setVisible(showsFirstValue(option()));
    m_value2->setVisible(showsSecondValue(option()));
}

void FilterWizard::acceptChoice()
{
    // A hidden entry's text is passed too, but filterText() uses only the values its option needs.
    m_result = filterText(option(), m_value1->text(), m_value2->text(), m_field, m_picture);
    accept();
}

} // namespace qm
