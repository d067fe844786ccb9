#pragma once
// Dialog units: window geometry measured in the window font's average
// character cell, a quarter of its width horizontally and an eighth of its
// height vertically.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QSizeF>

class QWidget;

namespace qm::DialogUnits {

// The font the program's windows are designed in ("MS Sans Serif", 8 points,
// or the nearest sans-serif face the system has).
QFont windowFont();

// The average character cell of a font: width averaged over the 52 Latin
// letters, height the font's line height.
QSizeF charCell(const QFont &font);

// Conversions for a font (rounded to the nearest pixel).
int toPixelsX(const QFont &font, int du);
int toPixelsY(const QFont &font, int du);

// Conversions for a widget's font.
int toPixelsX(const QWidget *widget, int du);
int toPixelsY(const QWidget *widget, int du);
QSize toPixels(const QWidget *widget, QSize du);
QSize toPixels(const QWidget *widget, int width, int height);
QRect toPixels(const QWidget *widget, QRect du);
QRect toPixels(const QWidget *widget, int x, int y, int width, int height);

// Sets a widget's geometry from dialog units (relative to its parent).
void place(QWidget *widget, int x, int y, int width, int height);

} // namespace qm::DialogUnits
