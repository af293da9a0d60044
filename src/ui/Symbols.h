#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// The tool's symbols: small stroke drawings of our own on a 24-unit grid, embedded as
// resources and tinted when painted. The weight sets the stroke width. A name ending in
// ".fill" is a filled shape with its glyph cut out.
namespace Symbols {

// Whether a drawing named `name` exists.
bool contains(const QString &name);

// Draws `name` scaled into `box` in `color`; an unknown name draws nothing.
void paint(QPainter &painter, const QRectF &box, const QString &name, QFont::Weight weight,
           const QColor &color);

// The side of the square a symbol takes beside text of `pixelSize`.
int sideFor(int pixelSize);

} // namespace Symbols
