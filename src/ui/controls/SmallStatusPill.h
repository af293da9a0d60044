#pragma once

#include "ui/controls/Pill.h"

// A small status word, such as the network state in the sidebar.
class SmallStatusPill final : public Pill
{
    Q_OBJECT

public:
    SmallStatusPill(const QString &text, const QColor &color, QWidget *parent = nullptr)
        : Pill(text, color, 11, QFont::DemiBold, 9, 5, parent)
    {}
};
