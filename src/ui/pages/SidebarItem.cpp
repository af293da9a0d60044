/*
 * Draws one sidebar entry as a highlight widget holding a clickable label. SidebarItem itself
 * paints only the rounded white highlight, and only while active; its nested Label, a
 * QAbstractButton inside the 10 and 8 px margins, paints the symbol, the elided title and a focus
 * ring in the item's foreground colour, reading m_symbol directly. A click queues the action
 * instead of running it. setActive repaints both widgets because each paints a part that depends
 * on the state.
 */
#include "ui/pages/SidebarItem.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

namespace {

// Width of the symbol column, gap before the title and the title's text size.
constexpr int symbolFrameWidth = 18;
constexpr int labelSpacing = 10;
constexpr int textSize = 13;

} // namespace

// The clickable label: symbol and title, then empty space to the trailing edge.
class SidebarItem::Label final : public QAbstractButton
{
public:
    explicit Label(SidebarItem &item)
        : QAbstractButton(&item)
        , m_item(item)
    {
        // Reached by Tab; a mouse click does not move focus to it.
        setFocusPolicy(Qt::TabFocus);
        setText(item.title());
        setAccessibleName(item.title());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Symbol column, gap, then the full title: a title 60 px wide gives 18 + 10 + 60 = 88 px by
    // one line of font height.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(uiFont(textSize, QFont::DemiBold));
        return {symbolFrameWidth + labelSpacing + metrics.horizontalAdvance(text()),
                metrics.height()};
    }
    // Only the symbol column is required, so the title may elide away entirely while the symbol
    // stays whole.
    QSize minimumSizeHint() const override { return {symbolFrameWidth, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_item.foregroundColor();
        const QFont font = uiFont(textSize, QFont::DemiBold);
        // Centres the symbol in the 18 px column and vertically: a side of 14 leaves an x offset
        // of (18 - 14) / 2 = 2.
        const int side = Symbols::sideFor(textSize);
        Symbols::paint(painter,
                       QRectF((symbolFrameWidth - side) / 2.0, (height() - side) / 2.0, side, side),
                       m_item.m_symbol, QFont::DemiBold, color);
        painter.setFont(font);
        painter.setPen(color);
        const QRect textBox(symbolFrameWidth + labelSpacing, 0,
                            width() - symbolFrameWidth - labelSpacing, height());
        // Elided to the room left after the symbol column, so a narrow sidebar cuts the title at
        // the tail.
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width()));
        if (hasFocus()) {
            painter.setPen(QPen(m_item.palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the 1.5 px pen width so the ring's stroke stays inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }

private:
    SidebarItem &m_item;
};

SidebarItem::SidebarItem(const QString &symbol, const QString &title, bool isActive,
                         std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_title(title)
    , m_isActive(isActive)
    , m_button(nullptr)
{
    m_button = new Label(*this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(m_button);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Not inside the click: the page switch deletes widgets the click may still be using.
    connect(m_button, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // An empty action is ignored; the queued call is bound to this item, so it is dropped if
        // the item is deleted first.
        if (action)
            QMetaObject::invokeMethod(
                this, [action] { action(); }, Qt::QueuedConnection);
    });
}

void SidebarItem::setActive(bool isActive)
{
    // Unchanged state returns early and skips both repaints.
    if (isActive == m_isActive)
        return;
    m_isActive = isActive;
    update();
    m_button->update();
}

QColor SidebarItem::foregroundColor() const
{
    return m_isActive ? brandColor : secondaryLabelColor(palette());
}

QColor SidebarItem::highlightColor() const
{
    // Inactive items get transparent, though paintEvent skips painting them anyway.
    return m_isActive ? withOpacity(Qt::white, 0.82) : QColor(Qt::transparent);
}

void SidebarItem::paintEvent(QPaintEvent *)
{
    if (!m_isActive)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(path, highlightColor());
}
