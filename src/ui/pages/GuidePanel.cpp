/*
 * Builds the help page inside a page scroll: a title, the operation banner, and a two-column grid
 * of link rows, the manager-update row and a contact card. Below those come the getting-started
 * strip and a collapsible section whose product information is created the first time it opens. A
 * model observer calls refresh, which rewrites the update row's subtitle and the button's title,
 * busy state, prominence and enabled state from the model. The update button chooses between
 * installing and checking only at the moment it is pressed.
 */
#include "ui/pages/GuidePanel.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/Fonts.h"
#include "ui/ModelObserver.h"
#include "ui/Symbols.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/PageTitle.h"
#include "ui/controls/RoundedFrame.h"
#include "ui/controls/TextLabel.h"
#include "ui/pages/EqualColumns.h"
#include "ui/pages/GuideFlowStrip.h"
#include "ui/pages/MakerSettings.h"
#include "ui/pages/ProductInfoPanel.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Text size of the disclosure toggle, shared by sizeHint and paintEvent so the measured and
// painted layouts agree.
constexpr int toggleTextSize = 13;

// Each row's button opens a site path through the model. The path is captured by value and the
// model by reference, so the model must outlive the row.
ActionRow *openRow(AuthToolModel &model, const QString &symbol, const QString &title,
                   const QString &subtitle, const QString &path)
{
    return new ActionRow(symbol, title, subtitle,
                         new InlineButton(QStringLiteral("打开"), false, false, std::nullopt, false,
                                          [&model, path] { model.openOnlinePath(path); }));
}

// A card of the maker's contact details; the WeChat line wraps, while the phone and email line is
// elided.
QWidget *contactCard()
{
    auto *card = new RoundedFrame(12, softPanelColor, lineColor);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(6);
    layout->addWidget(
        new TextLabel(QStringLiteral("联系支持"), uiFont(14, QFont::Bold), labelColor));
    layout->addWidget(new TextLabel(QStringLiteral("商务微信：") + MakerSettings::businessWechat(),
                                    uiFont(12), secondaryLabelColor));
    layout->addWidget(new ElidedLabel(QStringLiteral("电话：") + MakerSettings::businessPhone() +
                                          QStringLiteral(" · 邮箱：") +
                                          MakerSettings::businessEmail(),
                                      uiFont(12), secondaryLabelColor));
    return card;
}

} // namespace

