#pragma once

#include <QColor>
#include <QPalette>

// The tool's own colours. The fixed ones are constants; the ones that follow the system's
// appearance are worked out from the palette in effect each time they are painted.
inline const QColor brandColor = QColor::fromRgbF(0.071f, 0.22f, 0.373f);
inline const QColor highlightColor = QColor::fromRgbF(0.098f, 0.827f, 0.773f);
inline const QColor infoColor = QColor::fromRgbF(0.271f, 0.784f, 1.0f);
inline const QColor aiColor = QColor::fromRgbF(0.435f, 0.482f, 1.0f);

// The system palette's standard red, green and orange.
inline const QColor systemRed = QColor(255, 59, 48);
inline const QColor systemGreen = QColor(52, 199, 89);
inline const QColor systemOrange = QColor(255, 149, 0);

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

// Dark when the palette's window colour is dark.
bool isDarkAppearance(const QPalette &palette);
// The window's own background.
QColor windowBackgroundColor(const QPalette &palette);
// The background of cards and tiles: the control background of the palette.
QColor softPanelColor(const QPalette &palette);
// Thin lines between and around things.
QColor separatorColor(const QPalette &palette);
// The outline of cards and tiles: the separator colour with its opacity set to 0.38.
QColor lineColor(const QPalette &palette);
// The sidebar's background, light or dark with the appearance.
QColor sidebarColor(const QPalette &palette);
// Text: the window text at 0.85 (primary) and at 0.5 (secondary).
QColor labelColor(const QPalette &palette);
QColor secondaryLabelColor(const QPalette &palette);
