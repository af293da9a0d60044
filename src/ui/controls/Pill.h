#pragma once

#include "ui/controls/RoundedFrame.h"

class TextLabel;

// A short coloured text on a capsule washed with its colour.
class Pill : public RoundedFrame
{
    Q_OBJECT

public:
    QString text() const;
    void setText(const QString &text);
    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    Pill(const QString &text, const QColor &color, int textSize, QFont::Weight weight,
         int horizontalPadding, int verticalPadding, QWidget *parent);

private:
    QColor m_color;
    TextLabel *m_text;
};
