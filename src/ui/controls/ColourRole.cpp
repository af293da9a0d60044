/*
 * Applies the opacity once, then returns a role that ignores the palette and always yields that
 * colour.
 */
#include "ui/controls/ColourRole.h"

#include "core/Theme.h"

ColourRole fixedColour(const QColor &color, qreal opacity)
{
    const QColor painted = withOpacity(color, opacity);
    return [painted](const QPalette &) {
        return painted;
    };
}
