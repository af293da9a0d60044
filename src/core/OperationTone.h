#pragma once

#include <QColor>

// Tone of an operation banner.
enum class OperationTone { error, info, success, warning };

// The colour the banner draws its message in.
QColor color(OperationTone tone);
