#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

// A colour worked out from the palette in effect when painted, so that a change of
// appearance needs no rebuild.
using ColourRole = std::function<QColor(const QPalette &)>;

// A colour that does not follow the palette, at `opacity`.
ColourRole fixedColour(const QColor &color, qreal opacity = 1.0);
