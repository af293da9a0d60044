/*
 * Shows pages of the service's website inside the window. OnlineDestination describes each entry
 * with a title, symbol, site path and description. OnlinePagePanel lays out a title, a row of
 * chips when there is more than one entry, the chosen entry's description and one WebView in a
 * rounded frame. A chip click queues setSelectedIndex, which repaints all chips, swaps the
 * description and points the same view at the new path. The chips read the selection straight from
 * the panel, so m_selectedIndex is the only selection state there is.
 */
#include "ui/pages/OnlinePagePanel.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"
#include "ui/controls/PageTitle.h"
#include "ui/controls/RoundedFrame.h"
#include "ui/controls/TextLabel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pixel sizes shared by the chip's sizeHint and paintEvent, so the size a layout measures matches
// the one painted.
constexpr int chipTextSize = 12;
constexpr int chipSpacing = 7;
constexpr int chipHorizontalPadding = 11;
constexpr int chipVerticalPadding = 8;
constexpr qreal chipRadius = 9;

} // namespace

// Each entry gets a new random id, so two entries with equal text still differ, and each call of
// the entry lists yields new ids.
OnlineDestination::OnlineDestination(const QString &title, const QString &symbol,
                                     const QString &path, const QString &detail)
    : id(QUuid::createUuid())
    , title(title)
    , symbol(symbol)
    , path(path)
    , detail(detail)
{}

// A single entry, so a panel built from it shows no chip row.
QList<OnlineDestination> OnlineDestination::servicePlanEntries()
{
    return {{QStringLiteral("服务方案"), QStringLiteral("sparkles"), QStringLiteral("/pricing"),
             QStringLiteral("查看可购买套餐、权益和续费方案。")}};
}

QList<OnlineDestination> OnlineDestination::accountEntries()
{
    return {
        {QStringLiteral("账单与权益"), QStringLiteral("creditcard"),
         QStringLiteral("/settings/billing"), QStringLiteral("当前订阅、权益和续费。")},
        {QStringLiteral("设备管理"), QStringLiteral("laptopcomputer"),
         QStringLiteral("/settings/software"), QStringLiteral("查看并管理已登录本账户的设备。")},
        {QStringLiteral("支付记录"), QStringLiteral("dollarsign.circle"),
         QStringLiteral("/settings/payments"), QStringLiteral("已支付订单和发票入口。")},
        {QStringLiteral("积分记录"), QStringLiteral("circle.hexagongrid"),
         QStringLiteral("/settings/credits"), QStringLiteral("充值、消耗和剩余额度。")},
        {QStringLiteral("API Key"), QStringLiteral("key"), QStringLiteral("/settings/apikeys"),
         QStringLiteral("管理 API 密钥。")},
        {QStringLiteral("AI 设置"), QStringLiteral("sparkles"),
         QStringLiteral("/settings/ai-config"), QStringLiteral("模型和 AI 偏好。")},
    };
}

