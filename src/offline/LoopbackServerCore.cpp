#include "offline/LoopbackServerCore.h"

#include "core/AuthToolError.h"
#include "offline/LoopbackConnection.h"
#include "offline/LoopbackHttp.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <climits>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes each accepted descriptor straight from the listener, without a QTcpSocket.
class DescriptorListener final : public QTcpServer
{
public:
    DescriptorListener(std::function<void(qintptr)> onAccepted, QObject *parent)
        : QTcpServer(parent)
        , m_onAccepted(std::move(onAccepted))
    {}

protected:
    void incomingConnection(qintptr descriptor) override { m_onAccepted(descriptor); }

private:
    std::function<void(qintptr)> m_onAccepted;
};

void settle(QPromise<QUrl> &promise, const AuthToolError &error)
{
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
}

void prepareSocket(int descriptor)
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // The response goes out in one write; without this the tail of a large answer can wait
    // for the peer's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

// The file's real location, when it lies inside the served folder's: a link in the folder
// must not lead to files elsewhere. Nothing when either cannot be resolved.
std::optional<QByteArray> realPathInside(const QString &rootPath, const QString &filePath)
{
    char root[PATH_MAX];
    char file[PATH_MAX];
    if (!::realpath(QFile::encodeName(rootPath).constData(), root) ||
        !::realpath(QFile::encodeName(filePath).constData(), file))
        return std::nullopt;
    QByteArray prefix(root);
    if (!prefix.endsWith('/'))
        prefix.append('/');
    QByteArray resolved(file);
    if (!resolved.startsWith(prefix))
        return std::nullopt;
    return resolved;
}

} // namespace

LoopbackServerCore::LoopbackServerCore(QString rootPath, SecretBuffer authorization,
                                       SecretBuffer launchToken)
    : m_rootPath(std::move(rootPath))
    , m_authorization(std::move(authorization))
    , m_launchToken(std::move(launchToken))
    , m_listener(new DescriptorListener([this](qintptr descriptor) { accept(descriptor); }, this))
    , m_deadlineTimer(new QTimer(this))
{
    // Room in the accept queue beyond the open connections, so that a flood of idle
    // connections does not leave the browser's connection dropped before it is accepted.
    m_listener->setListenBacklogSize(int(listenBacklog));
    m_deadlineTimer->setInterval(1000);
    connect(m_deadlineTimer, &QTimer::timeout, this, &LoopbackServerCore::closeExpiredConnections);
}

LoopbackServerCore::~LoopbackServerCore()
{
    failStart(AuthToolError::message(QStringLiteral("离线分析本地服务已停止。")));
}

void LoopbackServerCore::beginStart(StartPromise start)
{
    if (m_hasStarted) {
        settle(*start, AuthToolError::message(QStringLiteral("离线分析本地服务已经启动。")));
        return;
    }
    m_hasStarted = true;
    m_startPromise = std::move(start);
    if (m_listenerCancelled) {
        failStart(AuthToolError::message(QStringLiteral("离线分析本地服务已取消。")));
        return;
    }
    if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
        failStart(AuthToolError::message(QStringLiteral("离线分析本地服务启动失败：") +
                                         m_listener->errorString()));
        return;
    }
    m_expectedHost = QStringLiteral("127.0.0.1:%1").arg(m_listener->serverPort());
    m_expectedOrigin = QStringLiteral("http://") + m_expectedHost;
    // Readiness is reported on a later turn of the queue, like any listener event, so a
    // stop() queued meanwhile still finds the start waiting.
    QMetaObject::invokeMethod(this, &LoopbackServerCore::listenerReady, Qt::QueuedConnection);
}

void LoopbackServerCore::listenerReady()
{
    if (!m_startPromise)
        return;
    const quint16 port = m_listener->isListening() ? m_listener->serverPort() : 0;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/#%2")
                       .arg(port)
                       .arg(QString::fromLatin1(m_launchToken.view())));
    if (port == 0 || m_launchToken.isEmpty() || !url.isValid()) {
        failStart(AuthToolError::message(QStringLiteral("无法确认离线分析本地端口。")));
        return;
    }
    completeStart(url);
}

void LoopbackServerCore::completeStart(const QUrl &url)
{
    if (const StartPromise start = std::exchange(m_startPromise, nullptr)) {
        start->addResult(url);
        start->finish();
    }
}

void LoopbackServerCore::failStart(const AuthToolError &error)
{
    if (const StartPromise start = std::exchange(m_startPromise, nullptr))
        settle(*start, error);
}

void LoopbackServerCore::stop()
{
    // Open connections are left to finish their one request.
    m_listener->close();
    m_listenerCancelled = true;
    m_authorization.wipe();
    m_launchToken.wipe();
    failStart(AuthToolError::message(QStringLiteral("离线分析本地服务已停止。")));
}

void LoopbackServerCore::accept(qintptr descriptor)
{
    const int socket = int(descriptor);
    if (m_connections.size() >= maxConnections && !makeRoom()) {
        ::close(socket);
        return;
    }
    prepareSocket(socket);
    auto *connection = new LoopbackConnection(
        socket,
        [this](LoopbackConnection &from, const QByteArray &buffer) { respond(from, buffer); },
        [this](LoopbackConnection *closed) { connectionClosed(closed); }, this);
    m_connections.append(connection);
    if (!m_deadlineTimer->isActive())
        m_deadlineTimer->start();
    connection->startReading();
}

