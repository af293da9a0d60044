#include "ui/controls/RoundedFrame.h"

#include <QEvent>
#include <QPainter>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// The fill, then the outline's line laid over it with its centre half a pixel inside, so all
// of it lies within the fill's shape.
void paintRoundedPanelPaths(QPainter &painter, const QRectF &box, qreal radius,
                            const QColor &fill, const QColor &outline)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, radius, radius);
    if (outline.alpha() != 0) {
        const qreal inner = std::max<qreal>(radius - 0.5, 0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(outline, 1));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
    }
    painter.restore();
}

// A small panel painted once per radius, colours and scale, whose corners and edges are
// copied onto panels of any size: the antialiased curves of every panel on a page are
// otherwise rasterised again on each paint. Fill and outline are kept apart, so that a
// painter's opacity applies to each as it does when they are drawn as paths.
struct PanelSlices
{
    int corner = 0; // logical pixels of each corner square
    QImage fill;
    QImage outline;
};

QImage renderLayer(int side, qreal scale, qreal radius, const QColor &fill,
                   const QColor &outline)
{
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintRoundedPanelPaths(painter, QRectF(0, 0, side, side), radius, fill, outline);
    return image;
}

struct SliceKey
{
    qreal radius;
    QRgb fill;
    QRgb outline;
    qreal scale;
    bool operator==(const SliceKey &) const = default;
};

size_t qHash(const SliceKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.radius, key.fill, key.outline, key.scale);
}

const PanelSlices &slicesFor(qreal radius, const QColor &fill, const QColor &outline,
                             qreal scale)
{
    static QHash<SliceKey, PanelSlices> cache;
    const SliceKey key{radius, fill.rgba(), outline.rgba(), scale};
    if (auto found = cache.constFind(key); found != cache.cend())
        return *found;
    // A window has a few dozen kinds of panel; a palette change brings others.
    if (cache.size() > 256)
        cache.clear();
    PanelSlices slices;
    slices.corner = int(std::ceil(radius)) + 1;
    const int side = 2 * slices.corner + 1;
    slices.fill = renderLayer(side, scale, radius, fill, Qt::transparent);
    if (outline.alpha() != 0)
        slices.outline = renderLayer(side, scale, radius, Qt::transparent, outline);
    return *cache.insert(key, std::move(slices));
}

bool isWhole(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

// Draws the nine parts of `layer` over `box`; the middle row and column are stretched.
void drawSliced(QPainter &painter, const QRectF &box, const QImage &layer, int corner,
                qreal scale, bool middle)
{
    const qreal c = corner;
    const qreal x[] = {box.left(), box.left() + c, box.right() - c, box.right()};
    const qreal y[] = {box.top(), box.top() + c, box.bottom() - c, box.bottom()};
    // Source edges in the layer's own pixels: corner, one middle pixel, corner.
    const qreal s[] = {0, c * scale, (c + 1) * scale, (2 * c + 1) * scale};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1 && !middle)
                continue;
            const QRectF target(QPointF(x[column], y[row]), QPointF(x[column + 1], y[row + 1]));
            if (target.isEmpty())
                continue;
            painter.drawImage(target, layer,
                              QRectF(QPointF(s[column], s[row]), QPointF(s[column + 1], s[row + 1])));
        }
    }
}

} // namespace

void paintRoundedPanel(QPainter &painter, const QRectF &box, qreal radius, const QColor &fill,
                       const QColor &outline)
{
    if (fill.alpha() == 0 && outline.alpha() == 0)
        return;
    const QTransform device = painter.deviceTransform();
    const qreal scale = device.m11();
    const int corner = int(std::ceil(radius)) + 1;
    const QRectF mapped = device.mapRect(box);
    // Copies land on whole pixels only: anything else is drawn as paths.
    const bool sliceable = device.type() <= QTransform::TxScale && scale > 0 &&
                           scale == device.m22() && isWhole(corner * scale) &&
                           isWhole(mapped.left()) && isWhole(mapped.top()) &&
                           isWhole(mapped.width()) && isWhole(mapped.height()) &&
                           box.width() >= 2 * corner + 1 && box.height() >= 2 * corner + 1;
    if (!sliceable) {
        paintRoundedPanelPaths(painter, box, radius, fill, outline);
        return;
    }
    const PanelSlices &slices = slicesFor(radius, fill, outline, scale);
    // A stretched middle pixel must not blend with its neighbours.
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (fill.alpha() != 0) {
        // The inside is the fill alone.
        drawSliced(painter, box, slices.fill, slices.corner, scale, false);
        painter.fillRect(box.adjusted(corner, corner, -corner, -corner), fill);
    }
    if (!slices.outline.isNull())
        drawSliced(painter, box, slices.outline, slices.corner, scale, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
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