// One entry's chip: symbol and title on a rounded fill, in the entry's colour when chosen.
class OnlinePagePanel::Chip final : public QAbstractButton
{
public:
    // Reads its entry from the panel's list by index, so the index must lie within the list when
    // the chip is made. With Qt::TabFocus, a click does not take the focus.
    Chip(OnlinePagePanel &panel, int index)
        : m_panel(panel)
        , m_index(index)
    {
        const OnlineDestination &entry = panel.m_entries.at(index);
        setText(entry.title);
        setAccessibleName(entry.title);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    bool isSelected() const { return m_panel.m_selectedIndex == m_index; }

    // Padding, symbol, gap and text side by side. With a text advance of 40 px and a symbol side
    // s, the width is 22 + s + 7 + 40 = 69 + s, and the height is 16 plus the font's height.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(uiFont(chipTextSize, QFont::Bold));
        return {2 * chipHorizontalPadding + Symbols::sideFor(chipTextSize) + chipSpacing +
                    metrics.horizontalAdvance(text()),
                2 * chipVerticalPadding + metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const OnlineDestination &entry = m_panel.m_entries.at(m_index);
        const QColor color = entryColor(entry);
        const bool selected = isSelected();
        // The chosen chip is filled and outlined in its entry's colour with white content; the
        // others use the palette's soft panel and line colours.
        paintRoundedPanel(painter, rect(), chipRadius, selected ? color : softPanelColor(palette()),
                          selected ? color : lineColor(palette()));
        const QColor foreground = selected ? QColor(Qt::white) : labelColor(palette());
        const int side = Symbols::sideFor(chipTextSize);
        // The symbol is centred vertically at the left padding. The text then starts at padding +
        // side + spacing, the same sum sizeHint adds up.
        Symbols::paint(painter, QRectF(chipHorizontalPadding, (height() - side) / 2.0, side, side),
                       entry.symbol, QFont::DemiBold, foreground);
        painter.setPen(foreground);
        painter.setFont(uiFont(chipTextSize, QFont::Bold));
        painter.drawText(rect().adjusted(chipHorizontalPadding + side + chipSpacing, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        // The focus ring is inset by 1 px so the 2 px pen stays inside the widget.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), chipRadius, chipRadius);
        }
    }

    // Selection lives in the panel's index, not a check state, so a click changes nothing on the
    // button itself.
    void nextCheckState() override {}

private:
    OnlinePagePanel &m_panel;
    int m_index;
};

OnlinePagePanel::OnlinePagePanel(AuthToolModel &model, const QString &title,
                                 const QString &subtitle, QList<OnlineDestination> entries,
                                 WebAreaSource webAreas, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_entries(std::move(entries))
    , m_detail(nullptr)
    , m_webView(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(new PageTitle(title, subtitle));

    // Each lambda captures its own i by value, so each chip selects its own entry.
    if (m_entries.size() > 1) {
        auto *chipRow = new QHBoxLayout;
        chipRow->setSpacing(8);
        for (int i = 0; i < m_entries.size(); ++i) {
            auto *chip = new Chip(*this, i);
            // Not inside the click: the page is loaded from the event loop's next turn.
            connect(chip, &QAbstractButton::clicked, this, [this, i] {
                QMetaObject::invokeMethod(
                    this, [this, i] { setSelectedIndex(i); }, Qt::QueuedConnection);
            });
            m_chips.append(chip);
            chipRow->addWidget(chip);
        }
        chipRow->addStretch(1);
        layout->addLayout(chipRow);
    }

    // No chip has been chosen yet, so this shows entry 0's description.
    m_detail = new TextLabel(currentEntry().detail, uiFont(12), secondaryLabelColor);
    layout->addWidget(m_detail);

    // The page sits 1 px inside the rounded outline with square corners: a web surface
    // cannot be clipped smoothly.
    auto *frame = new RoundedFrame(12, softPanelColor, lineColor);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    // The view opens at the first entry's path. Its navigation scope is the host of the site's
    // root URL.
    m_webView = new WebView(m_model.webURL(currentEntry().path), true);
    // An empty source leaves the view with whatever it has by default.
    if (webAreas)
        m_webView->setWebAreaSource(std::move(webAreas));
    m_webView->setNavigationScope(m_model.webURL(QStringLiteral("/")).host());
    frameLayout->addWidget(m_webView);
    layout->addWidget(frame, 1);
}

const OnlineDestination &OnlinePagePanel::currentEntry() const
{
    // Clamps a high index to the last entry. With six entries, an index of 9 returns entry 5.
    const int last = std::max(int(m_entries.size()) - 1, 0);
    return m_entries.at(std::min(m_selectedIndex, last));
}

void OnlinePagePanel::setSelectedIndex(int index)
{
    // Choosing the chip already chosen returns here, so the page is not loaded again.
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    // All chips repaint, because both the old and the new chosen chip change their look.
    for (QAbstractButton *chip : std::as_const(m_chips))
        chip->update();
    m_detail->setText(currentEntry().detail);
    m_webView->updateView(m_model.webURL(currentEntry().path));
}

QString OnlinePagePanel::detailText() const
{
    return m_detail->text();
}

QColor OnlinePagePanel::entryColor(const OnlineDestination &entry)
{
    // The checks are case-sensitive and run in order. "AI 设置" gets the AI colour, "积分记录" the
    // highlight colour and "账单与权益" the brand colour.
    if (entry.title.contains(QLatin1String("AI")))
        return aiColor;
    if (entry.title.contains(QStringLiteral("积分")))
        return highlightColor;
    return brandColor;
}
