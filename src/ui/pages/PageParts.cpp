/*
 * Small self-painted widgets for the pages: a symbol in the secondary text colour, a number on a
 * filled circle, and one line of text cut at its tail. Each one reads its palette colours in
 * paintEvent, so a palette change shows at the next repaint.
 */
#include "ui/pages/PageParts.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"

#include <QPainter>

#include <cmath>

SecondarySymbol::SecondarySymbol(const QString &symbol, int pixelSize, QFont::Weight weight,
                                 QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_pixelSize(pixelSize)
    , m_weight(weight)
{
    // A fixed square of the side Symbols gives for the pixel size, so no layout can stretch or
    // squeeze it.
    const int side = Symbols::sideFor(pixelSize);
    setFixedSize(side, side);
}

void SecondarySymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QRectF(rect()), m_symbol, m_weight, secondaryLabelColor(palette()));
}

NumberCircle::NumberCircle(const QString &number, int side, int textSize, const QColor &fill,
                           QWidget *parent)
    : QWidget(parent)
    , m_number(number)
    , m_textSize(textSize)
    , m_fill(fill)
{
    setFixedSize(side, side);
}

void NumberCircle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(Qt::white);
    painter.setFont(uiFont(m_textSize, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, m_number);
}

TailCutText::TailCutText(const QString &text, const QFont &font, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TailCutText::shownText() const
{
    // Measured at the current width each time it is called, so the cut moves as the widget is
    // resized. Text that fits is returned whole.
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize TailCutText::sizeHint() const
{
    // Rounded up: the painted width may exceed the integer advance by a fraction.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1,
            fontMetrics().height()};
}

QSize TailCutText::minimumSizeHint() const
{
    // The minimum width is one ellipsis character, so the label can shrink down to "…" but no
    // further.
    return {fontMetrics().horizontalAdvance(QChar(0x2026)), fontMetrics().height()};
}

void TailCutText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(labelColor(palette()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
