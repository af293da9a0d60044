/*
 * Builds the product card for the WPS grouping add-in and keeps it in step with AuthToolModel. The
 * constructor wires the main button and the menu entries to model calls and adds the usage note as
 * a section. It then calls refresh once, and again whenever the ModelObserver reports a model
 * change. refresh derives everything shown from one test, whether the published add-in version is
 * present: the badge, the version line, the button title, and whether removal is enabled. Busy
 * state comes separately from the model.
 */
#include "ui/controls/GroupingPluginCard.h"

#include "addins/GroupingPluginInstaller.h"
#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/Fonts.h"
#include "ui/ModelObserver.h"
#include "ui/SettleLayouts.h"
#include "ui/StartOperation.h"
#include "ui/controls/Column.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/TextLabel.h"
#include "ui/controls/VersionText.h"

#include <QAction>

namespace {

// Appended to both forms of the version line; the leading spaces and middle dot set it apart from
// the state text.
const QString summary = QStringLiteral("  ·  免费安装入口，分组按现有额度消耗");

// Caption, heading and a note capped at two lines, stacked 4 px apart; uppercasing the caption
// leaves Chinese characters as they are.
QWidget *usageNote()
{
    auto *caption = new TextLabel(QStringLiteral("使用说明").toUpper(), uiFont(11, QFont::DemiBold),
                                  secondaryLabelColor);
    auto *heading =
        new TextLabel(QStringLiteral("免费安装 WPS 入口"), uiFont(14, QFont::Bold), labelColor);
    auto *note = new LineLimitLabel(
        2,
        QStringLiteral("安装入口不消耗额度；进入分组页面后需登录 Halvra，批量分组继续按现有额度"
                       "消耗。"),
        uiFont(12), secondaryLabelColor);
    return columnOf(4, {caption, heading, note});
}

} // namespace

GroupingPluginCard::GroupingPluginCard(AuthToolModel &model, QWidget *parent)
    : ProductCardFrame(QStringLiteral("DRG"), systemGreen, 13, QStringLiteral("WPS 分组插件"),
                       std::nullopt, QString(), parent)
    , m_model(model)
{
    // Adding, repairing and removing work offline; only the busy flag holds the button.
    mainButton()->setAction([this] { m_model.installOrRepairGroupingPlugin(); });
    // The repair entry makes the same model call as the main button, but menu actions go through
    // startingLater while the button's action is set directly.
    addMenuEntry(QStringLiteral("修复入口"), std::nullopt,
                 startingLater(this, [this] { m_model.installOrRepairGroupingPlugin(); }));
    // Kept so that refresh can enable removal only while an installed version is present.
    m_remove = addMenuEntry(QStringLiteral("移除入口"), ButtonRole::destructive,
                            startingLater(this, [this] { m_model.uninstallGroupingPlugin(); }));
    addMenuDivider();
    // The two link entries call the model directly, without startingLater.
    addMenuEntry(QStringLiteral("打开分组插件"), std::nullopt,
                 [this] { m_model.openOnlinePath(groupingPluginOnlinePath); });
    addMenuEntry(QStringLiteral("服务方案/额度"), std::nullopt,
                 [this] { m_model.openOnlinePath(groupingPluginPricingPath); });
    addSection(usageNote());
    // Fills badge, line and button before the first model notification arrives.
    refresh();
    // From here on, every model change reported by the observer re-derives the whole card through
    // refresh.
    new ModelObserver(
        model, [this] { refresh(); }, this);
}

void GroupingPluginCard::refresh()
{
    const std::optional<QString> &version = m_model.groupingPluginVersionPublished();
    // One test for badge, line, button and removal: a version of blanks is no entry.
    const bool isInstalled = VersionText::isPresent(version);
    setBadge(Badge{isInstalled ? QStringLiteral("已添加") : QStringLiteral("未添加"),
                   isInstalled ? systemGreen : systemOrange});
    // Example: version "1.2" gives "v1.2 已添加" followed by the summary; without a present version
    // the line is "未添加" plus the summary.
    setVersionLine(isInstalled
                       ? QStringLiteral("v") + *version + QStringLiteral(" 已添加") + summary
                       : QStringLiteral("未添加") + summary);
    mainButton()->setTitle(isInstalled ? QStringLiteral("修复入口") : QStringLiteral("添加到 WPS"));
    // Busy comes from the model alone and is set whether or not the add-in is installed.
    mainButton()->setBusy(m_model.isGroupingPluginBusy());
    // Removal is offered only when there is an entry to remove; the repair entry stays enabled
    // either way.
    m_remove->setEnabled(isInstalled);
    // Called last, after every label and button has taken its new text.
    settleLayouts(this);
}
