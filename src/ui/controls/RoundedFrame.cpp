#include "ui/controls/RoundedFrame.h"

#include <QEvent>
#include <QPainter>
#include <QHash>
#include <QImage>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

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

// A small panel painted once per radius, colours and scale, whose corners are copied onto
// panels of any size and whose straight edges are filled as runs of solid colour read from
// its middle: the antialiased curves of every panel on a page would otherwise be rasterised
// again on each paint. Fill and outline are kept apart, so that a painter's opacity applies
// to each as it does when they are drawn as paths.
struct EdgeRun
{
    qreal offset = 0; // logical pixels in from the edge
    qreal thickness = 0;
    QColor color;
};

struct PanelLayer
{
    QImage image;
    std::array<QList<EdgeRun>, 4> edges; // top, bottom, left, right
};

struct PanelSlices
{
    int corner = 0; // logical pixels of each corner square
    int gap = 0;    // logical pixels between the corners
    PanelLayer fill;
    PanelLayer outline;
};

// The runs of equal pixels met going in from one edge of `image` along its middle line.
QList<EdgeRun> edgeRuns(const QImage &image, int depth, qreal scale,
                        const std::function<QPoint(int)> &pixelAt)
{
    QList<EdgeRun> runs;
    for (int step = 0; step < depth;) {
        const QRgb pixel = image.pixel(pixelAt(step));
        int length = 1;
        while (step + length < depth && image.pixel(pixelAt(step + length)) == pixel)
            ++length;
        if (qAlpha(pixel) != 0)
            runs.append({step / scale, length / scale, QColor::fromRgba(qUnpremultiply(pixel))});
        step += length;
    }
    return runs;
}

PanelLayer renderLayer(int corner, int gap, qreal scale, qreal radius, const QColor &fill,
                       const QColor &outline)
{
    const int side = 2 * corner + gap;
    PanelLayer layer;
    QImage &image = layer.image;
    image = QImage(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintRoundedPanelPaths(painter, QRectF(0, 0, side, side), radius, fill, outline);
    }
    const int depth = int(std::lround(corner * scale));
    const int middle = depth; // the first pixel past the corner
    const int last = image.width() - 1;
    layer.edges[0] = edgeRuns(image, depth, scale, [=](int i) { return QPoint(middle, i); });
    layer.edges[1] = edgeRuns(image, depth, scale, [=](int i) { return QPoint(middle, last - i); });
    layer.edges[2] = edgeRuns(image, depth, scale, [=](int i) { return QPoint(i, middle); });
    layer.edges[3] = edgeRuns(image, depth, scale, [=](int i) { return QPoint(last - i, middle); });
    return layer;
}

struct SliceKey
{
    qreal radius;
    QRgb fill;
    QRgb outline;
    qreal scale;
    bool operator==(const SliceKey &) const = default;
};

bool isWhole(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

// The fewest logical pixels between the corners that make whole device pixels, so that the
// far corners start on a pixel boundary of the image (one at whole scales, two at 1.5).
int sliceGap(qreal scale)
{
    for (int gap = 1; gap <= 4; ++gap) {
        if (isWhole(gap * scale))
            return gap;
    }
    return 1;
}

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
    slices.gap = sliceGap(scale);
    slices.fill = renderLayer(slices.corner, slices.gap, scale, radius, fill, Qt::transparent);
    if (outline.alpha() != 0)
        slices.outline = renderLayer(slices.corner, slices.gap, scale, radius, Qt::transparent,
                                     outline);
    return *cache.insert(key, std::move(slices));
}

// The four corners of `layer` copied as they are, its edges filled between them.
void drawLayer(QPainter &painter, const QRectF &box, const PanelLayer &layer, int corner,
               int gap, qreal scale)
{
    const qreal c = corner;
    const qreal sourceSide = c * scale;
    const qreal sourceFar = (c + gap) * scale;
    painter.drawImage(box.topLeft(), layer.image, QRectF(0, 0, sourceSide, sourceSide));
    painter.drawImage(QPointF(box.right() - c, box.top()), layer.image,
                      QRectF(sourceFar, 0, sourceSide, sourceSide));
    painter.drawImage(QPointF(box.left(), box.bottom() - c), layer.image,
                      QRectF(0, sourceFar, sourceSide, sourceSide));
    painter.drawImage(QPointF(box.right() - c, box.bottom() - c), layer.image,
                      QRectF(sourceFar, sourceFar, sourceSide, sourceSide));
    const qreal across = box.width() - 2 * c;
    const qreal down = box.height() - 2 * c;
    for (const EdgeRun &run : layer.edges[0])
        painter.fillRect(QRectF(box.left() + c, box.top() + run.offset, across, run.thickness),
                         run.color);
    for (const EdgeRun &run : layer.edges[1])
        painter.fillRect(QRectF(box.left() + c, box.bottom() - run.offset - run.thickness,
                                across, run.thickness),
                         run.color);
    for (const EdgeRun &run : layer.edges[2])
        painter.fillRect(QRectF(box.left() + run.offset, box.top() + c, run.thickness, down),
                         run.color);
    for (const EdgeRun &run : layer.edges[3])
        painter.fillRect(QRectF(box.right() - run.offset - run.thickness, box.top() + c,
                                run.thickness, down),
                         run.color);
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
    // Copies are exact only when every piece, read and laid, lies on whole device pixels:
    // the corners' squares, the image's far side (where the right and bottom pieces are read
    // from) and the box. Anything else is drawn as paths.
    const bool sliceable = device.type() <= QTransform::TxScale && scale > 0 &&
                           scale == device.m22() && isWhole(corner * scale) &&
                           isWhole((2 * corner + sliceGap(scale)) * scale) &&
                           isWhole(mapped.left()) && isWhole(mapped.top()) &&
                           isWhole(mapped.width()) && isWhole(mapped.height()) &&
                           box.width() >= 2 * corner + 1 && box.height() >= 2 * corner + 1;
    if (!sliceable) {
        paintRoundedPanelPaths(painter, box, radius, fill, outline);
        return;
    }
    const PanelSlices &slices = slicesFor(radius, fill, outline, scale);
    if (fill.alpha() != 0) {
        drawLayer(painter, box, slices.fill, corner, slices.gap, scale);
        // The inside is the fill alone.
        painter.fillRect(box.adjusted(corner, corner, -corner, -corner), fill);
    }
    if (outline.alpha() != 0)
        drawLayer(painter, box, slices.outline, corner, slices.gap, scale);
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
