#pragma once

#include "ui/controls/RoundedFrame.h"

// The frame of the read-only tiles: panel fill, thin outline, padding 12. A tile takes the
// whole width it is given and asks for none, so tiles in equal grid columns are equally wide
// whatever their texts.
class TileFrame : public RoundedFrame
{
    Q_OBJECT

protected:
    explicit TileFrame(QWidget *parent);

    static constexpr int padding = 12;
};
