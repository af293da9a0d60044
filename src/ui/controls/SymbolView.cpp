/*
 * Paints one named symbol in a single colour, centred in a fixed square that by default just fits
 * the symbol's pixel size. setBox enlarges the square and fills the rounded frame behind it with a
 * faint wash of the same colour.
 */
#include "ui/controls/SymbolView.h"

#include "ui/Symbols.h"

#include <QPainter>

SymbolView::SymbolView(const QString &symbol, int pixelSize, QFont::Weight weight,
                       const QColor &color, QWidget *parent)
    : RoundedFrame(0, {}, {}, parent)
    , m_symbol(symbol)
    , m_pixelSize(pixelSize)
    , m_weight(weight)
    , m_color(color)
{
    // The frame starts with radius 0 and empty fill and outline arguments, so until setBox runs
    // only the symbol is drawn.
    setFixedSize(Symbols::sideFor(pixelSize), Symbols::sideFor(pixelSize));
}

void SymbolView::setBox(int side, qreal radius, qreal washOpacity)
{
    setFixedSize(side, side);
    // Remembered so setColor can rebuild the fill; with a zero opacity, later colour changes
    // affect only the symbol.
    m_washOpacity = washOpacity;
    setRadius(radius);
    setFill(fixedColour(m_color, washOpacity));
}

void SymbolView::setSymbol(const QString &symbol)
{
    // An unchanged symbol skips the repaint.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    if (m_washOpacity > 0)
        setFill(fixedColour(m_color, m_washOpacity));
    update();
}

void SymbolView::paintEvent(QPaintEvent *event)
{
    RoundedFrame::paintEvent(event);
    const int side = Symbols::sideFor(m_pixelSize);
    // The symbol keeps the side it has for its pixel size and only the square around it grows. If
    // sideFor gives 20 in a 30-pixel box, the symbol starts at 5,5.
    const QRectF box(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, box, m_symbol, m_weight, m_color);
}
