/*
 * Turns dialog units into pixels by measuring a font's average cell and scaling by it. Every
 * conversion ends in unitsX() or unitsY(); the widget forms take the widget's current font, so a
 * later font change does not move what was already placed.
 */
#include "framework/ui/window/dialog_units.h"

#include <QFontMetricsF>
#include <QWidget>
#include <cmath>

namespace qm::DialogUnits {

QFont windowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QSizeF charCell(const QFont &font)
{
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetricsF fm(font);
    return QSizeF(fm.horizontalAdvance(letters) / letters.size(), fm.height());
}

namespace {
// One unit is a quarter of the cell's width, an eighth of its height.
int unitsX(const QSizeF &cell, int du)
{
    // With a cell 6 pixels wide, 50 units give 50 * 6 / 4 = 75 pixels.
    return int(std::lround(du * cell.width() / 4.0));
}

int unitsY(const QSizeF &cell, int du)
{
    return int(std::lround(du * cell.height() / 8.0));
}
} // namespace

int toPixelsX(const QFont &font, int du)
{
    return unitsX(charCell(font), du);
}

int toPixelsY(const QFont &font, int du)
{
    return unitsY(charCell(font), du);
}

int toPixelsX(const QWidget *widget, int du)
{
    return toPixelsX(widget->font(), du);
}

int toPixelsY(const QWidget *widget, int du)
{
    return toPixelsY(widget->font(), du);
}

QSize toPixels(const QWidget *widget, QSize du)
{
    const QSizeF cell = charCell(widget->font());
    return {unitsX(cell, du.width()), unitsY(cell, du.height())};
}

QSize toPixels(const QWidget *widget, int width, int height)
{
    return toPixels(widget, QSize(width, height));
}

QRect toPixels(const QWidget *widget, QRect du)
{
    // Convert the corners so that adjacent controls stay adjacent.
    const QSizeF cell = charCell(widget->font());
    // With a cell 7 wide, x 1 and width 2 give left 2 and right 5 (5.25 rounded), so 3 pixels.
    // Converting the width alone would give 4 and overlap a neighbour starting at unit 3.
    const int left = unitsX(cell, du.x());
    const int top = unitsY(cell, du.y());
    const int right = unitsX(cell, du.x() + du.width());
    const int bottom = unitsY(cell, du.y() + du.height());
    return {left, top, right - left, bottom - top};
}

QRect toPixels(const QWidget *widget, int x, int y, int width, int height)
{
    return toPixels(widget, QRect(x, y, width, height));
}

void place(QWidget *widget, int x, int y, int width, int height)
{
    // The parent's font sets the scale, so siblings line up even when one has a font of its own.
    const QWidget *reference = widget->parentWidget() ? widget->parentWidget() : widget;
    widget->setGeometry(toPixels(reference, x, y, width, height));
}

} // namespace qm::DialogUnits
