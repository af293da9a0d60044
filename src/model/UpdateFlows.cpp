// The model's update flows: the newest release of the tool, and the update that hands over
// to the new version's installer and ends the application. They hold the model weakly and
// look at it after every wait.

#include "model/AuthToolModel.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/VersionRule.h"
#include "model/BusyFlag.h"

namespace {

// Fetches the newest tool release and publishes it in latestManagerRelease whether or not it is
// newer, so that hasManagerUpdate can decide later. showResult only governs the banners: failures
// are logged either way, and a silent check from start-up shows nothing.
QCoro::Task<> checkRelease(QPointer<AuthToolModel> model, bool showResult)
{
    if (!model)
        co_return;
    if (!model->isOnline()) {
        if (showResult)
            model->showOperation(QStringLiteral("当前离线，无法检查管理工具更新。"),
                                 OperationTone::warning);
        co_return;
    }

    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const ManagerRelease record = co_await api.latestManagerRelease(pluginReleasePlatform);
        if (!model)
            co_return;
        model->set(model->latestManagerRelease, record);
        if (!showResult)
            co_return;
        const QString running = model->runningTool().appVersion;
        // The same isVersion test as hasManagerUpdate, so the banner and the update button agree
        // on whether this release counts as an update.
        if (isVersion(record.version, running)) {
            model->showOperation(QStringLiteral("发现管理工具新版本 ") + record.version +
                                     QStringLiteral("，可立即更新。"),
                                 OperationTone::warning);
        } else {
            model->showOperation(QStringLiteral("Halvra 管理工具已是最新版 ") + running +
                                     QStringLiteral("。"),
                                 OperationTone::success);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model)
        co_return;
    const QString text = QStringLiteral("检查管理工具更新失败：") + localizedDescription(failure);
    model->appendLog(text);
    if (showResult)
        model->showOperation(text, OperationTone::error);
}

} // namespace

// Wraps the model in a QPointer so the coroutine can see after each await whether the model still
// exists.
QCoro::Task<> AuthToolModel::checkLatestManagerRelease(bool showResult)
{
    return checkRelease(QPointer<AuthToolModel>(this), showResult);
}

// False until a check has published a release; otherwise the release's version is compared with
// the running version.
bool AuthToolModel::hasManagerUpdate() const
{
    const auto &release = latestManagerRelease();
    return release && isVersion(release->version, m_runningTool.appVersion);
}

QCoro::Task<> AuthToolModel::installLatestManagerUpdate()
{
    return installManagerUpdate(QPointer<AuthToolModel>(this));
}

QCoro::Task<> AuthToolModel::installManagerUpdate(QPointer<AuthToolModel> model)
{
    // m_isCheckingBeforeUpdate covers the pre-update check, which runs before the busy flag is
    // taken, so a second request during that wait also returns here.
    if (!model || model->isManagerUpdating() || model->m_isCheckingBeforeUpdate)
        co_return;
    if (!model->requireOnline(QStringLiteral("更新管理工具")))
        co_return;

    // With no known newer release, a visible check runs first; its result then decides whether the
    // update goes on.
    if (!model->hasManagerUpdate()) {
        model->m_isCheckingBeforeUpdate = true;
        co_await model->checkLatestManagerRelease(true);
        if (!model)
            co_return;
        model->m_isCheckingBeforeUpdate = false;
        // The check's banner is the answer when it found nothing newer.
        if (!model->hasManagerUpdate())
            co_return;
    }
    // Tested and set within one turn of the event loop: a second request returns above.
    const ManagerRelease release = *model->latestManagerRelease();
    // Local copies, so the download keeps using this release and tool even if a later check
    // republishes latestManagerRelease while it runs.
    const ManagerUpdater::RunningTool tool = model->m_runningTool;
    const BusyFlag busy(model, &AuthToolModel::isManagerUpdating);
    model->showOperation(QStringLiteral("正在下载并校验 Halvra 管理工具 ") + release.version +
                             QStringLiteral("..."),
                         OperationTone::info);
    model->appendLog(QStringLiteral("开始更新管理工具：") + tool.appVersion +
                     QStringLiteral(" -> ") + release.version);

    std::exception_ptr failure;
    try {
        // Named first: g++ 12 destroys temporaries of a co_await expression twice.
        auto launching = ManagerUpdater::downloadAndLaunch(release, tool);
        co_await std::move(launching);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the model went away during the download, nothing is logged and the application is not
    // quit from here.
    if (!model)
        co_return;
    if (failure) {
        const QString text = QStringLiteral("管理工具更新失败：") + localizedDescription(failure);
        model->appendLog(text);
        model->showOperation(text, OperationTone::error);
        co_return;
    }
    model->appendLog(QStringLiteral("管理工具更新器已启动：") + release.version);
    // Reached only when downloadAndLaunch finished without throwing, so the new version's
    // installer is already running when the application ends.
    model->m_quitApplication();
}
