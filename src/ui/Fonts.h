#pragma once

#include <QFont>

// Sets the application font: the system's on macOS; on Linux "Noto Sans CJK SC", whose
// Chinese glyphs the tool's texts need. Sizes are logical pixels.
void installApplicationFont();

// The application font at `pixelSize` logical pixels and `weight`.
QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);
