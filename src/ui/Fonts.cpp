/*
 * Sets one application-wide font at start and derives sized, weighted variants from it, so every
 * later uiFont call inherits the family chosen here.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

constexpr int defaultPixelSize = 13;

} // namespace

void installApplicationFont()
{
#ifdef Q_OS_MACOS
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
#else
    QFont font(QStringLiteral("Noto Sans CJK SC"));
#endif
    font.setPixelSize(defaultPixelSize);
    QGuiApplication::setFont(font);
}

QFont uiFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
