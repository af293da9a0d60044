#include "core/Theme.h"

bool isDarkAppearance(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor softPanelColor(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor lineColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Mid);
    color.setAlphaF(0.38f);
    return color;
}

QColor sidebarColor(const QPalette &palette)
{
    return isDarkAppearance(palette) ? QColor::fromRgbF(0.11f, 0.122f, 0.137f)
                                     : QColor::fromRgbF(0.952f, 0.97f, 0.985f);
}
