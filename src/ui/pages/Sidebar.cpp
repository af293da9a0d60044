/*
 * Builds the window's fixed-width left column and keeps its foot in step with the model. The
 * constructor stacks a header (AppIconView beside two name labels), one SidebarItem per entry of
 * AppPages::allCases() in that order, a stretch, then the account card and the network pill; items
 * and the card forward their page to choosePage. A ModelObserver calls refresh on every model
 * change, and refresh rewrites only the pill's text and colour. setSelectedPage depends on m_items
 * keeping the order of allCases.
 */
#include "ui/pages/Sidebar.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/Fonts.h"
#include "ui/ModelObserver.h"
#include "ui/controls/SmallStatusPill.h"
#include "ui/controls/TextLabel.h"
#include "ui/pages/SidebarAccountCard.h"
#include "ui/pages/SidebarItem.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Side and corner radius of the icon, shared by its fixed size and its clip path.
constexpr int iconSide = 40;
constexpr qreal iconRadius = 9;

// Icon and the two name lines side by side; the names take the spare width.
QWidget *header()
{
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new AppIconView, 0, Qt::AlignVCenter);
    auto *names = new QWidget;
    auto *column = new QVBoxLayout(names);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new TextLabel(QStringLiteral("Halvra"), uiFont(15, QFont::Bold), labelColor));
    column->addWidget(new TextLabel(QStringLiteral("管理工具"), uiFont(12), secondaryLabelColor));
    row->addWidget(names, 1, Qt::AlignVCenter);
    return widget;
}

} // namespace

AppIconView::AppIconView(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(iconSide, iconSide);
}

void AppIconView::paintEvent(QPaintEvent *)
{
    // The clip is set before either branch, so the window icon and the fallback square both get
    // the rounded corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), iconRadius, iconRadius);
    painter.setClipPath(rounded);
    // Null when the application has no window icon set, which selects the brand square with the
    // letter.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        icon.paint(&painter, rect());
        return;
    }
    painter.fillRect(rect(), brandColor);
    painter.setPen(Qt::white);
    painter.setFont(uiFont(22, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("H"));
}

Sidebar::Sidebar(AuthToolModel &model, std::function<void(AppPage)> choosePage, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_accountCard(
          new SidebarAccountCard(model, [choosePage] { choosePage(AppPage::accountSettings); }))
    , m_networkPill(new SmallStatusPill(model.networkLabel(), systemGreen))
{
    setFixedWidth(fixedWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(22);
    layout->addWidget(header());

    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    // Only the overview item starts active; later changes go through setSelectedPage.
    for (AppPage page : AppPages::allCases()) {
        auto *item =
            new SidebarItem(AppPages::symbol(page), AppPages::title(page),
                            page == AppPage::overview, [choosePage, page] { choosePage(page); });
        m_items.append(item);
        listLayout->addWidget(item);
    }
    layout->addWidget(list);
    layout->addStretch(1);
    layout->addWidget(m_accountCard);
    layout->addWidget(m_networkPill, 0, Qt::AlignLeft);

    // The observer is parented to the sidebar and goes with it; the direct refresh makes the pill
    // match the model before any change arrives.
    new ModelObserver(
        m_model, [this] { refresh(); }, this);
    refresh();
}

void Sidebar::setSelectedPage(AppPage page)
{
    // Index i of m_items pairs with cases.at(i) because the constructor appended items in allCases
    // order; with page equal to the third case, only the third item turns active.
    const auto &cases = AppPages::allCases();
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setActive(cases.at(i) == page);
}

void Sidebar::refresh()
{
    m_networkPill->setText(m_model.networkLabel());
    // Green while online, orange otherwise, with the label text taken from the model each time.
    m_networkPill->setColor(m_model.isOnline() ? systemGreen : systemOrange);
}

void Sidebar::paintEvent(QPaintEvent *)
{
    // Worked out from the palette at paint time, so a change of appearance needs no restart.
    QPainter painter(this);
    painter.fillRect(rect(), sidebarColor(palette()));
}
