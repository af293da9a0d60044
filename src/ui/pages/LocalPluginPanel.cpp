/*
 * Builds the "我的产品" page as a scrolling column at most 900 px wide with 18 px between items. It
 * holds the page title, the operation banner that follows the model, then the offline-analysis,
 * data-analysis add-in and grouping add-in cards in that order, and a closing footnote.
 */
#include "ui/pages/LocalPluginPanel.h"

#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/GroupingPluginCard.h"
#include "ui/controls/OfflineAnalysisCard.h"
#include "ui/controls/PageTitle.h"
#include "ui/controls/PluginCard.h"
#include "ui/controls/TextLabel.h"

#include <QVBoxLayout>

LocalPluginPanel::LocalPluginPanel(AuthToolModel &model, QWidget *parent)
    : PageScroll(columnWidth, 18, parent)
{
    add(new PageTitle(QStringLiteral("我的产品"),
                      QStringLiteral("管理本机可用的 Halvra 产品：离线分析、WPS 数据分析和 WPS "
                                     "分组插件。")));
    addOperationBanner(model);
    add(new OfflineAnalysisCard(model));
    add(new PluginCard(model));
    add(new GroupingPluginCard(model));
    // The footnote sits in its own widget so that its 8 px top margin adds to the column's
    // spacing, setting it further apart from the last card.
    auto *footnote = new QWidget;
    auto *footnoteLayout = new QVBoxLayout(footnote);
    footnoteLayout->setContentsMargins(0, 8, 0, 0);
    footnoteLayout->addWidget(
        new TextLabel(QStringLiteral("后续若有更多 Halvra 产品，会在此处一并管理。"), uiFont(11),
                      secondaryLabelColor));
    add(footnote);
}
