// The offline analysis application: its install state, the release check, the install or
// repair, the opening in the browser and the removal. None of them passes the online or the
// WPS gate: the two that need the service look at isOnline themselves and warn without a
// log line. The asynchronous flows hold the model weakly and look at it after every wait.

#include "model/AuthToolModel.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/VersionRule.h"
#include "model/BusyFlag.h"
#include "offline/OfflineAnalysisManager.h"
#include "platform/Alerts.h"

#include <QPointer>

namespace {

QString checkResultMessage(PluginInstallState state, const QString &version)
{
    switch (state) {
    case PluginInstallState::upToDate:
        return QStringLiteral("离线分析已是最新版 ") + version + QStringLiteral("。");
    case PluginInstallState::updateAvailable:
        return QStringLiteral("发现离线分析新版本 ") + version + QStringLiteral("。");
    case PluginInstallState::notInstalled:
        return QStringLiteral("离线分析尚未安装，最新版为 ") + version + QStringLiteral("。");
    case PluginInstallState::unknown:
        break;
    }
    return QStringLiteral("离线分析更新检查完成。");
}

QCoro::Task<> checkRelease(QPointer<AuthToolModel> model, bool showResult)
{
    if (!model)
        co_return;
    if (!model->isOnline()) {
        if (showResult)
            model->showOperation(QStringLiteral("当前离线，无法检查离线分析更新。"),
                                 OperationTone::warning);
        co_return;
    }

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const PluginRelease release =
            co_await api.latestOfflineAnalysisRelease(pluginReleasePlatform);
        if (!model)
            co_return;
        model->set(model->offlineAnalysisLatestVersion, release.version);
        model->refreshOfflineAnalysisState();
        if (showResult) {
            const PluginInstallState state = model->offlineAnalysisInstallState();
            model->showOperation(checkResultMessage(state, release.version),
                                 state == PluginInstallState::upToDate ? OperationTone::success
                                                                       : OperationTone::info);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    const QString reason = localizedDescription(failure);
    model->appendLog(QStringLiteral("查询离线分析版本失败：") + reason);
    if (showResult)
        model->showOperation(QStringLiteral("检查离线分析更新失败：") + reason,
                             OperationTone::error);
}

void ensureSupported(const PluginRelease &release)
{
    if (managerSatisfies(release.minManagerVersion))
        return;
    throw AuthToolError::message(
        QStringLiteral("离线分析 ") + release.version + QStringLiteral(" 要求管理工具不低于 ") +
        release.minManagerVersion.value_or(QString()) + QStringLiteral("。"));
}

QCoro::Task<> install(QPointer<AuthToolModel> model)
{
    if (!model || model->isOfflineAnalysisBusy())
        co_return;
    if (!model->isOnline()) {
        model->showOperation(QStringLiteral("当前离线，无法下载或修复离线分析。"),
                             OperationTone::warning);
        co_return;
    }
    // Cleared on every way out, after the final banner and log line.
    const BusyFlag busy(model, &AuthToolModel::isOfflineAnalysisBusy);

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const PluginRelease release =
            co_await api.latestOfflineAnalysisRelease(pluginReleasePlatform);
        if (!model)
            co_return;
        // Refused before anything is downloaded.
        ensureSupported(release);
        model->showOperation(QStringLiteral("正在下载、校验并安装离线分析 ") + release.version +
                                 QStringLiteral("..."),
                             OperationTone::info);
        // The installer's own notes (leftovers cleared, a backup left behind).
        LogSink log = [model](const QString &line) {
            if (model)
                model->appendLog(line);
        };
        // Named first: g++ 12 destroys temporaries of a co_await expression twice.
        auto installing = OfflineAnalysisManager::install(release, std::move(log));
        co_await std::move(installing);
        if (!model)
            co_return;
        model->set(model->offlineAnalysisLatestVersion, release.version);
        model->refreshOfflineAnalysisState();
        model->showOperation(QStringLiteral("DRG/DIP 离线分析 ") + release.version +
                                 QStringLiteral(" 已安装/修复。"),
                             OperationTone::success);
        model->appendLog(QStringLiteral("离线分析已安装：") + release.version);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    const QString text = QStringLiteral("离线分析安装失败：") + localizedDescription(failure);
    model->showOperation(text, OperationTone::error);
    model->appendLog(text);
}

// Nothing is logged here: the address the browser got holds the launch token.
QCoro::Task<> openApplication(QPointer<AuthToolModel> model,
                              OfflineAnalysisBrowserLauncher &launcher)
{
    std::exception_ptr failure;
    try {
        auto opening = launcher.open();
        co_await std::move(opening);
        if (!model)
            co_return;
        model->showOperation(
            QStringLiteral("已在默认浏览器打开 DRG/DIP 离线分析；病例数据仍只在本机处理。"),
            OperationTone::success);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (model)
        model->showOperation(QStringLiteral("无法打开离线分析：") + localizedDescription(failure),
                             OperationTone::error);
}

bool confirmRemoval()
{
    platform::Alert alert;
    alert.style = platform::Alert::Style::warning;
    alert.messageText = QStringLiteral("卸载 DRG/DIP 离线分析？");
    alert.informativeText =
        QStringLiteral("将删除本机上的 DRG/DIP 离线分析程序文件，不会影响管理工具和 WPS 插件。");
    alert.buttons = {QStringLiteral("卸载"), QStringLiteral("取消")};
    return platform::runModalAlert(alert) == 0;
}

// An install swaps a new version into the very folder the removal deletes.
bool requireNoInstallRunning(AuthToolModel &model)
{
    if (!model.isOfflineAnalysisBusy())
        return true;
    model.showOperation(QStringLiteral("离线分析正在安装或修复，请等待完成后再卸载。"),
                        OperationTone::warning);
    return false;
}

} // namespace

void AuthToolModel::refreshOfflineAnalysisState()
{
    // An install killed at its swap is mended here, at the next start at the latest.
    set(offlineAnalysisInstalledVersion,
        OfflineAnalysisManager::installedVersion([this](const QString &line) {
            appendLog(line);
        }));
    recomputeOfflineAnalysisInstallState();
}

void AuthToolModel::recomputeOfflineAnalysisInstallState()
{
    set(offlineAnalysisInstallState,
        installStateFor(offlineAnalysisInstalledVersion(), offlineAnalysisLatestVersion()));
}

QCoro::Task<> AuthToolModel::checkLatestOfflineAnalysisRelease(bool showResult)
{
    return checkRelease(QPointer<AuthToolModel>(this), showResult);
}

QCoro::Task<> AuthToolModel::installOrRepairOfflineAnalysis()
{
    return install(QPointer<AuthToolModel>(this));
}

QCoro::Task<> AuthToolModel::openOfflineAnalysis()
{
    return openApplication(QPointer<AuthToolModel>(this), *m_offlineAnalysisLauncher);
}

// Synchronous after the confirmation, so no install can begin midway.
QCoro::Task<> AuthToolModel::uninstallOfflineAnalysis()
{
    if (!requireNoInstallRunning(*this))
        co_return;
    // The alert runs an event loop of its own: an install may have started meanwhile.
    if (!confirmRemoval() || !requireNoInstallRunning(*this))
        co_return;
    try {
        OfflineAnalysisManager::uninstall([this](const QString &line) {
            appendLog(line);
        });
    } catch (const std::exception &error) {
        showOperation(QStringLiteral("离线分析卸载失败：") + localizedDescription(error),
                      OperationTone::error);
        co_return;
    }
    refreshOfflineAnalysisState();
    showOperation(QStringLiteral("DRG/DIP 离线分析已从本机卸载。"), OperationTone::success);
}

void AuthToolModel::setOfflineAnalysisBrowserOpener(
    OfflineAnalysisBrowserLauncher::BrowserOpener opener)
{
    m_offlineAnalysisLauncher = std::make_unique<OfflineAnalysisBrowserLauncher>(std::move(opener));
}
