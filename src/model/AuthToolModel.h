#pragma once

#include "addins/PluginInstallState.h"
#include "core/OperationTone.h"
#include "platform/RunningApplications.h"
#include "service/ClientAuthAPI.h"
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

namespace platform {
class PathMonitor;
} // namespace platform

// The one central model: all state the window shows, the service client and the network
// monitor. Confined to the main thread. Every assignment to a published field emits
// willChange() first, also when the value does not change; views re-read what they show
// afterwards (with a queued refresh). Plain fields never notify.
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

    // Published fields. The setters are for the model's own flows.
    const QString &accountText() const { return m_accountText; }
    void setAccountText(QString value) { publish(m_accountText, std::move(value)); }
    bool hasManagerSession() const { return m_hasManagerSession; }
    void setHasManagerSession(bool value) { publish(m_hasManagerSession, value); }
    const QString &managerSessionExpiresText() const { return m_managerSessionExpiresText; }
    void setManagerSessionExpiresText(QString value)
    {
        publish(m_managerSessionExpiresText, std::move(value));
    }
    bool isAuthorizing() const { return m_isAuthorizing; }
    void setAuthorizing(bool value) { publish(m_isAuthorizing, value); }
    bool isClearingCredentials() const { return m_isClearingCredentials; }
    void setClearingCredentials(bool value) { publish(m_isClearingCredentials, value); }
    bool isInstalling() const { return m_isInstalling; }
    void setInstalling(bool value) { publish(m_isInstalling, value); }
    bool isOnline() const { return m_isOnline; }
    void setOnline(bool value) { publish(m_isOnline, value); }
    bool isRefreshing() const { return m_isRefreshing; }
    void setRefreshing(bool value) { publish(m_isRefreshing, value); }
    bool isUninstalling() const { return m_isUninstalling; }
    void setUninstalling(bool value) { publish(m_isUninstalling, value); }
    const std::optional<QString> &groupingPluginVersionPublished() const
    {
        return m_groupingPluginVersionPublished;
    }
    void setGroupingPluginVersionPublished(std::optional<QString> value)
    {
        publish(m_groupingPluginVersionPublished, std::move(value));
    }
    bool isGroupingPluginBusy() const { return m_isGroupingPluginBusy; }
    void setGroupingPluginBusy(bool value) { publish(m_isGroupingPluginBusy, value); }
    const QString &operationMessage() const { return m_operationMessage; }
    void setOperationMessage(QString value) { publish(m_operationMessage, std::move(value)); }
    OperationTone operationTone() const { return m_operationTone; }
    void setOperationTone(OperationTone value) { publish(m_operationTone, value); }
    const std::optional<QString> &installedPluginVersionPublished() const
    {
        return m_installedPluginVersionPublished;
    }
    void setInstalledPluginVersionPublished(std::optional<QString> value)
    {
        publish(m_installedPluginVersionPublished, std::move(value));
    }
    const std::optional<QString> &latestPluginVersion() const { return m_latestPluginVersion; }
    void setLatestPluginVersion(std::optional<QString> value)
    {
        publish(m_latestPluginVersion, std::move(value));
    }
    PluginInstallState pluginInstallState() const { return m_pluginInstallState; }
    void setPluginInstallState(PluginInstallState value) { publish(m_pluginInstallState, value); }
    const std::optional<ManagerRelease> &latestManagerRelease() const
    {
        return m_latestManagerRelease;
    }
    void setLatestManagerRelease(std::optional<ManagerRelease> value)
    {
        publish(m_latestManagerRelease, std::move(value));
    }
    bool isManagerUpdating() const { return m_isManagerUpdating; }
    void setManagerUpdating(bool value) { publish(m_isManagerUpdating, value); }
    const std::optional<QString> &offlineAnalysisInstalledVersion() const
    {
        return m_offlineAnalysisInstalledVersion;
    }
    void setOfflineAnalysisInstalledVersion(std::optional<QString> value)
    {
        publish(m_offlineAnalysisInstalledVersion, std::move(value));
    }
    const std::optional<QString> &offlineAnalysisLatestVersion() const
    {
        return m_offlineAnalysisLatestVersion;
    }
    void setOfflineAnalysisLatestVersion(std::optional<QString> value)
    {
        publish(m_offlineAnalysisLatestVersion, std::move(value));
    }
    PluginInstallState offlineAnalysisInstallState() const { return m_offlineAnalysisInstallState; }
    void setOfflineAnalysisInstallState(PluginInstallState value)
    {
        publish(m_offlineAnalysisInstallState, value);
    }
    bool isOfflineAnalysisBusy() const { return m_isOfflineAnalysisBusy; }
    void setOfflineAnalysisBusy(bool value) { publish(m_isOfflineAnalysisBusy, value); }
    const std::optional<WebAuthSession> &webAuthSession() const { return m_webAuthSession; }
    void setWebAuthSession(std::optional<WebAuthSession> value)
    {
        publish(m_webAuthSession, std::move(value));
    }
    // Plain fields.
    quint64 operationToken() const { return m_operationToken; }
    ClientAuthAPI &apiClient() { return m_apiClient; }
    const ClientAuthAPI &apiClient() const { return m_apiClient; }
    const std::optional<QUuid> &activeWebAuthSessionID() const { return m_activeWebAuthSessionID; }
    void setActiveWebAuthSessionID(std::optional<QUuid> id) { m_activeWebAuthSessionID = id; }
    const std::optional<QString> &activeWebAuthFailureMessage() const
    {
        return m_activeWebAuthFailureMessage;
    }
    void setActiveWebAuthFailureMessage(std::optional<QString> message)
    {
        m_activeWebAuthFailureMessage = std::move(message);
    }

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
    // sign-out (src/service/SessionFlows.cpp). None of them fails towards the caller.
    void loadManagerSession();
    QCoro::Task<bool> refreshManagerSession(bool showFeedback = true);
    QCoro::Task<> clearLocalCredentials();
    // The start-up task's session step: one quiet check of the stored session.
    QCoro::Task<> performStartupRefresh();

    QString networkLabel() const;
    QUrl webURL(const QString &path) const;
    void openOnlinePath(const QString &path) const;

