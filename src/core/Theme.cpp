/*
 * Works out colours from the palette in effect. Most read one palette role as it is, some scale or
 * set its alpha, and the sidebar picks one of two fixed colours by the window colour's lightness.
 */
#include "core/Theme.h"

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies the alpha rather than replacing it, so a colour already at 0.5 with opacity 0.5
    // ends at 0.25.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

bool isDarkAppearance(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor windowBackgroundColor(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QColor softPanelColor(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor separatorColor(const QPalette &palette)
{
    return palette.color(QPalette::Mid);
}

QColor lineColor(const QPalette &palette)
{
    QColor color = separatorColor(palette);
    color.setAlphaF(0.38f);
    return color;
}

QColor sidebarColor(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor::fromRgbF(0.11f, 0.122f, 0.137f)
                                     : QColor::fromRgbF(0.952f, 0.97f, 0.985f);
}

QColor labelColor(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::WindowText), 0.85);
}

QColor secondaryLabelColor(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::WindowText), 0.5);
}
