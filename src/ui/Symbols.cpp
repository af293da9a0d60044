#include "ui/Symbols.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Stroke widths on the 24-unit grid, growing with the weight like a font's.
double strokeWidthFor(QFont::Weight weight)
{
    if (weight >= QFont::Bold)
        return 2.25;
    if (weight >= QFont::DemiBold)
        return 2.0;
    if (weight >= QFont::Medium)
        return 1.75;
    return 1.5;
}

// A name is dot-separated lower-case words, never a path. Checked by hand: the window
// would otherwise load a regular expression engine only for this.
bool isPlainName(const QString &name)
{
    bool wordStart = true;
    for (const QChar c : name) {
        if (c == u'.') {
            if (wordStart)
                return false;
            wordStart = true;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            wordStart = false;
        } else {
            return false;
        }
    }
    return !wordStart;
}

// Every stroke-width="…" of the drawing gets `strokeWidth`.
QString withStrokeWidth(QString svg, double strokeWidth)
{
    static const QString attribute = QStringLiteral("stroke-width=\"");
    const QString value = QString::number(strokeWidth);
    for (qsizetype at = svg.indexOf(attribute); at >= 0; at = svg.indexOf(attribute, at)) {
        at += attribute.size();
        const qsizetype end = svg.indexOf(u'"', at);
        if (end < 0)
            break;
        svg.replace(at, end - at, value);
        at += value.size() + 1;
    }
    return svg;
}

// A ".fill" drawing is a shape in black with its glyph drawn over it in white: the white
// is cut out of the shape, so whatever lies under the symbol shows through the glyph.
bool cutsOutWhite(const QString &name)
{
    return name.endsWith(QLatin1String(".fill"));
}

// In a premultiplied pixel of black and white, red is the white's share of the alpha.
void cutOutWhite(QImage &mask)
{
    for (int y = 0; y < mask.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            line[x] = qRgba(0, 0, 0, std::max(0, qAlpha(line[x]) - qRed(line[x])));
    }
}

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

// One renderer per drawing and stroke width, made on first use; null for an unknown name.
QSvgRenderer *renderer(const QString &name, double strokeWidth)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString key = name + u'@' + QString::number(strokeWidth);
    if (auto found = renderers.constFind(key); found != renderers.constEnd())
        return found->get();
    std::shared_ptr<QSvgRenderer> made;
    QFile file(resourcePath(name));
    if (isPlainName(name) && file.open(QIODevice::ReadOnly)) {
        const QString svg = withStrokeWidth(QString::fromUtf8(file.readAll()), strokeWidth);
        made = std::make_shared<QSvgRenderer>(svg.toUtf8());
        if (!made->isValid())
            made.reset();
    }
    renderers.insert(key, made);
    return made.get();
}

} // namespace

namespace Symbols {

bool contains(const QString &name)
{
    return isPlainName(name) && QFile::exists(resourcePath(name));
}

void paint(QPainter &painter, const QRectF &box, const QString &name, QFont::Weight weight,
           const QColor &color)
{
    QSvgRenderer *drawing = renderer(name, strokeWidthFor(weight));
    if (!drawing || box.isEmpty())
        return;
    // Drawn black into a mask of the device's pixels, then the colour is put in its place;
    // kept, as a page that is built again draws the same symbols again.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("%1|%2|%3x%4|%5|%6")
                            .arg(name)
                            .arg(int(weight))
                            .arg(box.width())
                            .arg(box.height())
                            .arg(ratio)
                            .arg(color.rgba());
    static QHash<QString, QImage> painted;
    QImage mask = painted.value(key);
    if (mask.isNull()) {
        mask = QImage(QSize(std::ceil(box.width() * ratio), std::ceil(box.height() * ratio)),
                      QImage::Format_ARGB32_Premultiplied);
        mask.setDevicePixelRatio(ratio);
        mask.fill(Qt::transparent);
        {
            QPainter maskPainter(&mask);
            maskPainter.setRenderHint(QPainter::Antialiasing);
            drawing->render(&maskPainter, QRectF(QPointF(0, 0), box.size()));
            if (cutsOutWhite(name)) {
                maskPainter.end();
                cutOutWhite(mask);
                maskPainter.begin(&mask);
            }
            maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            maskPainter.fillRect(QRectF(QPointF(0, 0), box.size()), color);
        }
        if (painted.size() >= 512)
            painted.clear();
        painted.insert(key, mask);
    }
    painter.drawImage(box.topLeft(), mask);
}

int sideFor(int pixelSize)
{
    return static_cast<int>(std::lround(pixelSize * 1.2));
}

} // namespace Symbols
