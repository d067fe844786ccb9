#pragma once
// The filter text the filter wizard builds: the part of a filter expression
// that follows the field's label (an operator and a value, or a range whose
// second half repeats the label).

#include <QString>
#include <QStringList>

namespace qm {

// The wizard's choices, in the order of its radio buttons.
enum class FilterOption {
    AllValues = 0,     // "All Values (no filter)"
    EqualTo = 1,       // "Equal To"
    InRange = 2,       // "In Range"
    InDateRange = 3,   // "In Date Range"
    Greater = 4,       // "Greater"
    GreaterEqual = 5,  // "Greate or equal"
    Less = 6,          // "Less"
    LessEqual = 7      // "Less or Equal"
};

namespace FilterWizardWidth {
constexpr int Value = 20;    // each typed value
constexpr int Result = 120;  // the text the wizard returns
}

// The radio labels, in option order.
QStringList filterOptionLabels();

// Whether the first and the second value entry are shown for an option.
bool showsFirstValue(FilterOption option);
bool showsSecondValue(FilterOption option);

// The filter text for an option, values inserted exactly as typed (without
// their trailing spaces), cut to 120 characters. `field` and `picture` are
// the field's label and display picture.
QString filterText(FilterOption option, const QString &value1, const QString &value2,
                   const QString &field, const QString &picture);

} // namespace qm
