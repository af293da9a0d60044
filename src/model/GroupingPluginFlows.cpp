// The grouping add-in: its installed version, and adding, repairing and removing its entry
// in WPS's add-in folder. The installer's work is small and runs on the main thread.

#include "model/AuthToolModel.h"

#include "addins/GroupingPluginInstaller.h"
#include "core/AuthToolError.h"
#include "model/BusyFlag.h"
#include "platform/Alerts.h"

#include <QPointer>

#include <functional>

namespace {

bool confirmUninstallGroupingPlugin()
{
    platform::Alert alert;
    alert.style = platform::Alert::Style::warning;
    alert.messageText = QStringLiteral("移除 WPS 分组插件？");
    alert.informativeText = QStringLiteral("这只会移除 WPS 表格中的 Halvra 分组入口，不会删除") +
                            QStringLiteral("WPS 数据分析插件、插件包缓存或额度。");
    alert.buttons = {QStringLiteral("移除"), QStringLiteral("取消")};
    // Only a return of 0, taken here as the first button 移除, confirms the removal; any other
    // result counts as a refusal.
    return platform::runModalAlert(alert) == 0;
}

// The texts and the installer step that tell adding from removing.
struct GroupingChange
{
    QString startBanner;
    QString startLog;
    QString doneBanner;
    QString doneLog;
    QString failurePrefix;
    // Runs the installer step and returns the replaced entries, which runGroupingChange logs one
    // by one; a throw here ends the change with the failure banner.
    std::function<WpsAddinFiles::Replacements()> change;
};

void runGroupingChange(AuthToolModel &model, const GroupingChange &step)
{
    // Raised before the start banner and cleared when this function returns, after the done or
    // failure message. The QPointer lets the destructor skip the clearing if the model has gone.
    const BusyFlag busy(QPointer<AuthToolModel>(&model), &AuthToolModel::isGroupingPluginBusy);
    model.showOperation(step.startBanner, OperationTone::info);
    model.appendLog(step.startLog);
    try {
        for (const WpsAddinFiles::Replacement &replacement : step.change())
            model.appendLog(replacement.logLine());
    } catch (const std::exception &error) {
        const QString text = step.failurePrefix + localizedDescription(error);
        model.showOperation(text, OperationTone::error);
        model.appendLog(text);
        // A failed change returns without re-reading the version, so the shown version stays as it
        // was before the attempt.
        return;
    }
    // Re-read only after a success, so the published version matches the folder's new content
    // before the done banner appears.
    model.refreshGroupingPluginVersion();
    model.showOperation(step.doneBanner, OperationTone::success);
    model.appendLog(step.doneLog);
}

} // namespace

void AuthToolModel::refreshGroupingPluginVersion()
{
    refreshGroupingPluginVersion(isWpsRunning());
}

// While WPS runs, the version is published as absent rather than read from disk. Callers that
// already know whether WPS runs pass it here and avoid a second scan of running applications.
void AuthToolModel::refreshGroupingPluginVersion(bool wpsRunning)
{
    set(groupingPluginVersionPublished,
        wpsRunning ? std::nullopt : GroupingPluginInstaller::installedVersion());
}

QCoro::Task<> AuthToolModel::installOrRepairGroupingPlugin()
{
    // A second click while a change runs is dropped without a message; with WPS open,
    // requireWpsClosed shows its own banner and log line.
    if (isGroupingPluginBusy() || !requireWpsClosed(QStringLiteral("添加或修复 WPS 分组插件")))
        co_return;
    // A resource folder set on the model takes precedence over the installer's default one.
    const auto resources = m_groupingPluginResourceDir ? m_groupingPluginResourceDir
                                                       : GroupingPluginInstaller::resourceDir();
    runGroupingChange(*this,
                      {QStringLiteral("正在添加 WPS 分组插件入口..."),
                       QStringLiteral("开始添加或修复 WPS 分组插件"),
                       QStringLiteral("WPS 分组插件入口已添加。完全退出并重新打开 WPS 后生效。"),
                       QStringLiteral("WPS 分组插件入口已添加"),
                       QStringLiteral("添加 WPS 分组插件失败："), [resources] {
                           return GroupingPluginInstaller::installOrRepair(resources);
                       }});
}

QCoro::Task<> AuthToolModel::uninstallGroupingPlugin()
{
    // The confirmation comes last, so the dialog only appears when neither the busy flag nor a
    // running WPS would stop the removal.
    if (isGroupingPluginBusy() || !requireWpsClosed(QStringLiteral("移除 WPS 分组插件")) ||
        !confirmUninstallGroupingPlugin())
        co_return;
    runGroupingChange(
        *this,
        {QStringLiteral("正在移除 WPS 分组插件入口..."), QStringLiteral("开始移除 WPS 分组插件"),
         QStringLiteral("WPS 分组插件入口已移除。完全退出并重新打开 WPS 后生效。"),
         QStringLiteral("WPS 分组插件入口已移除"), QStringLiteral("移除 WPS 分组插件失败："), [] {
             return GroupingPluginInstaller::uninstall();
         }});
}
