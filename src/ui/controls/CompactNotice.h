#pragma once

#include "ui/controls/MessageStrip.h"

// A static hint with a symbol and a colour of the caller's choice.
class CompactNotice final : public MessageStrip
{
    Q_OBJECT

public:
    CompactNotice(const QString &symbol, const QString &text, const QColor &color,
                  QWidget *parent = nullptr);

    using MessageStrip::setColor;
    using MessageStrip::setSymbol;
    using MessageStrip::setText;
};
