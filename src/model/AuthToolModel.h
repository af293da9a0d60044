#pragma once

#include "addins/CachedPluginPackage.h"
#include "addins/PluginInstallState.h"
#include "addins/PreparedPluginInstall.h"
#include "core/OperationTone.h"
#include "model/Published.h"
#include "offline/OfflineAnalysisBrowserLauncher.h"
#include "platform/RunningApplications.h"
#include "service/ClientAuthAPI.h"
#include "service/WebAuthSession.h"
#include "update/ManagerRelease.h"
#include "update/ManagerUpdater.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace platform {
class PathMonitor;
} // namespace platform

// The one central model: all state the window shows, the service client and the network
// monitor. Confined to the main thread. Every assignment to a published field emits
// willChange() first, also when the value does not change; views re-read what they show
// afterwards (with a queued refresh). Plain fields never notify. Its flows are member
// functions defined in one file per concern beside this header.
class AuthToolModel final : public QObject
{
    Q_OBJECT

public:
    using RunningApplicationsSource = std::function<QList<platform::RunningApplication>()>;

    // The configured service and the system's network monitor.
    explicit AuthToolModel(QObject *parent = nullptr);
    // For tests: another service base URL and a network monitor they drive.
    AuthToolModel(const QUrl &serviceBaseURL, std::unique_ptr<platform::PathMonitor> networkMonitor,
                  QObject *parent = nullptr);
    ~AuthToolModel() override;

    // Published fields: read as `model.accountText()`, written only as
    // `model.set(model.accountText, text)` (see Published.h).
    Published<QString> accountText{QStringLiteral("未登录")};
    Published<bool> hasManagerSession{false};
    Published<QString> managerSessionExpiresText{QStringLiteral("-")};
    Published<bool> isAuthorizing{false};
    Published<bool> isClearingCredentials{false};
    Published<bool> isInstalling{false};
    Published<bool> isOnline{true};
    Published<bool> isRefreshing{false};
    Published<bool> isUninstalling{false};
    Published<std::optional<QString>> groupingPluginVersionPublished;
    Published<bool> isGroupingPluginBusy{false};
    Published<QString> operationMessage;
    Published<OperationTone> operationTone{OperationTone::info};
    Published<std::optional<QString>> installedPluginVersionPublished;
    Published<std::optional<QString>> latestPluginVersion;
    Published<PluginInstallState> pluginInstallState{PluginInstallState::unknown};
    Published<std::optional<ManagerRelease>> latestManagerRelease;
    Published<bool> isManagerUpdating{false};
    Published<std::optional<QString>> offlineAnalysisInstalledVersion;
    Published<std::optional<QString>> offlineAnalysisLatestVersion;
    Published<PluginInstallState> offlineAnalysisInstallState{PluginInstallState::unknown};
    Published<bool> isOfflineAnalysisBusy{false};
    Published<std::optional<WebAuthSession>> webAuthSession;

    // The one way to write a published field: observers hear of it first.
    template <typename T> void set(Published<T> &field, std::type_identity_t<T> value)
    {
        Q_EMIT willChange();
        field.m_value = std::move(value);
    }

    // Plain fields: no notification. The sign-in in progress: its login sheet and the reason
    // a cancellation left for it.
    std::optional<QUuid> activeWebAuthSessionID;
    std::optional<QString> activeWebAuthFailureMessage;
    ClientAuthAPI &apiClient() { return m_apiClient; }
    const ClientAuthAPI &apiClient() const { return m_apiClient; }

    // Start-up: local state at once, then the service's view in one background task.
    void bootstrap();

    // Feedback: a banner with its tone, and a line in the log file. Success and info
    // banners clear themselves after bannerClearDelay() unless a newer banner came.
    void showOperation(const QString &message, OperationTone tone);
    void appendLog(const QString &message);
    std::chrono::milliseconds bannerClearDelay() const { return m_bannerClearDelay; }
    // Tests shorten the delay; the tool keeps the default of four seconds.
    void setBannerClearDelay(std::chrono::milliseconds delay) { m_bannerClearDelay = delay; }

    // Gates: true when the flow may go on; a refusal shows an error banner and logs.
    bool requireOnline(const QString &action);
    bool isWpsRunning() const;
    bool requireWpsClosed(const QString &action);
    // Tests answer which applications run; the tool asks the system.
    void setRunningApplicationsSource(RunningApplicationsSource source);

    // Account session: the stored manager session, its checks with the service and the
    // sign-out (SessionFlows.cpp). None of them fails towards the caller.
    void loadManagerSession();
    QCoro::Task<bool> refreshManagerSession(bool showFeedback = true);
    QCoro::Task<> clearLocalCredentials();
    // The start-up task's session step: one quiet check of the stored session.
    QCoro::Task<> performStartupRefresh();

