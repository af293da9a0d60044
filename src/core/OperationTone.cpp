#include "core/OperationTone.h"

#include "core/Theme.h"

namespace {

// The system palette's standard red, green and orange.
const QColor standardRed = QColor(255, 59, 48);
const QColor standardGreen = QColor(52, 199, 89);
const QColor standardOrange = QColor(255, 149, 0);

} // namespace

QColor color(OperationTone tone)
{
    switch (tone) {
    case OperationTone::error:
        return standardRed;
    case OperationTone::info:
        return brandColor;
    case OperationTone::success:
        return standardGreen;
    case OperationTone::warning:
        return standardOrange;
    }
    return brandColor;
}