Q_SIGNALS:
    // Before every assignment to a published field.
    void willChange();

private:
    QCoro::Task<> validateManagerSessionOnStartup();
    bool confirmClearCredentials();

    template <typename Field, typename Value> void publish(Field &field, Value &&value)
    {
        Q_EMIT willChange();
        field = std::forward<Value>(value);
    }

    QString m_accountText = QStringLiteral("未登录");
    bool m_hasManagerSession = false;
    QString m_managerSessionExpiresText = QStringLiteral("-");
    bool m_isAuthorizing = false;
    bool m_isClearingCredentials = false;
    bool m_isInstalling = false;
    bool m_isOnline = true;
    bool m_isRefreshing = false;
    bool m_isUninstalling = false;
    std::optional<QString> m_groupingPluginVersionPublished;
    bool m_isGroupingPluginBusy = false;
    QString m_operationMessage;
    OperationTone m_operationTone = OperationTone::info;
    std::optional<QString> m_installedPluginVersionPublished;
    std::optional<QString> m_latestPluginVersion;
    PluginInstallState m_pluginInstallState = PluginInstallState::unknown;
    std::optional<ManagerRelease> m_latestManagerRelease;
    bool m_isManagerUpdating = false;
    std::optional<QString> m_offlineAnalysisInstalledVersion;
    std::optional<QString> m_offlineAnalysisLatestVersion;
    PluginInstallState m_offlineAnalysisInstallState = PluginInstallState::unknown;
    bool m_isOfflineAnalysisBusy = false;
    std::optional<WebAuthSession> m_webAuthSession;
    quint64 m_operationToken = 0;
    std::chrono::milliseconds m_bannerClearDelay = std::chrono::seconds(4);
    ClientAuthAPI m_apiClient;
    std::optional<QUuid> m_activeWebAuthSessionID;
    std::optional<QString> m_activeWebAuthFailureMessage;
    RunningApplicationsSource m_runningApplications;
    std::unique_ptr<platform::PathMonitor> m_networkMonitor;
};
