/*
 * Implements the line-limited label. computeLayout breaks the text with QTextLayout; layoutFor
 * caches the result first per label by width, then in one shared table keyed by text, font, line
 * limit and width. Size hints, height for width, painting, isCut and shownLines all read their
 * lines through layoutFor, so they agree. Text and font changes clear the label's own cache, and
 * every text or width change refreshes the accessible name and tooltip. An accessibility factory,
 * installed once, reports these widgets as static text.
 */
#include "ui/controls/LineLimitLabel.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar ellipsis(0x2026);

// Read by assistive technology as static text, named by the whole text.
QAccessibleInterface *accessibleLabel(const QString &className, QObject *object)
{
    if (className == QLatin1String("LineLimitLabel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    return nullptr;
}

// `text` cut at the tail to `width`, ending in "…" even where what is left fits: more follows.
QString elided(const QFontMetrics &metrics, const QString &text, int width)
{
    // A text too wide for the width is already cut by Qt's own eliding.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (shown != text)
        return shown;
    // The whole text fits: the ellipsis is appended if it still fits after it.
    if (metrics.horizontalAdvance(text + ellipsis) <= width)
        return text + ellipsis;
    // Otherwise the text is trimmed to the width less one ellipsis, any ellipsis Qt added is
    // removed, and one is appended, so exactly one ellipsis ends the line.
    const int room = std::max(0, width - metrics.horizontalAdvance(ellipsis));
    return metrics.elidedText(text, Qt::ElideRight, room).remove(ellipsis) + ellipsis;
}

} // namespace

LineLimitLabel::LineLimitLabel(int maxLines, const QString &text, const QFont &font,
                               ColourRole color, QWidget *parent)
    : QWidget(parent)
    , m_maxLines(std::max(1, maxLines))
    , m_text(text)
    , m_color(std::move(color))
{
    // A function-local static initialised by a lambda: the factory is installed by the first label
    // built, once per process.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleLabel);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height for width matters only when text can wrap; a single-line label keeps one fixed
    // height.
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
    textOrWidthChanged();
}

void LineLimitLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Cached layouts belong to the old text; the shared table is keyed by text and needs no
    // clearing.
    m_layouts.clear();
    updateGeometry();
    textOrWidthChanged();
}

void LineLimitLabel::setColor(ColourRole color)
{
    m_color = std::move(color);
    update();
}

bool LineLimitLabel::isCut() const
{
    return layoutFor(width()).cut;
}

QStringList LineLimitLabel::shownLines() const
{
    return layoutFor(width()).lines;
}

QSize LineLimitLabel::sizeHint() const
{
    // Rounded up: a line breaks where the text's fractional width passes the width given,
    // so a rounded-down width would cut a text that was meant to fit.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString &paragraph : m_text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    // Example: a widest paragraph of 100.3 px asks for 101 px, not 100.
    const int width = static_cast<int>(std::ceil(widest));
    return {width, heightForWidth(width)};
}

QSize LineLimitLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // The narrowest useful size: one line holding only the ellipsis.
    return {metrics.horizontalAdvance(ellipsis), metrics.height()};
}

bool LineLimitLabel::hasHeightForWidth() const
{
    return m_maxLines > 1;
}

int LineLimitLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    // An empty text still takes one line's height.
    const int lines = std::max<qsizetype>(1, layoutFor(width).lines.size());
    // Example: height 17 and line spacing 20 with three lines give 17 + 2 * 20 = 57.
    return metrics.height() + (lines - 1) * metrics.lineSpacing();
}

void LineLimitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color(palette()));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // The first baseline sits one ascent down; each further line is one line spacing lower.
    qreal baseline = metrics.ascent();
    for (const QString &line : shownLines()) {
        painter.drawText(QPointF(0, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

void LineLimitLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change whether the text is cut, and with it the tooltip.
    textOrWidthChanged();
}

void LineLimitLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Layouts measured in the old font are stale.
        m_layouts.clear();
        textOrWidthChanged();
    } else if (event->type() == QEvent::ApplicationPaletteChange)
        update();
}

namespace {

// Two labels share a layout only when text, font, line limit and width all match.
struct LayoutKey
{
    QString text;
    QFont font;
    int maxLines;
    int width;
    bool operator==(const LayoutKey &) const = default;
};

size_t qHash(const LayoutKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.maxLines, key.width);
}

} // namespace

LineLimitLabel::Layout LineLimitLabel::layoutFor(int width) const
{
    // The per-label cache is cleared on text and font changes, so width alone is its key.
    if (const auto found = m_layouts.constFind(width); found != m_layouts.cend())
        return *found;
    // Shared by all labels: a page built again lays out the same texts again.
    static QHash<LayoutKey, Layout> shared;
    const LayoutKey key{m_text, font(), m_maxLines, width};
    auto known = shared.constFind(key);
    if (known == shared.cend()) {
        // The shared table is emptied whole at 4096 entries, which bounds its size.
        if (shared.size() >= 4096)
            shared.clear();
        known = shared.insert(key, computeLayout(width));
    }
    // The result is also kept per label for the next request at this width.
    return *m_layouts.insert(width, *known);
}

LineLimitLabel::Layout LineLimitLabel::computeLayout(int width) const
{
    Layout result;
    // Empty text: no lines, not cut.
    if (m_text.isEmpty())
        return result;
    // No width at all counts as cut, so the tooltip shows the text.
    if (width <= 0) {
        result.cut = true;
        return result;
    }
    const QFontMetrics metrics(font());
    QString text = m_text;
    // Newlines become line separators, so QTextLayout breaks there within one paragraph.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    // Lines break at word boundaries where possible, anywhere otherwise.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Every line is laid out at the full width; lines past the limit are created only to learn
        // that the text is cut.
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();

    // A line's text without the separators that end it.
    const auto lineText = [&text](const QTextLine &line) {
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        return part;
    };
    // kept is at most maxLines; every line before the last kept one is taken as laid out.
    const qsizetype kept = std::min<qsizetype>(lines.size(), m_maxLines);
    for (qsizetype i = 0; i + 1 < kept; ++i)
        result.lines.append(lineText(lines[i]));
    if (kept == 0)
        return result;
    const QTextLine &last = lines[kept - 1];
    // Cut when more lines were laid out than may be shown.
    result.cut = lines.size() > m_maxLines;
    if (!result.cut) {
        QString part = lineText(last);
        // A word longer than the width still ends where the width does.
        result.cut = metrics.horizontalAdvance(part) > width;
        result.lines.append(result.cut ? elided(metrics, part, width) : part);
        return result;
    }
    // The last line runs on to the next forced break at most, and says that more follows.
    QString rest = text.mid(last.textStart());
    // Example: maxLines 2 with three laid-out lines from one paragraph: the second shown line
    // holds the rest of that paragraph, elided to the width.
    if (const qsizetype lineEnd = rest.indexOf(QChar::LineSeparator); lineEnd >= 0)
        rest.truncate(lineEnd);
    result.lines.append(elided(metrics, rest, width));
    return result;
}

void LineLimitLabel::textOrWidthChanged()
{
    setAccessibleName(m_text);
    // The tooltip carries the full text only while cut and is cleared otherwise.
    setToolTip(isCut() ? m_text : QString());
    update();
}
