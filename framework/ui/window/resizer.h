#pragma once
// The resizer of a window whose controls are placed at fixed positions
// (dialog units). It remembers the design size and every control's design
// geometry, makes the design size the window's minimum, and on every resize
// applies each control's rule relative to the control that contains it.
//
// Default rules: list-like surfaces (item views, text areas, tab sheets,
// group boxes, stacked pages) grow with their container; other controls keep
// their distance to the nearer edge of their container (a button at the
// bottom right stays at the bottom right).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace qm {

class Resizer : public QObject {
    Q_OBJECT
public:
    enum Rule : unsigned {
        Fixed = 0,          // stays where it was designed
        MoveX = 1,          // keeps its distance to the container's right edge
        MoveY = 2,          // keeps its distance to the container's bottom edge
        GrowWidth = 4,      // grows with the container's width
        GrowHeight = 8,     // grows with the container's height
        Grow = GrowWidth | GrowHeight,
    };

    // Takes the window's present size and its controls' geometry as the
    // design; call it after the controls are placed.
    explicit Resizer(QWidget *window);

    // Overrides the default rule of one control.
    void setRule(QWidget *control, unsigned rule);
    unsigned rule(QWidget *control) const;
    // The rule a control gets when none was set.
    static unsigned defaultRule(const QWidget *control, QSize containerDesign);

    QSize designSize() const { return m_designSize; }
    // Applies the rules to the window's present size (done on every resize).
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Control {
        QPointer<QWidget> widget;
        QRect design;
        QSize containerDesign;
        unsigned rule = Fixed;
    };
    void record(QWidget *container);

    QPointer<QWidget> m_window;
    QSize m_designSize;
    QList<Control> m_controls;   // parents before their children
    bool m_applying = false;
};

} // namespace qm
