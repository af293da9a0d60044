#include "ui/controls/TileFrame.h"

#include "core/Theme.h"

namespace {

// Room for the padding and a few characters, below which a tile is not squeezed.
constexpr int tileMinimumWidth = 120;

} // namespace

TileFrame::TileFrame(QWidget *parent)
    : RoundedFrame(11, softPanelColor, lineColor, parent)
{
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(tileMinimumWidth);
}
