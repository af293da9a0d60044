/*
 * Builds a capsule filled with the text colour at low opacity, holding one label padded by the
 * given margins. The colour is stored once, and a colour change repaints both the label and the
 * wash from it.
 */
#include "ui/controls/Pill.h"

#include "ui/Fonts.h"
#include "ui/controls/TextLabel.h"

#include <QHBoxLayout>

namespace {

// The capsule's wash is the text colour at this opacity.
constexpr qreal washOpacity = 0.12;

} // namespace

Pill::Pill(const QString &text, const QColor &color, int textSize, QFont::Weight weight,
           int horizontalPadding, int verticalPadding, QWidget *parent)
    : RoundedFrame(capsule, fixedColour(color, washOpacity), {}, parent)
    , m_color(color)
    , m_text(new TextLabel(text, uiFont(textSize, weight), fixedColour(color)))
{
    // Held at its own size wherever it is placed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->addWidget(m_text);
}

QString Pill::text() const
{
    return m_text->text();
}

void Pill::setText(const QString &text)
{
    m_text->setText(text);
}

void Pill::setColor(const QColor &color)
{
    // An unchanged colour skips resetting the label and the fill.
    if (color == m_color)
        return;
    m_color = color;
    m_text->setColor(fixedColour(color));
    setFill(fixedColour(color, washOpacity));
}
