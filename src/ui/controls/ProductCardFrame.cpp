/*
 * Lays out the shared product card. The header row holds a tile, a text column with the title,
 * optional badge and version line, and the main and "更多" buttons; sections stack below it, each
 * behind a divider. The "更多" button paints its own label and chevron and sizes itself from the
 * same constants, so its paint and size hint agree. A card subclass fills the parts through
 * setBadge, setVersionLine, addMenuEntry and addSection.
 */
#include "ui/controls/ProductCardFrame.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/Column.h"
#include "ui/controls/Pill.h"
#include "ui/controls/TextLabel.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Margin on all four sides of the card's stack.
constexpr int padding = 22;
constexpr int tileSide = 56;
constexpr qreal cardRadius = 14;
const QString moreText = QStringLiteral("更多");
// These paddings and the chevron sizes are used by both sizeHint and paintEvent, so they must
// change together.
constexpr int moreHorizontalPadding = 6;
constexpr int moreVerticalPadding = 7;
constexpr int chevronWidth = 8;
constexpr int chevronGap = 4;

// A line across the card between its header and a section.
class Divider final : public QWidget
{
public:
    Divider()
    {
        setObjectName(QStringLiteral("divider"));
        // One logical pixel tall, stretching across the full width.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The separator colour is read from the palette on each paint, so a palette change needs
        // only a repaint.
        QPainter(this).fillRect(rect(), separatorColor(palette()));
    }
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }
};

} // namespace

// The tinted square with the product's short word.
class CardTile final : public RoundedFrame
{
public:
    // A fixed radius of 14, the tile colour at 0.1 opacity as the fill, and no outline.
    CardTile(const QString &word, const QColor &color, int wordSize)
        : RoundedFrame(14, fixedColour(color, 0.1), {})
        , m_word(word)
        , m_color(color)
    {
        setFixedSize(tileSide, tileSide);
        setFont(uiFont(wordSize, QFont::Bold));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The rounded fill is painted first, then the word is centred over it in the full colour.
        RoundedFrame::paintEvent(event);
        QPainter painter(this);
        painter.setPen(m_color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, m_word);
    }

private:
    QString m_word;
    QColor m_color;
};

// The short status word beside the title.
class CardBadge final : public Pill
{
public:
    // Starts empty and colourless; the frame's constructor calls setBadge, which hides it or fills
    // it.
    CardBadge()
        : Pill(QString(), QColor(), 11, QFont::Bold, 8, 3, nullptr)
    {
        // A small fixed radius replaces the capsule, so the badge reads as a rounded rectangle.
        setRadius(6);
    }
};

