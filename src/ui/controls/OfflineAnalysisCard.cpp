/*
 * Builds the product card for the offline analysis tool and derives its state from the model on
 * each change. The main button either opens the tool or installs it; the choice is read from
 * m_opens, which refresh sets. Menu entries open, check for updates, repair and uninstall, and
 * refresh enables each of them from the installed version and the online state.
 */
#include "ui/controls/OfflineAnalysisCard.h"

#include "core/Theme.h"
#include "model/AuthToolModel.h"
#include "ui/ModelObserver.h"
#include "ui/SettleLayouts.h"
#include "ui/StartOperation.h"
#include "ui/controls/VersionText.h"

#include <QAction>

namespace {

const QString separator = QStringLiteral(" · ");
// The descriptive part joins its two phrases with the same separator used between the parts of the
// line.
const VersionText::Texts lineTexts{
    QStringLiteral("待完成安装"), QStringLiteral("¥599/家医院"), separator,
    QStringLiteral("本机运行的 DRG/DIP 分析") + separator + QStringLiteral("病例数据不上传")};

} // namespace

OfflineAnalysisCard::OfflineAnalysisCard(AuthToolModel &model, QWidget *parent)
    : ProductCardFrame(QStringLiteral("离线"), systemGreen, 13,
                       QStringLiteral("DRG/DIP 离线分析工具"), std::nullopt, QString(), parent)
    , m_model(model)
{
    // m_opens is read at press time, so the action follows the latest refresh without being
    // replaced.
    mainButton()->setAction([this] {
        if (m_opens)
            m_model.openOfflineAnalysis();
        else
            m_model.installOrRepairOfflineAnalysis();
    });
    m_open = addMenuEntry(QStringLiteral("打开离线分析"), std::nullopt,
                          startingLater(this, [this] { m_model.openOfflineAnalysis(); }));
    // Checking from the menu passes true to the model.
    m_check = addMenuEntry(QStringLiteral("检查更新"), std::nullopt, startingLater(this, [this] {
                               m_model.checkLatestOfflineAnalysisRelease(true);
                           }));
    m_repair =
        addMenuEntry(QStringLiteral("重新下载并修复"), std::nullopt,
                     startingLater(this, [this] { m_model.installOrRepairOfflineAnalysis(); }));
    addMenuDivider();
    m_remove = addMenuEntry(QStringLiteral("卸载离线分析"), ButtonRole::destructive,
                            startingLater(this, [this] { m_model.uninstallOfflineAnalysis(); }));
    refresh();
    new ModelObserver(
        model, [this] { refresh(); }, this);
}

void OfflineAnalysisCard::refresh()
{
    const PluginInstallState state = m_model.offlineAnalysisInstallState();
    const std::optional<QString> &installed = m_model.offlineAnalysisInstalledVersion();
    const std::optional<QString> &latest = m_model.offlineAnalysisLatestVersion();
    const bool online = m_model.isOnline();
    // Any installed version, even an empty one, can be opened.
    const bool canOpen = installed.has_value();
    const bool update = state == PluginInstallState::updateAvailable;
    // An installed tool with an update pending makes the main button update instead of open.
    m_opens = canOpen && !update;

    setVersionLine(VersionText::line(state, installed, latest, lineTexts));
    // Example: with latest version 2.1 pending, the title is "更新到 2.1"; with no latest version
    // known, it ends in "新版本".
    mainButton()->setTitle(update ? QStringLiteral("更新到 ") +
                                        latest.value_or(QStringLiteral("新版本"))
                           : canOpen ? QStringLiteral("打开")
                                     : QStringLiteral("获取/安装"));
    mainButton()->setBusy(m_model.isOfflineAnalysisBusy());
    // Opening works offline; installing and updating need the service.
    mainButton()->setDisabled(!m_opens && !online);
    m_open->setEnabled(canOpen);
    m_check->setEnabled(online);
    m_repair->setEnabled(online);
    // Uninstall is offered under the same condition as opening: any installed version.
    m_remove->setEnabled(canOpen);
    // Called last, after every label, button and entry has taken its new state.
    settleLayouts(this);
}
