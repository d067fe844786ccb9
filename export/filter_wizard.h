#pragma once
// VXExFilterWiz: builds a filter text for one field from a comparison and one
// or two typed values. The dialog is not modal to the whole program: the
// export window that opens it waits (its controls are disabled) while other
// windows stay usable. OK gives the text of the chosen option; Cancel gives
// nothing, and the caller keeps the field's filter as it was.

#include "export/filter_wizard_text.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qm {

class FilterWizard : public QDialog {
    Q_OBJECT
public:
    // `field` and `picture` are the field's label and display picture.
    FilterWizard(const QString &field, const QString &picture, QWidget *parent = nullptr);
    ~FilterWizard() override;

    // The filter text built when OK was pressed; empty before and after Cancel.
    QString resultText() const { return m_result; }

    FilterOption option() const;
    void setOption(FilterOption option);

    QRadioButton *radio(FilterOption option) const;
    QLineEdit *firstValue() const { return m_value1; }
    QLineEdit *secondValue() const { return m_value2; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

    void done(int result) override;

private:
    void restoreProcedure();
    void showEntries();
    void acceptChoice();

    QString m_field;
    QString m_picture;
    QString m_result;
    bool m_procedureRestored = false;
    QGroupBox *m_group = nullptr;
    QButtonGroup *m_options = nullptr;
    QLineEdit *m_value1 = nullptr;
    QLineEdit *m_value2 = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
};

} // namespace qm
