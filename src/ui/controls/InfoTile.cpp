/*
 * Fills a TileFrame with a caption label over a one-line elided value, inset by the frame's
 * padding on all four sides. The getters and setters go straight to the two labels, which hold the
 * only copy of each text.
 */
#include "ui/controls/InfoTile.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/TextLabel.h"

#include <QVBoxLayout>

InfoTile::InfoTile(const QString &label, const QString &value, QWidget *parent)
    : TileFrame(parent)
    , m_label(new TextLabel(label, uiFont(12, QFont::Medium), secondaryLabelColor))
    , m_value(new ElidedLabel(value, uiFont(13, QFont::DemiBold), labelColor))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(5);
    stack->addWidget(m_label);
    stack->addWidget(m_value);
    // The stretch takes any extra height, so caption and value stay together at the top of a
    // taller tile.
    stack->addStretch();
}

QString InfoTile::label() const
{
    return m_label->text();
}

void InfoTile::setLabel(const QString &label)
{
    m_label->setText(label);
}

QString InfoTile::value() const
{
    return m_value->text();
}

void InfoTile::setValue(const QString &value)
{
    m_value->setText(value);
}
