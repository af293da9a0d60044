#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>

#include "service/NetworkError.h"

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The one long-lived network session of the process (main thread only): every request to
// the service and every download goes through its QNetworkAccessManager. A reply that
// stays idle for the idle time-out (60 s) is aborted and marked as timed out, so that a
// time-out can be told from a cancel.
//
// Redirects (301, 302, 303, 307, 308) are followed at the head of the redirect, whose body
// is never read: under the request's redirect policy (no https to http, or the same
// origin only) and its most redirects allowed (50 unless set), and with a plain GET after
// 301 to 303. A redirect that breaks the policy fails with InsecureRedirectError, one past
// the limit with TooManyRedirectsError. Any other 3xx, or one whose Location is missing,
// does not parse or names no http or https address, is the answer.
class NetworkSession final : public QObject
{
    Q_OBJECT

public:
    static NetworkSession &shared();

    // Starts a request; the caller owns the reply and releases it with deleteLater(). The
    // reply's head, body and end are those of the answer at the end of any redirects. Of
    // QNetworkReply's contract it keeps: the signals metaDataChanged, readyRead,
    // downloadProgress, uploadProgress, redirected, errorOccurred and finished; the head's
    // raw headers and attributes, error() and url(); reading as the body comes, with
    // setReadBufferSize(); and abort() and close(), each of which drops unread data and ends
    // an unfinished reply at once with OperationCanceledError. Not kept: what belongs to
    // a hop's connection (socketStartedConnecting, requestSent, encrypted, sslErrors,
    // preSharedKeyAuthenticationRequired, redirectAllowed, ignoreSslErrors()).
    QNetworkReply *start(QNetworkRequest request, const QByteArray &method,
                         const QByteArray &body = {});

    static bool hasTimedOut(const QNetworkReply *reply);
    // The HTTP status of a reply, decided by the status attribute (error() is also set for
    // 4xx and 5xx answers); absent when no HTTP answer came.
    static std::optional<int> httpStatus(const QNetworkReply *reply);
    // Whether an answer is accepted: a status from 200 to 299, or an answer that is not HTTP.
    static bool isAccepted(std::optional<int> status);
    // The transport failure of a finished reply (no answer, or one cut off), else nothing.
    static std::optional<NetworkError> transportFailure(const QNetworkReply *reply);

    // Tests shorten the time-out and trust their own certificate; nothing else calls these.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    void setSslConfiguration(const QSslConfiguration &configuration);

private:
    class Exchange;

    NetworkSession();

    // One request as it goes out, redirects left to the caller.
    QNetworkReply *send(QNetworkRequest request, const QByteArray &method, const QByteArray &body);
    void watch(QNetworkReply *reply);

    QNetworkAccessManager *m_manager;
    std::chrono::milliseconds m_idleTimeout{60000};
    QSslConfiguration m_sslConfiguration;
};