    // The WPS add-ins (PluginFlows.cpp, PluginRemovalFlow.cpp, GroupingPluginFlows.cpp).
    // Installed versions are read from WPS's add-in folder only while WPS is closed.
    void refreshInstalledPluginVersion();
    void refreshGroupingPluginVersion();
    // The same with isWpsRunning()'s answer from the caller: looking at the running
    // applications costs milliseconds, and start-up asks once for both.
    void refreshInstalledPluginVersion(bool wpsRunning);
    void refreshGroupingPluginVersion(bool wpsRunning);
    void recomputeInstallState();
    // The quiet release check (start-up, after an install or repair) and the user's check
    // with its result banner.
    QCoro::Task<> checkLatestPluginRelease();
    QCoro::Task<> checkForUpdates();
    // The data analysis add-in's package from the service: release, minimum tool version,
    // download, SHA-256, unpacking into the cache, pruning. Throws the user's text.
    QCoro::Task<PreparedPluginInstall> resolvePluginPackageForInstall();
    QCoro::Task<PreparedPluginInstall> downloadPluginPackage();
    // The flows behind the add-in card's buttons; none fails towards the caller.
    QCoro::Task<> installOrRepairPlugin();
    QCoro::Task<> repairPluginFromCache();
    QCoro::Task<> uninstallPlugin();
    QCoro::Task<> installOrRepairGroupingPlugin();
    QCoro::Task<> uninstallGroupingPlugin();
    // Throws AuthToolError when the running tool is older than the package's minimum.
    void ensureManagerSupports(const CachedPluginPackage &package) const;
    // Writes the package into WPS's add-in folder on a worker thread; throws what the
    // installer throws.
    QCoro::Task<> runInstaller(const QString &pluginPackageDir);
    static QString installCompletionMessage(const std::optional<QString> &installedBefore,
                                            const QString &installedAfter);
    void updateInstalledPluginVersion(const QString &version);
    void clearInstalledPluginVersion();
    // Tests hand in the grouping add-in's files; the tool takes them from its bundle.
    void setGroupingPluginResourceDir(std::optional<QString> resourceDir)
    {
        m_groupingPluginResourceDir = std::move(resourceDir);
    }

    // Updates of the tool itself (UpdateFlows.cpp). None of them fails towards the caller.
    // The newest release into latestManagerRelease; with showResult the outcome as a banner.
    QCoro::Task<> checkLatestManagerRelease(bool showResult = true);
    // Whether the kept release is newer than the running tool.
    bool hasManagerUpdate() const;
    // Downloads and starts the newer release's installer, then ends the application.
    QCoro::Task<> installLatestManagerUpdate();
    // Whose update it is: the running process; tests give a tool of their own.
    const ManagerUpdater::RunningTool &runningTool() const { return m_runningTool; }
    void setRunningTool(ManagerUpdater::RunningTool tool) { m_runningTool = std::move(tool); }
    // How the application ends once the installer runs; tests replace it.
    void setQuitApplication(std::function<void()> quit) { m_quitApplication = std::move(quit); }

private:
    static QCoro::Task<> installManagerUpdate(QPointer<AuthToolModel> model);

    ManagerUpdater::RunningTool m_runningTool = ManagerUpdater::RunningTool::current();
    std::function<void()> m_quitApplication = &QCoreApplication::quit;
    // A second request while the first one's release check waits is dropped.
    bool m_isCheckingBeforeUpdate = false;

public:
    // The offline analysis application (OfflineAnalysisFlows.cpp). None of them fails towards
    // the caller; only the install raises isOfflineAnalysisBusy, and none passes the gates.
    // The installed version again from disk, then the state.
    void refreshOfflineAnalysisState();
    void recomputeOfflineAnalysisInstallState();
    // The newest release into offlineAnalysisLatestVersion; with showResult the outcome as a
    // banner.
    QCoro::Task<> checkLatestOfflineAnalysisRelease(bool showResult = true);
    // First install, update and repair alike: the newest release from the service.
    QCoro::Task<> installOrRepairOfflineAnalysis();
    // In the default browser, through a fresh loopback server; works offline.
    QCoro::Task<> openOfflineAnalysis();
    // After the user's confirmation; refused while an install runs.
    QCoro::Task<> uninstallOfflineAnalysis();
    // Tests hand in a browser that records the address; set it before the first opening.
    void setOfflineAnalysisBrowserOpener(OfflineAnalysisBrowserLauncher::BrowserOpener opener);

private:
    // Keeps the server of the latest opening running for the model's life.
    std::unique_ptr<OfflineAnalysisBrowserLauncher> m_offlineAnalysisLauncher =
        std::make_unique<OfflineAnalysisBrowserLauncher>();

public:
    QString networkLabel() const;
    QUrl webURL(const QString &path) const;
    void openOnlinePath(const QString &path) const;

Q_SIGNALS:
    // Before every assignment to a published field.
    void willChange();

private:
    QCoro::Task<> validateManagerSessionOnStartup();
    bool confirmClearCredentials();

    quint64 m_operationToken = 0;
    std::chrono::milliseconds m_bannerClearDelay = std::chrono::seconds(4);
    ClientAuthAPI m_apiClient;
    RunningApplicationsSource m_runningApplications;
    std::unique_ptr<platform::PathMonitor> m_networkMonitor;
    std::optional<QString> m_groupingPluginResourceDir;
};
