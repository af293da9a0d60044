#pragma once

#include "addins/PluginRelease.h"
#include "service/APIEnvelope.h"
#include "service/ReadyAuthResult.h"
#include "service/StartAuthResult.h"
#include "update/ManagerRelease.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// The longest answer the service's JSON API may give: its answers are a few KB. A longer
// one is refused with "服务返回的数据过大。" while it streams.
inline constexpr qint64 maxServiceAnswerBytes = 1024 * 1024;

// A request to the service, ready to send.
struct ServiceRequest final
{
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
};

// The one client of the service's HTTPS JSON API; it holds nothing but its base URL and the
// login poll's timing. Every operation works on its own copy of the client, so a call may
// outlive the object it was made on. Main thread only (the network session lives there).
class ClientAuthAPI final
{
public:
    // Asked at the start of every poll cycle; false ends the poll.
    using ContinueCondition = std::function<QCoro::Task<bool>()>;

    // How the login poll counts time: the pause between two status queries, and a
    // monotonic clock, so that a change of the system time neither ends nor stretches a
    // login. Tests put in a short pause and a clock they drive.
    struct PollTiming final
    {
        std::chrono::milliseconds interval = std::chrono::seconds(3);
        std::function<std::chrono::steady_clock::time_point()> now =
            &std::chrono::steady_clock::now;
    };

    // The configured base URL (officialClientAuthBaseURL()).
    ClientAuthAPI();
    explicit ClientAuthAPI(const QUrl &baseURL);

    const QUrl &baseURL() const { return m_baseURL; }
    const PollTiming &pollTiming() const { return m_pollTiming; }
    void setPollTiming(PollTiming timing) { m_pollTiming = std::move(timing); }

    // An absolute URL is returned unchanged; any other path is placed under the base URL.
    QUrl webURL(const QString &path) const;

    // Requests: the base URL followed directly by path (which begins with "/").
    ServiceRequest makeRequest(const QString &path, const QByteArray &method,
                               const std::optional<QJsonObject> &body,
                               const std::optional<QString> &bearerToken) const;
    QCoro::Task<APIEnvelope> post(QString path, QJsonObject body,
                                  std::optional<QString> bearerToken = {}) const;
    QCoro::Task<APIEnvelope> get(QString path, std::optional<QString> bearerToken = {}) const;
    static QCoro::Task<APIEnvelope> send(ServiceRequest request);

    // Endpoints.
    QCoro::Task<StartAuthResult> startManagerSession() const;
    QCoro::Task<ReadyAuthResult> poll(const QString &authId, qint64 expiresIn,
                                      ContinueCondition shouldContinue = {}) const;
    QCoro::Task<ReadyAuthResult> managerSession(const QString &token) const;
    QCoro::Task<> logoutManagerSession(const QString &token) const;
    QCoro::Task<PluginRelease> latestRelease(const QString &platform) const;
    QCoro::Task<PluginRelease> latestOfflineAnalysisRelease(const QString &platform) const;
    QCoro::Task<ManagerRelease> latestManagerRelease(const QString &platform) const;

private:
    QUrl m_baseURL;
    PollTiming m_pollTiming;
};

// The user's text for a refused HTTP status.
QString httpErrorMessage(int status);
// "授权失败：" followed by the service's reason code.
QString reasonMessage(const QString &reason);
// Percent-encodes every byte outside the unreserved characters (letters, digits, "-", ".",
// "_", "~"), so a value can never add or change query parameters.
QString urlEncode(const QString &text);
