/*
 * Builds a tile from a tinted symbol beside a column of caption, value and detail. Each getter and
 * setter passes straight through to the child that shows that text or symbol. The children are
 * created without a parent in the initializer list and are placed into this tile by the layouts
 * built in the body.
 */
#include "ui/controls/StatusTile.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/Column.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QHBoxLayout>

StatusTile::StatusTile(const QString &symbol, const QString &label, const QString &value,
                       const QString &detail, const QColor &color, QWidget *parent)
    : TileFrame(parent)
    , m_symbol(new SymbolView(symbol, 15, QFont::DemiBold, color))
    , m_label(new TextLabel(label, uiFont(11, QFont::Medium), secondaryLabelColor))
    , m_value(new ElidedLabel(value, uiFont(14, QFont::Bold), labelColor))
    , m_detail(new ElidedLabel(detail, uiFont(11), secondaryLabelColor))
{
    // Turns the symbol into a 30-pixel icon box with corner radius 8, filled with its own colour
    // at 10% opacity. Because that opacity is above zero, a later setColor also rebuilds the wash.
    m_symbol->setBox(30, 8, 0.1);

    QWidget *texts = columnOf(4, {m_label, m_value, m_detail});

    auto *row = new QHBoxLayout(this);
    // Uses the frame's padding constant, so the content sits 12 pixels in from each edge.
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(10);
    // Stretch 0 keeps the symbol at its fixed square, and stretch 1 gives the text column all
    // remaining width. Both are aligned to the top, so a wrapped caption does not push the symbol
    // down to the middle.
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    row->addWidget(texts, 1, Qt::AlignTop);
}

QString StatusTile::label() const
{
    return m_label->text();
}

void StatusTile::setLabel(const QString &label)
{
    m_label->setText(label);
}

QString StatusTile::value() const
{
    return m_value->text();
}

void StatusTile::setValue(const QString &value)
{
    m_value->setText(value);
}

QString StatusTile::detail() const
{
    return m_detail->text();
}

void StatusTile::setDetail(const QString &detail)
{
    m_detail->setText(detail);
}

void StatusTile::setSymbol(const QString &symbol)
{
    m_symbol->setSymbol(symbol);
}

void StatusTile::setColor(const QColor &color)
{
    m_symbol->setColor(color);
}
