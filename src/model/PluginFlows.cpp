// The data analysis add-in: its install state and release checks, the package from the
// service, the install or update, and the repair from the package cache. The asynchronous
// flows hold the model weakly and look at it after every wait.

#include "model/AuthToolModel.h"

#include "addins/PluginInstaller.h"
#include "addins/PluginPackages.h"
#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/FileLayout.h"
#include "core/VersionRule.h"
#include "core/WorkerThread.h"
#include "model/BusyFlag.h"
#include "service/NetworkError.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// Appended to the install flows' failure messages that need the service, so the user picks the
// cache repair explicitly instead of getting it silently.
const QString cacheRepairHint =
    QStringLiteral("如需应急使用旧缓存，请在「更多」中选择「用本机缓存修复」。");

// Throws when managerSatisfies rejects the package's minimum manager version; the message names
// the package version and the required version, or nothing in its place if the package names none.
void ensureSupported(const CachedPluginPackage &package)
{
    if (managerSatisfies(package.minManagerVersion))
        return;
    throw AuthToolError::message(QStringLiteral("插件 ") + package.version +
                                 QStringLiteral(" 要求管理工具不低于 ") +
                                 package.minManagerVersion.value_or(QString()) +
                                 QStringLiteral("，请联网后升级管理工具再安装。"));
}

// The package handling's log lines, while the model is there.
LogSink logTo(QPointer<AuthToolModel> model)
{
    // Holds the model by QPointer, so lines emitted after the model is destroyed are dropped
    // instead of reaching a dangling object.
    return [model](const QString &line) {
        if (model)
            model->appendLog(line);
    };
}

// A failed flow's banner and log line: the flow's prefix and the reason.
void reportFailure(QPointer<AuthToolModel> model, const QString &prefix,
                   const std::exception_ptr &failure)
{
    // Once the model is gone nothing is reported; otherwise the same text goes first to the log,
    // then to an error banner.
    if (!model)
        return;
    const QString text = prefix + localizedDescription(failure);
    model->appendLog(text);
    model->showOperation(text, OperationTone::error);
}

// Background check: offline it returns with no banner or log, and on failure it keeps the current
// latest version and state and writes only a log line.
QCoro::Task<> checkLatestRelease(QPointer<AuthToolModel> model)
{
    if (!model || !model->isOnline())
        co_return;
    // The client is held by value in the coroutine frame, so the request does not use the model
    // while it waits.
    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const PluginRelease release = co_await api.latestRelease(pluginReleasePlatform);
        // The model may have been destroyed during the wait; every access after a co_await in this
        // file is guarded this way.
        if (!model)
            co_return;
        model->set(model->latestPluginVersion, release.version);
        // Only the latest version changes here; the installed version is not re-read.
        model->recomputeInstallState();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (model)
        model->appendLog(QStringLiteral("查询最新插件版本失败（保留状态）：") +
                         localizedDescription(failure));
}

