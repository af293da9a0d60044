#pragma once

#include "ui/controls/RoundedFrame.h"

#include <QFont>

// A symbol beside text of a given size, in one colour, centred in its fixed square. As an
// icon box the square is larger and washed with the symbol's colour.
class SymbolView final : public RoundedFrame
{
    Q_OBJECT

public:
    SymbolView(const QString &symbol, int pixelSize, QFont::Weight weight, const QColor &color,
               QWidget *parent = nullptr);

    // Makes the square `side` wide, rounded by `radius`, washed at `washOpacity`.
    void setBox(int side, qreal radius, qreal washOpacity);

    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    QFont::Weight m_weight;
    QColor m_color;
    qreal m_washOpacity = 0;
};