MoreMenuButton::MoreMenuButton(QMenu *menu, QWidget *parent)
    : QToolButton(parent)
{
    setMenu(menu);
    // InstantPopup opens the menu on press, without a separate arrow area.
    setPopupMode(QToolButton::InstantPopup);
    setText(moreText);
    setAccessibleName(moreText);
    // Tab focus only, so a mouse click does not move focus here.
    setFocusPolicy(Qt::TabFocus);
    setFont(uiFont(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MoreMenuButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The width is the text advance plus the gap, the chevron and the padding on both sides. For
    // example, an advance of 26 gives 26 + 4 + 8 + 12 = 50. The height is the font height plus 14.
    return {metrics.horizontalAdvance(moreText) + chevronGap + chevronWidth +
                2 * moreHorizontalPadding,
            metrics.height() + 2 * moreVerticalPadding};
}

QSize MoreMenuButton::minimumSizeHint() const
{
    // The minimum equals the hint, so layouts never squeeze the label.
    return sizeHint();
}

void MoreMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = labelColor(palette());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(moreText);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(moreHorizontalPadding, 0, textWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, moreText);

    // A small chevron pointing down, as a menu label has.
    const qreal left = moreHorizontalPadding + textWidth + chevronGap;
    // The chevron's points sit 2 pixels above and below the vertical middle, starting chevronGap
    // past the text.
    const qreal middle = height() / 2.0;
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QList<QPointF>{{left, middle - 2},
                                        {left + chevronWidth / 2.0, middle + 2},
                                        {left + chevronWidth, middle - 2}});

    // The focus ring is drawn by hand, inset by one pixel so the 2-pixel pen stays inside the
    // widget.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

void MoreMenuButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter open the menu here. Auto-repeats are ignored, so a held key does not reopen
    // it. Every other key goes to QToolButton's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        showMenu();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void MoreMenuButton::changeEvent(QEvent *event)
{
    // The colours come from the palette at paint time, so a palette change only needs a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QToolButton::changeEvent(event);
}

ProductCardFrame::ProductCardFrame(const QString &tileWord, const QColor &tileColor,
                                   int tileWordSize, const QString &title,
                                   const std::optional<Badge> &badge, const QString &versionLine,
                                   QWidget *parent)
    : RoundedFrame(cardRadius, softPanelColor, lineColor, parent)
    , m_tile(new CardTile(tileWord, tileColor, tileWordSize))
    , m_title(new TextLabel(title, uiFont(16, QFont::Bold), labelColor))
    , m_badge(new CardBadge)
    , m_versionLine(new TextLabel(versionLine, uiFont(12), secondaryLabelColor))
    , m_mainButton(new InlineButton(QString(), false, true, std::nullopt, false, {}))
    , m_menu(new QMenu(this))
    , m_moreButton(new MoreMenuButton(m_menu))
{
    // The menu is a window of its own: it takes the card's palette, dark or light.
    m_menu->setAttribute(Qt::WA_WindowPropagation);
    // Every card's button reads "更多", so the card's title as its description tells the menus apart
    // for assistive tools.
    m_moreButton->setAccessibleDescription(title);

    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(10);
    titleLayout->addWidget(m_title, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_badge, 0, Qt::AlignVCenter);
    titleLayout->addStretch();
    // Called only once the badge sits in the row, so a missing badge starts hidden.
    setBadge(badge);

    auto *buttons = new QWidget;
    auto *buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(8);
    buttonLayout->addWidget(m_mainButton, 0, Qt::AlignVCenter);
    buttonLayout->addWidget(m_moreButton, 0, Qt::AlignVCenter);
    // Fixed size, so the button pair never stretches or shrinks, and the text column absorbs the
    // spare width.
    buttons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(m_tile, 0, Qt::AlignTop);
    // The text column takes what the buttons leave, so the card is as wide as offered.
    header->addWidget(columnOf(2, {titleRow, m_versionLine}), 1, Qt::AlignTop);
    header->addWidget(buttons, 0, Qt::AlignTop);

    // The stack holds the header first; addSection appends below it.
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(padding, padding, padding, padding);
    m_stack->setSpacing(16);
    m_stack->addLayout(header);
}

QString ProductCardFrame::title() const
{
    return m_title->text();
}

std::optional<ProductCardFrame::Badge> ProductCardFrame::badge() const
{
    // Visibility stands for presence: a hidden badge reads as none, whatever text it still holds.
    if (m_badge->isHidden())
        return std::nullopt;
    return Badge{m_badge->text(), m_badge->color()};
}

void ProductCardFrame::setBadge(const std::optional<Badge> &badge)
{
    // Without a badge no empty capsule is left beside the title.
    m_badge->setVisible(badge.has_value());
    // When the badge is cleared, its old text and colour stay on the hidden pill.
    if (!badge)
        return;
    m_badge->setText(badge->text);
    m_badge->setColor(badge->color);
}

QString ProductCardFrame::versionLine() const
{
    return m_versionLine->text();
}

void ProductCardFrame::setVersionLine(const QString &versionLine)
{
    m_versionLine->setText(versionLine);
}

QAction *ProductCardFrame::addMenuEntry(const QString &title, std::optional<ButtonRole> role,
                                        std::function<void()> action)
{
    QAction *entry = m_menu->addAction(title);
    // Comparing an unset optional with a value yields false, so an entry with no role gets no
    // property.
    if (role == ButtonRole::destructive)
        entry->setProperty("role", QStringLiteral("destructive"));
    // The action is moved into the slot. With the card as context, the connection ends when the
    // card is destroyed.
    connect(entry, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return entry;
}

void ProductCardFrame::addMenuDivider()
{
    m_menu->addSeparator();
}

void ProductCardFrame::addSection(QWidget *section)
{
    // Each section gets its own divider, so the first one separates it from the header.
    m_stack->addWidget(new Divider);
    m_stack->addWidget(section);
}
