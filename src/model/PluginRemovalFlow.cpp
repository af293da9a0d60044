// The removal of the data analysis add-in from WPS's add-in folder, after the user's
// confirmation. It runs synchronously on the main thread, so no install can begin midway.

#include "model/AuthToolModel.h"

#include "addins/PluginInstaller.h"
#include "core/AuthToolError.h"
#include "core/FileLayout.h"
#include "model/BusyFlag.h"
#include "platform/Alerts.h"

#include <QPointer>

namespace {

bool confirmUninstall()
{
    platform::Alert alert;
    alert.style = platform::Alert::Style::warning;
    alert.messageText = QStringLiteral("卸载 WPS 数据分析？");
    alert.informativeText =
        QStringLiteral("只会移除 WPS 表格中的 HalvraAnalysis 加载项，不会删除管理工具或其他内容。");
    alert.buttons = {QStringLiteral("卸载"), QStringLiteral("取消")};
    return platform::runModalAlert(alert) == 0;
}

// An install or cache repair copies into the very folder the removal deletes.
bool requireNoInstallRunning(AuthToolModel &model)
{
    if (!model.isInstalling())
        return true;
    model.showOperation(QStringLiteral("WPS 数据分析正在安装或修复，请等待完成后再卸载。"),
                        OperationTone::error);
    model.appendLog(QStringLiteral("卸载已拦截：插件正在安装或修复"));
    return false;
}

} // namespace

QCoro::Task<> AuthToolModel::uninstallPlugin()
{
    if (isUninstalling() || !requireNoInstallRunning(*this) ||
        !requireWpsClosed(QStringLiteral("卸载")))
        co_return;
    // The alert runs an event loop of its own: an install may have started meanwhile.
    if (!confirmUninstall() || !requireNoInstallRunning(*this))
        co_return;
    const BusyFlag busy(QPointer<AuthToolModel>(this), &AuthToolModel::isUninstalling);
    showOperation(QStringLiteral("正在卸载 WPS 数据分析..."), OperationTone::info);
    appendLog(QStringLiteral("开始卸载 WPS 数据分析"));
    try {
        PluginInstaller::uninstall(addonDir());
    } catch (const std::exception &error) {
        const QString text = QStringLiteral("卸载失败：") + localizedDescription(error);
        showOperation(text, OperationTone::error);
        appendLog(text);
        co_return;
    }
    clearInstalledPluginVersion();
    recomputeInstallState();
    showOperation(QStringLiteral("WPS 数据分析已卸载。完全退出并重新打开 WPS 后生效。"),
                  OperationTone::success);
    appendLog(QStringLiteral("WPS 数据分析卸载完成"));
}