// Idle connections must not lock the page out: at the limit, the oldest connection still
// waiting for its head goes, preferably one that has sent nothing at all (a browser sends
// its head at once). Heads that have arrived are read first, so that a connection whose
// request is complete is answered rather than dropped. Connections being answered stay.
bool LoopbackServerCore::makeRoom()
{
    LoopbackConnection *oldestWaiting = nullptr;
    const QList<LoopbackConnection *> open = m_connections;
    for (LoopbackConnection *connection : open) {
        connection->readArrivedBytes();
        if (connection->state() != LoopbackConnection::State::reading)
            continue;
        if (!connection->hasReceivedBytes()) {
            connection->close();
            return true;
        }
        if (!oldestWaiting)
            oldestWaiting = connection;
    }
    if (m_connections.size() < maxConnections)
        return true; // reading closed some
    if (!oldestWaiting)
        return false;
    oldestWaiting->close();
    return true;
}

void LoopbackServerCore::connectionClosed(LoopbackConnection *connection)
{
    m_connections.removeOne(connection);
    connection->deleteLater();
    if (m_connections.isEmpty())
        m_deadlineTimer->stop();
}

void LoopbackServerCore::closeExpiredConnections()
{
    const qint64 now = LoopbackConnection::monotonicMs();
    const QList<LoopbackConnection *> open = m_connections;
    for (LoopbackConnection *connection : open)
        connection->closeIfExpired(now);
}

void LoopbackServerCore::respond(LoopbackConnection &connection, const QByteArray &buffer)
{
    using namespace loopback;
    const std::optional<OfflineAnalysisHTTPRequest> request = parseRequest(buffer);
    if (!request) {
        connection.send(emptyResponse(badRequest));
        return;
    }
    // Another site's page can reach this port under a name of its own (DNS rebinding); only
    // the address the tool handed out is served.
    if (request->header(QStringLiteral("host")) != m_expectedHost) {
        connection.send(emptyResponse(forbidden));
        return;
    }
    if (request->path == sessionPath()) {
        respondToSession(connection, *request);
        return;
    }
    if (request->method == u"GET" || request->method == u"HEAD") {
        serveFile(connection, *request);
        return;
    }
    connection.send(emptyResponse(methodNotAllowed));
}

void LoopbackServerCore::respondToSession(LoopbackConnection &connection,
                                          const loopback::OfflineAnalysisHTTPRequest &request)
{
    using namespace loopback;
    if (request.method != u"POST") {
        connection.send(emptyResponse(methodNotAllowed));
        return;
    }
    // The launch data goes only to the tool's own page, never to a script of another origin.
    const std::optional<QString> origin = request.header(QStringLiteral("origin"));
    if (origin && *origin != m_expectedOrigin) {
        connection.send(emptyResponse(forbidden));
        return;
    }
    if (m_launchToken.isEmpty() || m_authorization.isEmpty()) {
        connection.send(emptyResponse(gone));
        return;
    }
    if (!tokensEqual(m_launchToken.view(),
                     request.header(QStringLiteral("x-halvra-launch-token")))) {
        connection.send(emptyResponse(forbidden));
        return;
    }
    const QByteArray head =
        responseHead(ok, "application/json; charset=utf-8", m_authorization.view().size());
    QByteArray response;
    response.reserve(head.size() + m_authorization.view().size());
    response.append(head).append(m_authorization.view());
    m_authorization.wipe();
    m_launchToken.wipe();
    connection.sendWiping(std::move(response));
}

void LoopbackServerCore::serveFile(LoopbackConnection &connection,
                                   const loopback::OfflineAnalysisHTTPRequest &request)
{
    using namespace loopback;
    const std::optional<QString> path = resolveStaticFile(m_rootPath, request.path);
    const std::optional<QByteArray> realPath =
        path ? realPathInside(m_rootPath, *path) : std::nullopt;
    // Non-blocking, so that opening a FIFO cannot stall the server before it is refused.
    const int file =
        realPath ? ::open(realPath->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)
                 : -1;
    struct stat status
    {
    };
    if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (file >= 0)
            ::close(file);
        connection.send(emptyResponse(notFound));
        return;
    }
    const qint64 size = status.st_size;
    QByteArray response = responseHead(ok, contentType(*path), size);
    if (request.method == u"HEAD") {
        ::close(file);
        connection.send(std::move(response));
        return;
    }
    const qint64 first = std::min(size, LoopbackConnection::chunkSize);
    const qsizetype headSize = response.size();
    response.resize(headSize + first);
    if (!LoopbackConnection::readFully(file, response.data() + headSize, first)) {
        ::close(file);
        connection.send(emptyResponse(notFound));
        return;
    }
    if (first == size) {
        ::close(file);
        connection.send(std::move(response));
        return;
    }
    connection.sendWithFileTail(std::move(response), file, size - first);
}
