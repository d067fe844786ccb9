/*
 * Converts dialog units to pixels by a font's letter cell: a unit is a quarter of the average
 * letter width across and an eighth of the font height down. The widget overloads take the font
 * from the widget and end in the two font-based conversions. Nothing converted is kept, so a later
 * font change needs a new call.
 */
#include "framework/ui/dialog_units.h"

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

int toPixelsX(const QFont &font, int du)
{
    // With letters 6 pixels wide on average, 50 units give 50 * 6 / 4 = 75 pixels.
    return int(std::lround(du * charCell(font).width() / 4.0));
}

int toPixelsY(const QFont &font, int du)
{
    return int(std::lround(du * charCell(font).height() / 8.0));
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
    return {toPixelsX(widget, du.width()), toPixelsY(widget, du.height())};
}

QSize toPixels(const QWidget *widget, int width, int height)
{
    return toPixels(widget, QSize(width, height));
}

QRect toPixels(const QWidget *widget, QRect du)
{
    // Convert the corners so that adjacent controls stay adjacent.
    const int left = toPixelsX(widget, du.x());
    const int top = toPixelsY(widget, du.y());
    // At 1.25 pixels a unit, x 1 and width 1 span pixels 1 to 3, where the next control starts;
    // the width rounded alone would be 1 and leave a gap.
    const int right = toPixelsX(widget, du.x() + du.width());
    const int bottom = toPixelsY(widget, du.y() + du.height());
    return {left, top, right - left, bottom - top};
}

QRect toPixels(const QWidget *widget, int x, int y, int width, int height)
{
    return toPixels(widget, QRect(x, y, width, height));
}

void place(QWidget *widget, int x, int y, int width, int height)
{
    // The parent's font sets the scale, so siblings share one grid whatever their own fonts.
    const QWidget *reference = widget->parentWidget() ? widget->parentWidget() : widget;
    widget->setGeometry(toPixels(reference, x, y, width, height));
}

} // namespace qm::DialogUnits
