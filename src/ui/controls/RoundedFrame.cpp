#include "ui/controls/RoundedFrame.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

void paintRoundedPanel(QPainter &painter, const QRectF &box, qreal radius, const QColor &fill,
                       const QColor &outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    if (outline.alpha() != 0) {
        // The line's centre half a pixel inside, so all of it lies within the fill's shape.
        const qreal inner = std::max<qreal>(radius - 0.5, 0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, 1));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
    }
    painter.restore();
}

RoundedFrame::RoundedFrame(qreal radius, ColourRole fill, ColourRole outline, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
    , m_outline(std::move(outline))
{}

void RoundedFrame::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void RoundedFrame::setFill(ColourRole fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedFrame::setOutline(ColourRole outline)
{
    m_outline = std::move(outline);
    update();
}

QColor RoundedFrame::fillColor() const
{
    return m_fill ? m_fill(palette()) : QColor(Qt::transparent);
}

QColor RoundedFrame::outlineColor() const
{
    return m_outline ? m_outline(palette()) : QColor(Qt::transparent);
}

void RoundedFrame::paintEvent(QPaintEvent *)
{
    const QRectF box = rect();
    if (box.isEmpty())
        return;
    const qreal radius = m_radius == capsule ? std::min(box.width(), box.height()) / 2 : m_radius;
    QPainter painter(this);
    paintRoundedPanel(painter, box, radius, fillColor(), outlineColor());
}

void RoundedFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
    QWidget::changeEvent(event);
}