// The section's open and close control: a turning chevron, the QR symbol and the label.
class GuidePanel::DisclosureToggle final : public QAbstractButton
{
public:
    DisclosureToggle()
    {
        setText(QStringLiteral("更多联系方式与二维码"));
        setAccessibleName(text());
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured with the same bold font paintEvent draws with, not the widget's own font.
        const QFontMetrics metrics(uiFont(toggleTextSize, QFont::Bold));
        const int side = Symbols::sideFor(toggleTextSize);
        // The width is two symbol squares, each followed by a 6-pixel gap, and then the text. The
        // height is the taller of one symbol side and one text line.
        return {2 * (side + 6) + metrics.horizontalAdvance(text()),
                std::max(side, metrics.height())};
    }
    // A zero minimum width lets layouts narrow the toggle below its text, while the height never
    // shrinks.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int side = Symbols::sideFor(toggleTextSize);
        // Both symbols are centred vertically in whatever height the layout gives.
        const qreal top = (height() - side) / 2.0;
        // The chevron points down while open and right while closed, read from the checked state
        // on each paint.
        Symbols::paint(painter, QRectF(0, top, side, side),
                       isChecked() ? QStringLiteral("chevron.down")
                                   : QStringLiteral("chevron.right"),
                       QFont::Bold, secondaryLabelColor(palette()));
        const QColor text = labelColor(palette());
        Symbols::paint(painter, QRectF(side + 6, top, side, side), QStringLiteral("qrcode"),
                       QFont::Bold, text);
        painter.setPen(text);
        painter.setFont(uiFont(toggleTextSize, QFont::Bold));
        // The text starts after both symbol squares and their gaps, the same offset sizeHint
        // counts.
        painter.drawText(rect().adjusted(2 * (side + 6), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         this->text());
        // The ring is inset by half the 1.5 pen width, so the whole stroke stays inside the
        // widget.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }
};

GuidePanel::GuidePanel(AuthToolModel &model, QWidget *parent)
    : PageScroll(columnWidth, 14, parent)
    , m_model(model)
{
    add(new PageTitle(QStringLiteral("帮助支持"),
                      QStringLiteral("常用入口、使用流程与联系方式。")));
    addOperationBanner(model);

    // Kept in a member so refresh can retitle, restyle and re-enable it.
    m_updateButton =
        new InlineButton(QStringLiteral("检查更新"), false, false, std::nullopt, false, [&model] {
            // Decided when the press runs, not when it was drawn.
            if (model.hasManagerUpdate())
                model.installLatestManagerUpdate();
            else
                model.checkLatestManagerRelease(true);
        });
    // The update row must stay fourth, because refresh reaches it as m_rows.at(3). Its subtitle
    // starts empty until refresh fills it.
    m_rows = {
        openRow(model, QStringLiteral("laptopcomputer"), QStringLiteral("账户与设备"),
                QStringLiteral("查看账户下的设备与登录状态"), QStringLiteral("/settings/software")),
        openRow(model, QStringLiteral("sparkles"), QStringLiteral("服务方案"),
                QStringLiteral("套餐、权益和续费入口"), QStringLiteral("/pricing")),
        openRow(model, QStringLiteral("message.and.waveform"), QStringLiteral("在线分组"),
                QStringLiteral("打开 Halvra 分组页面"), QStringLiteral("/grouping-chat")),
        new ActionRow(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("管理工具更新"),
                      QString(), m_updateButton),
    };
    // The four rows plus the contact card make five cells, so the grid has three rows, with the
    // card alone at row 2, column 0.
    QList<QWidget *> cells(m_rows.begin(), m_rows.end());
    cells.append(contactCard());
    add(equalColumns(2, 10, 10, cells));
    add(new GuideFlowStrip);

    auto *section = new RoundedFrame(12, softPanelColor, lineColor);
    auto *sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(14, 14, 14, 14);
    sectionLayout->setSpacing(0);
    m_toggle = new DisclosureToggle;
    sectionLayout->addWidget(m_toggle);
    // The content starts hidden and empty; the first opening fills it.
    m_disclosureContent = new QWidget;
    auto *contentLayout = new QVBoxLayout(m_disclosureContent);
    contentLayout->setContentsMargins(0, 8, 0, 0);
    m_disclosureContent->hide();
    sectionLayout->addWidget(m_disclosureContent);
    // toggled fires on a click and on a setChecked that changes the state. setDisclosed calls
    // setChecked itself, which emits nothing once the state already matches, so the two do not
    // loop.
    connect(m_toggle, &QAbstractButton::toggled, this, &GuidePanel::setDisclosed);
    add(section);

    new ModelObserver(
        m_model, [this] { refresh(); }, this);
    // Run once here so the update row has its texts before the first model change arrives.
    refresh();
}

bool GuidePanel::isDisclosed() const
{
    return m_toggle->isChecked();
}

void GuidePanel::setDisclosed(bool open)
{
    // The product information is created on the first opening only and then kept; closing only
    // hides it.
    if (open && !m_productInfo) {
        m_productInfo = new ProductInfoPanel;
        m_disclosureContent->layout()->addWidget(m_productInfo);
    }
    // Keeps the toggle in step when setDisclosed is called directly rather than from a click.
    m_toggle->setChecked(open);
    m_disclosureContent->setVisible(open);
}

void GuidePanel::refresh()
{
    const bool hasUpdate = m_model.hasManagerUpdate();
    const QString current = m_model.runningTool().appVersion;
    const auto &release = m_model.latestManagerRelease();
    // With an update, the subtitle names both versions: current 1.2 and release 1.3 give "当前
    // v1.2，新版本 v1.3 可用". A missing release shows "-" in its place.
    m_rows.at(3)->setSubtitle(
        hasUpdate ? QStringLiteral("当前 v%1，新版本 v%2 可用")
                        .arg(current, release ? release->version : QStringLiteral("-"))
                  : QStringLiteral("当前版本 v") + current);
    m_updateButton->setTitle(hasUpdate ? QStringLiteral("立即更新") : QStringLiteral("检查更新"));
    m_updateButton->setBusy(m_model.isManagerUpdating());
    // Prominent only while an update waits, so the install action stands out from the plain check.
    m_updateButton->setProminent(hasUpdate);
    // Disabled while offline, whichever action the press would take.
    m_updateButton->setDisabled(!m_model.isOnline());
}
