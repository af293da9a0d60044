#pragma once

#include "ui/controls/RoundedFrame.h"

#include <QFont>

class SymbolView;
class TextLabel;

// A full-width strip: a symbol and a wrapping text in one colour, on a wash of that colour
// inside an outline of it. The operation banner and the compact notice differ only in sizes.
class MessageStrip : public RoundedFrame
{
    Q_OBJECT

public:
    struct Style
    {
        int spacing;
        int symbolSize;
        int textSize;
        QFont::Weight textWeight;
        qreal washOpacity;
        qreal outlineOpacity;
        qreal radius;
    };

    const QString &symbol() const;
    QString text() const;
    const QColor &color() const;

protected:
    MessageStrip(const Style &style, const QString &symbol, const QString &text,
                 const QColor &color, QWidget *parent);

    void setSymbol(const QString &symbol);
    void setText(const QString &text);
    void setColor(const QColor &color);

private:
    Style m_style;
    SymbolView *m_symbol;
    TextLabel *m_text;
};
