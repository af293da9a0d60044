/*
 * Maps each operation tone to its theme colour; an unlisted value falls back to the brand colour.
 */
#include "core/OperationTone.h"

#include "core/Theme.h"

QColor color(OperationTone tone)
{
    switch (tone) {
    case OperationTone::error:
        return systemRed;
    case OperationTone::info:
        return brandColor;
    case OperationTone::success:
        return systemGreen;
    case OperationTone::warning:
        return systemOrange;
    }
    return brandColor;
}
