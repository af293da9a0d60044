/*
 * Caches the size queries of a wrapping plain-text label, keyed on everything the measurement
 * reads, and shares those entries between all labels. It also works out the text colour from the
 * palette again whenever that palette may have changed. The colour is written into BrightText of
 * the label's own palette, so the inherited WindowText is left untouched.
 */
#include "ui/controls/TextLabel.h"

#include <QEvent>
#include <QHash>

namespace {

// What a plain text label's size depends on, and the width asked about (or a size hint).
struct MeasureKey
{
    QString text;
    QFont font;
    // Holds the width given to heightForWidth, or one of the negative keys below for the two size
    // hints.
    int width;
    QMargins margins;
    int margin;
    int indent;
    int alignment;
    int maximumWidth;
    bool wordWrap;
    bool operator==(const MeasureKey &) const = default;
};

// Hashes the margins part by part and the alignment as an int, covering the same fields operator==
// compares.
size_t qHash(const MeasureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.margins.left(),
                      key.margins.top(), key.margins.right(), key.margins.bottom(), key.margin,
                      key.indent, key.alignment, key.maximumWidth, key.wordWrap);
}

// Negative widths in the key mark a sizeHint or minimumSizeHint query rather than a heightForWidth
// one.
constexpr int sizeHintKey = -1;
constexpr int minimumSizeHintKey = -2;
// Once a table holds this many entries, it is emptied whole before the next insert, which bounds
// its memory.
constexpr qsizetype rememberedMeasures = 4096;

} // namespace

TextLabel::TextLabel(const QString &text, const QFont &font, ColourRole color, QWidget *parent)
    : QLabel(parent)
    , m_color(std::move(color))
{
    // Plain text keeps QLabel from reading markup in the text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    // The text is drawn in a role of its own, so the window text keeps arriving from the
    // parent and a change of it reaches this label.
    setForegroundRole(QPalette::BrightText);
    setText(text);
    applyColor();
}

template <typename Measure>
auto TextLabel::remembered(int width, Measure measure) const
{
    using Result = decltype(measure());
    // Each of the three callers passes a lambda of its own type, so each gets its own table.
    // Within a table, entries are shared by every TextLabel in the process.
    static QHash<MeasureKey, Result> measures;
    const MeasureKey key{text(),   font(),           width,          contentsMargins(),
                         margin(), indent(),         int(alignment()), maximumWidth(),
                         wordWrap()};
    // On a hit the stored measure is returned without calling the base class.
    if (auto found = measures.constFind(key); found != measures.cend())
        return *found;
    if (measures.size() >= rememberedMeasures)
        measures.clear();
    // insert returns an iterator to the new value, so the fresh measure is stored and returned in
    // one step.
    return *measures.insert(key, measure());
}

int TextLabel::heightForWidth(int width) const
{
    return remembered(width, [&] { return QLabel::heightForWidth(width); });
}

QSize TextLabel::sizeHint() const
{
    return remembered(sizeHintKey, [&] { return QLabel::sizeHint(); });
}

QSize TextLabel::minimumSizeHint() const
{
    return remembered(minimumSizeHintKey, [&] { return QLabel::minimumSizeHint(); });
}

void TextLabel::setColor(ColourRole color)
{
    m_color = std::move(color);
    applyColor();
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new parent brings a new inherited palette, so the role's colour is worked out again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::ApplicationPaletteChange)
        applyColor();
}

void TextLabel::applyColor()
{
    const QColor color = m_color(palette());
    // Returns early when both Active and Disabled already hold the colour. Without this check,
    // setPalette would send another PaletteChange and run this again.
    if (palette().color(QPalette::Active, QPalette::BrightText) == color &&
        palette().color(QPalette::Disabled, QPalette::BrightText) == color)
        return;
    QPalette own = palette();
    // QPalette::All writes every colour group, so the text keeps its colour when the window is
    // inactive or the label is disabled.
    own.setColor(QPalette::All, QPalette::BrightText, color);
    setPalette(own);
}
