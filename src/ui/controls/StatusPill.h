#pragma once

#include "ui/controls/Pill.h"

// A status word, larger than the small pill.
class StatusPill final : public Pill
{
    Q_OBJECT

public:
    StatusPill(const QString &text, const QColor &color, QWidget *parent = nullptr)
        : Pill(text, color, 12, QFont::Bold, 11, 6, parent)
    {}
};