// User-triggered check: unlike checkLatestRelease it gates on being online with a banner, re-reads
// the installed version, reports each state, and sends failures to both banner and log.
QCoro::Task<> userCheck(QPointer<AuthToolModel> model)
{
    if (!model || !model->requireOnline(QStringLiteral("检查更新")))
        co_return;
    model->showOperation(QStringLiteral("正在检查 WPS 数据分析版本..."), OperationTone::info);
    model->appendLog(QStringLiteral("用户触发检查更新"));
    const ClientAuthAPI api = model->apiClient();
    std::exception_ptr failure;
    try {
        const PluginRelease release = co_await api.latestRelease(pluginReleasePlatform);
        if (!model)
            co_return;
        const QString &latest = release.version;
        model->set(model->latestPluginVersion, latest);
        // Re-reads the installed version so the state reflects WPS's folder now, not an earlier
        // read; while WPS runs it is published as absent.
        model->refreshInstalledPluginVersion();
        model->recomputeInstallState();
        switch (model->pluginInstallState()) {
        case PluginInstallState::unknown:
            model->showOperation(QStringLiteral("检查更新完成（状态未知）。"), OperationTone::info);
            break;
        case PluginInstallState::notInstalled:
            model->showOperation(QStringLiteral("尚未安装 WPS 数据分析，可点击「安装」从 ") +
                                     latest + QStringLiteral(" 开始。"),
                                 OperationTone::info);
            break;
        case PluginInstallState::updateAvailable:
            model->showOperation(QStringLiteral("发现新版本 ") + latest +
                                     QStringLiteral("，可点击「更新到 ") + latest +
                                     QStringLiteral("」安装。"),
                                 OperationTone::info);
            break;
        case PluginInstallState::upToDate:
            model->showOperation(QStringLiteral("WPS 数据分析已是最新版 ") + latest +
                                     QStringLiteral("。"),
                                 OperationTone::success);
            break;
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    reportFailure(model, QStringLiteral("检查更新失败："), failure);
}

// ---- The package from the service ---------------------------------------------------------

QCoro::Task<PreparedPluginInstall> acquire(ClientAuthAPI api, LogSink log)
{
    // Works only with its own client copy and the log sink, never the model itself, so it does not
    // depend on the model surviving any of its waits.
    const PluginRelease release = co_await api.latestRelease(pluginReleasePlatform);
    // A release this tool may not install must not replace the cached package the user
    // can still repair from, so it is refused before anything is downloaded.
    ensureSupported({QString(), release.version, release.minManagerVersion});
    // A release without a download address is refused after the support check, before any file
    // work.
    if (!release.downloadURL)
        throw AuthToolError::message(QStringLiteral("授权服务未返回插件下载地址，请稍后重试。"));
    log(QStringLiteral("开始下载插件包：") + release.version);
    const FileLayout layout = FileLayout::current();
    const QString archive =
        co_await PluginPackages::downloadPluginArchive(layout, *release.downloadURL, release);
    const CachedPluginPackage package =
        co_await PluginPackages::extractPluginPackage(layout, archive, release, log);
    // Pruning runs only after extraction succeeded, so a failed download or extraction leaves the
    // existing cache in place for repairPluginFromCache.
    co_await PluginPackages::prunePluginPackageCache(layout, package.directory, log);
    co_await PluginPackages::pruneDownloadedPluginArchives(layout, archive, log);
    log(QStringLiteral("插件包已缓存：") + package.version);
    co_return PreparedPluginInstall{package};
}

// Fetches the package from the service for an install or update and never falls back to the cache:
// offline it throws at once, a network failure is logged and turned into a cannot-connect message
// with the repair hint, and any other failure is rethrown unchanged.
QCoro::Task<PreparedPluginInstall> resolve(QPointer<AuthToolModel> model)
{
    // The model is used here without a check, so it must be alive on entry.
    if (!model->isOnline())
        throw AuthToolError::message(QStringLiteral("当前离线，安装或更新需要连接 Halvra 服务。") +
                                     cacheRepairHint);
    // Made before the wait, so logging afterwards goes through the sink's QPointer guard rather
    // than the model pointer.
    const LogSink log = logTo(model);
    std::exception_ptr failure;
    try {
        co_return co_await model->downloadPluginPackage();
    } catch (...) {
        failure = std::current_exception();
    }
    // For example, an unsupported-version error from ensureSupported is rethrown as is, while a
    // connection failure becomes the generic message below.
    if (!isNetworkError(failure))
        std::rethrow_exception(failure);
    log(QStringLiteral("远端插件包获取失败，未自动使用本机缓存：") + localizedDescription(failure));
    throw AuthToolError::message(QStringLiteral("无法连接 Halvra 服务，请检查网络后重试。") +
                                 cacheRepairHint);
}

// ---- Install, update and repair -----------------------------------------------------------

// What the install and the cache repair share: the package into WPS's folder, then the
// installed version, the newest release and the state. False when the model went meanwhile.
QCoro::Task<bool> installPackage(QPointer<AuthToolModel> model, CachedPluginPackage package)
{
    // Called with a live model. Throws before the installer runs when the package needs a newer
    // manager; for a cache repair this is the only version check.
    model->ensureManagerSupports(package);
    // The copy runs on a worker thread and the model may be destroyed meanwhile, hence the check
    // that follows.
    co_await model->runInstaller(package.directory);
    if (!model)
        co_return false;
    // The installed version is taken from the package instead of being re-read from WPS's folder.
    model->updateInstalledPluginVersion(package.version);
    // checkLatestRelease sends its own failures to the log only, so a failed release lookup does
    // not fail the install.
    co_await model->checkLatestPluginRelease();
    if (!model)
        co_return false;
    // Needed even after the check, because checkLatestRelease returns without recomputing when
    // offline or on failure, which would leave the state based on the old installed version.
    model->recomputeInstallState();
    co_return true;
}

QCoro::Task<> install(QPointer<AuthToolModel> model)
{
    if (!model || model->isInstalling())
        co_return;
    // Chosen from the state before the flow starts: updateAvailable names it an update, any other
    // state an install; the word appears in the WPS gate's banner.
    const QString action = model->pluginInstallState() == PluginInstallState::updateAvailable
                               ? QStringLiteral("更新")
                               : QStringLiteral("安装");
    if (!model->requireWpsClosed(action))
        co_return;
    // Raised only after the gates pass, so a blocked click leaves it untouched; destroyed with the
    // coroutine frame, it clears after the final banner.
    const BusyFlag busy(model, &AuthToolModel::isInstalling);
    // Snapshot for the completion message; an absent or blank value there yields the fresh-install
    // wording.
    const std::optional<QString> before = model->installedPluginVersionPublished();
    model->showOperation(QStringLiteral("正在获取 WPS 数据分析包..."), OperationTone::info);
    model->appendLog(QStringLiteral("开始安装或更新 WPS 插件"));

    std::exception_ptr failure;
    try {
        const PreparedPluginInstall prepared = co_await model->resolvePluginPackageForInstall();
        if (!model)
            co_return;
        const CachedPluginPackage &package = prepared.package;
        // False means the model went away during the install; nothing more is reported.
        if (!co_await installPackage(model, package))
            co_return;
        model->appendLog(QStringLiteral("WPS 插件安装完成（") + package.version +
                         QStringLiteral("）"));
        // For example, 1.2.0 before and package 1.3.0 give the from/to update message; equal
        // versions give the already-latest message.
        model->showOperation(AuthToolModel::installCompletionMessage(before, package.version),
                             OperationTone::success);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    reportFailure(model, QStringLiteral("安装失败："), failure);
}

// Needs no service: it installs the newest cached package and ends with a warning banner, which
// showOperation does not clear on a timer, asking the user to check for updates once online.
QCoro::Task<> repair(QPointer<AuthToolModel> model)
{
    if (!model || model->isInstalling())
        co_return;
    if (!model->requireWpsClosed(QStringLiteral("用本机缓存修复")))
        co_return;
    const BusyFlag busy(model, &AuthToolModel::isInstalling);
    model->showOperation(QStringLiteral("正在用本机缓存修复插件..."), OperationTone::info);
    model->appendLog(QStringLiteral("开始用本机缓存修复 WPS 插件"));

    std::exception_ptr failure;
    try {
        // The newest cached package is chosen; with none cached the flow fails with a hint to
        // install online.
        const auto package = PluginPackages::latestCachedPluginPackage(FileLayout::current());
        if (!package)
            throw AuthToolError::message(
                QStringLiteral("本机没有可用插件包缓存。请联网后点击安装或更新。"));
        if (!co_await installPackage(model, *package))
            co_return;
        model->showOperation(QStringLiteral("已用本机缓存 ") + package->version +
                                 QStringLiteral(" 修复，联网后请检查更新。"),
                             OperationTone::warning);
        model->appendLog(QStringLiteral("本机缓存修复完成（") + package->version +
                         QStringLiteral("）"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    reportFailure(model, QStringLiteral("缓存修复失败："), failure);
}

// The version comes from the package's version.json, else from its folder's name.
QCoro::Task<> installOnWorker(QPointer<AuthToolModel> model, QString packageDir)
{
    // For example, a folder named packagePrefix followed by 1.4.2 gives 1.4.2 when version.json
    // yields nothing.
    const QString version =
        PluginPackages::readPackageVersion(packageDir)
            .value_or(QFileInfo(packageDir).fileName().mid(PluginPackages::packagePrefix.size()));
    // Refused before a worker starts when it could not name a folder.
    PluginInstaller::ensurePlainVersion(version);
    // Copying a large package takes seconds: the window keeps running meanwhile.
    auto work = [packageDir, version] {
        // Captures copies of the two strings and not the model, so the worker never touches the
        // model.
        return PluginInstaller::install(packageDir, version);
    };
    const WpsAddinFiles::Replacements replaced = co_await onWorkerThread(std::move(work));
    // Entries are logged on the calling side after the worker finishes; each line is dropped if
    // the model went away.
    for (const WpsAddinFiles::Replacement &replacement : replaced) {
        if (model)
            model->appendLog(replacement.logLine());
    }
}

} // namespace

void AuthToolModel::refreshInstalledPluginVersion()
{
    refreshInstalledPluginVersion(isWpsRunning());
}

// While WPS runs the installed version is published as absent instead of read, and the state is
// recomputed each time either way.
void AuthToolModel::refreshInstalledPluginVersion(bool wpsRunning)
{
    set(installedPluginVersionPublished,
        wpsRunning ? std::nullopt
                   : PluginInstaller::installedVersion(FileLayout::current()));
    recomputeInstallState();
}

// Derived state: it must be recomputed whenever the installed or the latest version changes,
// because the setters in this file do not do it themselves.
void AuthToolModel::recomputeInstallState()
{
    set(pluginInstallState,
        installStateFor(installedPluginVersionPublished(), latestPluginVersion()));
}

QCoro::Task<> AuthToolModel::checkLatestPluginRelease()
{
    return checkLatestRelease(QPointer<AuthToolModel>(this));
}

QCoro::Task<> AuthToolModel::checkForUpdates()
{
    return userCheck(QPointer<AuthToolModel>(this));
}

QCoro::Task<PreparedPluginInstall> AuthToolModel::resolvePluginPackageForInstall()
{
    return resolve(QPointer<AuthToolModel>(this));
}

QCoro::Task<PreparedPluginInstall> AuthToolModel::downloadPluginPackage()
{
    // Skips the online gate and the network-error handling of resolvePluginPackageForInstall;
    // every error reaches the caller unchanged.
    return acquire(m_apiClient, logTo(QPointer<AuthToolModel>(this)));
}

QCoro::Task<> AuthToolModel::installOrRepairPlugin()
{
    return install(QPointer<AuthToolModel>(this));
}

QCoro::Task<> AuthToolModel::repairPluginFromCache()
{
    return repair(QPointer<AuthToolModel>(this));
}

void AuthToolModel::ensureManagerSupports(const CachedPluginPackage &package) const
{
    ensureSupported(package);
}

QCoro::Task<> AuthToolModel::runInstaller(const QString &pluginPackageDir)
{
    // Passes a QPointer, so log lines after the copy are skipped if the model has gone.
    return installOnWorker(QPointer<AuthToolModel>(this), pluginPackageDir);
}

QString AuthToolModel::installCompletionMessage(const std::optional<QString> &installedBefore,
                                                const QString &installedAfter)
{
    const QString before = installedBefore.value_or(QString()).trimmed();
    const QString after = installedAfter.trimmed();
    // No earlier version, or one of only whitespace, counts as a fresh install.
    if (before.isEmpty())
        return QStringLiteral("插件 ") + after +
               QStringLiteral(" 已安装。请完全退出并重新打开 WPS 表格。");
    // Both sides are trimmed and compared case-insensitively, so " 1.2.0" before and "1.2.0" after
    // count as the same version.
    if (after.compare(before, Qt::CaseInsensitive) == 0)
        return QStringLiteral("插件已确认为最新版 ") + after + QStringLiteral("。");
    return QStringLiteral("插件已从 ") + before + QStringLiteral(" 更新到 ") + after +
           QStringLiteral("。请完全退出并重新打开 WPS 表格。");
}

// Does not recompute the install state; callers do that after it.
void AuthToolModel::updateInstalledPluginVersion(const QString &version)
{
    set(installedPluginVersionPublished, version);
}

// Like the setter above, it leaves the install state for the caller to recompute.
void AuthToolModel::clearInstalledPluginVersion()
{
    set(installedPluginVersionPublished, std::nullopt);
}
