#pragma once

#include "addins/PluginInstallState.h"
#include "core/OperationTone.h"
#include "model/Published.h"
#include "platform/RunningApplications.h"
#include "service/ClientAuthAPI.h"
#include "service/ManagerSessionRecord.h"
#include "service/WebAuthSession.h"
#include "update/ManagerRelease.h"

#include <QObject>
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

    QString networkLabel() const;
    QUrl webURL(const QString &path) const;
    void openOnlinePath(const QString &path) const;

    // Sign-in (SignInFlow.cpp): the login sheet, the poll of the service and the stored
    // session. The start never fails towards the caller; the cancel is the sheet's way back.
    QCoro::Task<> startLoginAuthorization(bool forceLogin);
    void cancelLoginAuthorization(const QString &message);
    // How the sign-in reads the session it has just stored. Tests put in a reader that
    // finds the file gone; the tool reads the file.
    using StoredSessionReader = std::function<std::optional<ManagerSessionRecord>()>;
    void setStoredSessionReader(StoredSessionReader reader)
    {
        m_readStoredSession = std::move(reader);
    }

Q_SIGNALS:
    // Before every assignment to a published field.
    void willChange();

private:
    QCoro::Task<> validateManagerSessionOnStartup();
    bool confirmClearCredentials();
    StoredSessionReader m_readStoredSession;

    quint64 m_operationToken = 0;
    std::chrono::milliseconds m_bannerClearDelay = std::chrono::seconds(4);
    ClientAuthAPI m_apiClient;
    RunningApplicationsSource m_runningApplications;
    std::unique_ptr<platform::PathMonitor> m_networkMonitor;
};
