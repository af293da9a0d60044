#include "service/NetworkSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace {

const char timedOutProperty[] = "halvraTimedOut";

} // namespace

NetworkSession &NetworkSession::shared()
{
    // Created on first use and kept for the life of the process; QCoro resumes awaiting
    // coroutines inside the manager's signals, so it must never go away under them.
    static NetworkSession *session = new NetworkSession;
    Q_ASSERT(QThread::currentThread() == session->thread());
    return *session;
}

NetworkSession::NetworkSession()
    : m_manager(new QNetworkAccessManager(this))
    , m_sslConfiguration(QSslConfiguration::defaultConfiguration())
{
    // Our own idle watchdog replaces Qt's transfer time-out (which ends as a plain cancel).
    m_manager->setTransferTimeout(0);
}

void NetworkSession::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
    // Connections kept alive from before must not carry on under the old trust.
    m_manager->clearConnectionCache();
}

QNetworkReply *NetworkSession::start(QNetworkRequest request, const QByteArray &method,
                                     const QByteArray &body)
{
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request.setSslConfiguration(m_sslConfiguration);
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = m_manager->get(request);
    else if (method == "POST")
        reply = m_manager->post(request, body);
    else
        reply = m_manager->sendCustomRequest(request, method, body);
    watch(reply);
    return reply;
}

bool NetworkSession::hasTimedOut(const QNetworkReply *reply)
{
    return reply && reply->property(timedOutProperty).toBool();
}

std::optional<int> NetworkSession::httpStatus(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool NetworkSession::isAccepted(std::optional<int> status)
{
    return !status || (*status >= 200 && *status <= 299);
}

std::optional<NetworkError> NetworkSession::transportFailure(const QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return std::nullopt;
    // Errors below the content range belong to the connection and its proxy; the others
    // come with an HTTP answer and are the service's refusal.
    const bool connectionFailure = error < QNetworkReply::ContentAccessDenied;
    if (!connectionFailure && httpStatus(reply))
        return std::nullopt;
    return NetworkError::fromReply(error, hasTimedOut(reply), reply->errorString());
}

void NetworkSession::watch(QNetworkReply *reply)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(m_idleTimeout);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    const auto restart = [timer] {
        timer->start();
    };
    connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    connect(reply, &QNetworkReply::readyRead, timer, restart);
    connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}
