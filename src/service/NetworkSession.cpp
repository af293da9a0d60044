#include "service/NetworkSession.h"

#include "core/WebAddress.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

const char timedOutProperty[] = "halvraTimedOut";

// 305 is not among them: it names a proxy to go through, not the place of the content.
bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isSameOrigin(const QUrl &from, const QUrl &to)
{
    return from.scheme() == to.scheme() && from.host() == to.host() && from.port() == to.port();
}

} // namespace

// A request and the redirects it is sent on, seen by its caller as one reply. Qt follows a
// redirect only once the redirect's body has ended, which may be never; here each hop ends
// at its head and the next one starts.
class NetworkSession::Exchange final : public QNetworkReply
{
public:
    Exchange(NetworkSession *session, const QNetworkRequest &request, const QByteArray &method,
             const QByteArray &body);

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void send();
    bool takeHead();
    bool redirect();
    void dropHop();
    void finishHop();
    void end(NetworkError error, const QString &text);

    NetworkSession *m_session;
    QNetworkRequest m_request; // the current hop's
    QByteArray m_method;
    QByteArray m_body;
    int m_policy;
    int m_redirectsLeft;
    QNetworkReply *m_hop = nullptr;
    bool m_answered = false; // the current hop's head is the answer's
};

NetworkSession::Exchange::Exchange(NetworkSession *session, const QNetworkRequest &request,
                                   const QByteArray &method, const QByteArray &body)
    : QNetworkReply(session)
    , m_session(session)
    , m_request(request)
    , m_method(method)
    , m_body(body)
    , m_policy(session->m_manager->redirectPolicy())
    , m_redirectsLeft(request.maximumRedirectsAllowed())
{
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    if (policy.isValid())
        m_policy = policy.toInt();
    setRequest(request);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    send();
}

void NetworkSession::Exchange::send()
{
    QNetworkRequest request = m_request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_hop = m_session->send(request, m_method, m_body);
    m_hop->setParent(this);
    m_hop->setReadBufferSize(readBufferSize());
    connect(m_hop, &QNetworkReply::metaDataChanged, this, [this] { takeHead(); });
    connect(m_hop, &QNetworkReply::readyRead, this, [this] {
        if (m_answered)
            Q_EMIT readyRead();
    });
    connect(m_hop, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_answered)
            Q_EMIT downloadProgress(received, total);
    });
    connect(m_hop, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(m_hop, &QNetworkReply::finished, this, &Exchange::finishHop);
}

// Takes the current hop's head as the answer's; false when it was a redirect, followed or
// refused.
bool NetworkSession::Exchange::takeHead()
{
    if (m_answered || !m_hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return true;
    if (redirect())
        return false;
    m_answered = true;
    setUrl(m_hop->url());
    for (const auto &[name, value] : m_hop->rawHeaderPairs())
        setRawHeader(name, value);
    for (int code = 0; code < QNetworkRequest::User; ++code) {
        const auto attribute = QNetworkRequest::Attribute(code);
        const QVariant value = m_hop->attribute(attribute);
        if (value.isValid())
            setAttribute(attribute, value);
    }
    Q_EMIT metaDataChanged();
    return true;
}

// Whether the current hop's head is a redirect, now dropped for the next hop or refused.
bool NetworkSession::Exchange::redirect()
{
    const int status = m_hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!isFollowedRedirect(status) || m_policy == QNetworkRequest::ManualRedirectPolicy)
        return false;
    const QUrl location = QUrl::fromEncoded(m_hop->rawHeader(QByteArrayLiteral("Location")));
    const QUrl from = m_request.url();
    const QUrl to = from.resolved(location);
    if (!location.isValid() || !isWebAddress(to, WebScheme::httpOrHttps))
        return false;

    dropHop();
    if (m_redirectsLeft <= 0) {
        end(TooManyRedirectsError, QStringLiteral("Too many redirects"));
        return true;
    }
    const bool refused =
        m_policy == QNetworkRequest::SameOriginRedirectPolicy
            ? !isSameOrigin(from, to)
            : from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http");
    if (refused) {
        end(InsecureRedirectError, QStringLiteral("Insecure redirect"));
        return true;
    }
    --m_redirectsLeft;
    if (status != 307 && status != 308 && m_method != "HEAD") {
        m_method = QByteArrayLiteral("GET");
        m_body.clear();
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        m_request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    }
    m_request.setUrl(to);
    setUrl(to);
    send();
    Q_EMIT redirected(to);
    return true;
}

void NetworkSession::Exchange::dropHop()
{
    QNetworkReply *hop = std::exchange(m_hop, nullptr);
    hop->disconnect(this);
    // Not from inside the hop's own signal; whatever of its body came is never read.
    QMetaObject::invokeMethod(
        hop,
        [hop] {
            hop->abort();
            hop->deleteLater();
        },
        Qt::QueuedConnection);
}

void NetworkSession::Exchange::finishHop()
{
    // A head that came only with the end is taken now.
    if (!takeHead() || isFinished())
        return;
    end(m_hop->error(), m_hop->errorString());
}

void NetworkSession::Exchange::end(NetworkError error, const QString &text)
{
    if (error != NoError) {
        setError(error, text);
        Q_EMIT errorOccurred(error);
    }
    setFinished(true);
    Q_EMIT finished();
}

void NetworkSession::Exchange::abort()
{
    if (!isFinished())
        close();
}

// As Qt's own reply: unread data is dropped and the reply ends at once as canceled.
void NetworkSession::Exchange::close()
{
    QNetworkReply::close();
    if (isFinished())
        return;
    if (m_hop) {
        m_hop->disconnect(this);
        m_hop->abort();
    }
    end(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 NetworkSession::Exchange::bytesAvailable() const
{
    const qint64 own = QNetworkReply::bytesAvailable();
    if (!m_answered || !m_hop || !m_hop->isOpen())
        return own;
    return own + m_hop->bytesAvailable();
}

void NetworkSession::Exchange::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (m_hop)
        m_hop->setReadBufferSize(size);
}

qint64 NetworkSession::Exchange::readData(char *data, qint64 maxSize)
{
    const qint64 count =
        m_answered && m_hop && m_hop->isOpen() ? m_hop->read(data, maxSize) : qint64(0);
    if (count > 0)
        return count;
    return isFinished() ? -1 : 0;
}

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
    QNetworkReply *reply = new Exchange(this, request, method, body);
    watch(reply);
    return reply;
}

QNetworkReply *NetworkSession::send(QNetworkRequest request, const QByteArray &method,
                                    const QByteArray &body)
{
    // Set on every hop: a redirect may lead from http to https.
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request.setSslConfiguration(m_sslConfiguration);
    if (method == "GET")
        return m_manager->get(request);
    if (method == "POST")
        return m_manager->post(request, body);
    return m_manager->sendCustomRequest(request, method, body);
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
    connect(reply, &QNetworkReply::redirected, timer, restart);
    connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}
