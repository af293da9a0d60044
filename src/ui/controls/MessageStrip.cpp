/*
 * Builds the shared strip. The frame gets its wash and outline as fixed colours made from one
 * colour at the style's two opacities, and a row holds the symbol and the text. The symbol view
 * keeps the current colour, which color() returns and setColor compares against; setColor
 * recolours the symbol, the text, the fill and the outline together.
 */
#include "ui/controls/MessageStrip.h"

#include "ui/Fonts.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QHBoxLayout>

MessageStrip::MessageStrip(const Style &style, const QString &symbol, const QString &text,
                           const QColor &color, QWidget *parent)
    : RoundedFrame(style.radius, fixedColour(color, style.washOpacity),
                   fixedColour(color, style.outlineOpacity), parent)
    , m_style(style)
    , m_symbol(new SymbolView(symbol, style.symbolSize, QFont::DemiBold, color))
    , m_text(new TextLabel(text, uiFont(style.textSize, style.textWeight), fixedColour(color)))
{
    auto *row = new QHBoxLayout(this);
    // The margins are fixed at 12 by 10; only spacing, sizes, weight, opacities and radius come
    // from the style.
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(style.spacing);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The text takes the rest of the width, so it wraps only where the strip ends.
    row->addWidget(m_text, 1, Qt::AlignVCenter);
}

const QString &MessageStrip::symbol() const
{
    return m_symbol->symbol();
}

QString MessageStrip::text() const
{
    return m_text->text();
}

const QColor &MessageStrip::color() const
{
    return m_symbol->color();
}

void MessageStrip::setSymbol(const QString &symbol)
{
    m_symbol->setSymbol(symbol);
}

void MessageStrip::setText(const QString &text)
{
    m_text->setText(text);
}

void MessageStrip::setColor(const QColor &color)
{
    // Same colour: none of the four parts is recoloured.
    if (color == m_symbol->color())
        return;
    m_symbol->setColor(color);
    m_text->setColor(fixedColour(color));
    setFill(fixedColour(color, m_style.washOpacity));
    setOutline(fixedColour(color, m_style.outlineOpacity));
}
