#include "offline/LoopbackServerCore.h"

#include "core/AuthToolError.h"
#include "offline/LoopbackConnection.h"
#include "offline/LoopbackHttp.h"
#include "offline/LoopbackListener.h"

#include <QFile>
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
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace {

void settle(QPromise<QUrl> &promise, const AuthToolError &error)
{
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
}

void prepareSocket([[maybe_unused]] int descriptor)
{
#ifndef __linux__
    // Linux hands these on from the listener to each accepted connection.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
#endif
}

QByteArray realPath(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return {};
    return QByteArray(resolved);
}

QByteArray realRootPrefix(const QString &rootPath)
{
    QByteArray prefix = realPath(rootPath);
    if (!prefix.isEmpty() && !prefix.endsWith('/'))
        prefix.append('/');
    return prefix;
}

constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK; // a FIFO must not stall us

// How often the served folder is looked up again, so that an app installed anew in its place
// (a new folder moved to the same path) is served from there.
constexpr qint64 folderLookupIntervalMs = 1000;

#ifdef __linux__
// Whether the kernel can open a path below a folder while refusing every step of the way
// (links included) that leaves it.
bool canOpenBeneath()
{
    static const bool supported = [] {
        open_how how{};
        how.flags = O_PATH | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH;
        const long probe = ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how);
        if (probe >= 0)
            ::close(int(probe));
        return probe >= 0;
    }();
    return supported;
}

int openBeneath(int folder, const QString &relative)
{
    open_how how{};
    how.flags = readFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return int(
        ::syscall(SYS_openat2, folder, QFile::encodeName(relative).constData(), &how, sizeof how));
}
#endif

// The request may go on after its head: a body is announced, or bytes came after the head.
bool peerMaySendMore(const loopback::OfflineAnalysisHTTPRequest &request, const QByteArray &buffer)
{
    const std::optional<QString> length = request.header(QStringLiteral("content-length"));
    return (length && *length != u"0") || request.header(QStringLiteral("transfer-encoding")) ||
           buffer.indexOf(loopback::headTerminator) + loopback::headTerminator.size() !=
               buffer.size();
}

} // namespace

LoopbackServerCore::LoopbackServerCore(QString rootPath, SecretBuffer authorization,
                                       SecretBuffer launchToken)
    : m_rootPath(loopback::standardizedPath(rootPath))
    , m_realRootPrefix(realRootPrefix(m_rootPath))
    , m_authorization(std::move(authorization))
    , m_launchToken(std::move(launchToken))
    , m_listener(new LoopbackListener([this](int descriptor) { accept(descriptor); }, this))
    , m_deadlineTimer(new QTimer(this))
{
    m_deadlineTimer->setInterval(1000);
    connect(m_deadlineTimer, &QTimer::timeout, this, &LoopbackServerCore::closeExpiredConnections);
}

LoopbackServerCore::~LoopbackServerCore()
{
    if (m_rootDescriptor >= 0)
        ::close(m_rootDescriptor);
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
    // Room in the accept queue beyond the open connections, so that a flood of idle
    // connections does not leave the browser's connection dropped before it is accepted.
    if (!m_listener->listen(listenBacklog)) {
        failStart(AuthToolError::message(QStringLiteral("离线分析本地服务启动失败：") +
                                         m_listener->errorString()));
        return;
    }
    m_expectedHost = QStringLiteral("127.0.0.1:%1").arg(m_listener->port());
    m_expectedOrigin = QStringLiteral("http://") + m_expectedHost;
    // Readiness is reported on a later turn of the queue, like any listener event, so a
    // stop() queued meanwhile still finds the start waiting.
    QMetaObject::invokeMethod(this, &LoopbackServerCore::listenerReady, Qt::QueuedConnection);
}

void LoopbackServerCore::listenerReady()
{
    if (!m_startPromise)
        return;
    const quint16 port = m_listener->isListening() ? m_listener->port() : 0;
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

void LoopbackServerCore::accept(int socket)
{
    deleteClosedConnections();
    if (m_connections.size() >= maxConnections && !makeRoom()) {
        ::close(socket);
        return;
    }
    prepareSocket(socket);
    auto *connection = new LoopbackConnection(
        socket,
        [this](LoopbackConnection &from, const QByteArray &buffer) { headArrived(from, buffer); },
        [this](LoopbackConnection *closed) { connectionClosed(closed); }, this);
    m_connections.append(connection);
    if (!m_deadlineTimer->isActive())
        m_deadlineTimer->start();
    connection->startReading();
}

// Neither idle nor lingering connections, nor peers that read slowly, may lock the page out.
// At the limit, heads that have arrived are read first, so that a connection whose request is
// complete is answered rather than dropped. Then one connection goes, the oldest of the
// first kind there is: answered and waiting for its peer to close; waiting for its head
// without having sent anything (a browser sends its head at once); waiting for the rest of
// its head; being answered to a peer that reads slowly.
bool LoopbackServerCore::makeRoom()
{
    const QList<LoopbackConnection *> open = m_connections;
    for (LoopbackConnection *connection : open)
        connection->readArrivedBytes();
    if (m_connections.size() < maxConnections)
        return true;
    const qint64 now = LoopbackConnection::monotonicMs();
    LoopbackConnection *lingering = nullptr;
    LoopbackConnection *silent = nullptr;
    LoopbackConnection *waiting = nullptr;
    LoopbackConnection *slow = nullptr;
    for (LoopbackConnection *connection : std::as_const(m_connections)) {
        switch (connection->state()) {
        case LoopbackConnection::State::lingering:
            lingering = lingering ? lingering : connection;
            break;
        case LoopbackConnection::State::reading:
            if (connection->hasReceivedBytes())
                waiting = waiting ? waiting : connection;
            else
                silent = silent ? silent : connection;
            break;
        case LoopbackConnection::State::writing:
            if (!slow && connection->isSlowWriter(now))
                slow = connection;
            break;
        case LoopbackConnection::State::closed:
            break;
        }
    }
    for (LoopbackConnection *candidate : {lingering, silent, waiting, slow}) {
        if (candidate) {
            candidate->close();
            return true;
        }
    }
    return false;
}

// An answer that did not go out at once needs one of the places for answers: it takes that
// of the oldest connection waiting for its peer to close, else that of the oldest answer to
// a slow reader; with none of those, it is cut off itself.
void LoopbackServerCore::makeAnsweringRoom(LoopbackConnection &answering)
{
    if (m_connections.size() <= maxAnswering)
        return;
    qsizetype count = 0;
    LoopbackConnection *lingering = nullptr;
    LoopbackConnection *slow = nullptr;
    const qint64 now = LoopbackConnection::monotonicMs();
    for (LoopbackConnection *connection : std::as_const(m_connections)) {
        const LoopbackConnection::State state = connection->state();
        if (state != LoopbackConnection::State::writing &&
            state != LoopbackConnection::State::lingering)
            continue;
        ++count;
        if (connection == &answering)
            continue;
        if (state == LoopbackConnection::State::lingering)
            lingering = lingering ? lingering : connection;
        else if (!slow && connection->isSlowWriter(now))
            slow = connection;
    }
    if (count <= maxAnswering)
        return;
    if (lingering)
        lingering->close();
    else if (slow)
        slow->close();
    else
        answering.close();
}

// A connection closes from within its own handlers: it is deleted later, when the listener or
// the timer runs next (cheaper than an event posted for each).
void LoopbackServerCore::connectionClosed(LoopbackConnection *connection)
{
    m_connections.removeOne(connection);
    m_closedConnections.append(connection);
}

void LoopbackServerCore::deleteClosedConnections()
{
    qDeleteAll(std::exchange(m_closedConnections, {}));
}

void LoopbackServerCore::closeExpiredConnections()
{
    const qint64 now = LoopbackConnection::monotonicMs();
    const QList<LoopbackConnection *> open = m_connections;
    for (LoopbackConnection *connection : open)
        connection->closeIfExpired(now);
    deleteClosedConnections();
    if (m_connections.isEmpty())
        m_deadlineTimer->stop();
}

void LoopbackServerCore::headArrived(LoopbackConnection &connection, const QByteArray &buffer)
{
    respond(connection, buffer);
    const LoopbackConnection::State state = connection.state();
    if (state == LoopbackConnection::State::writing ||
        state == LoopbackConnection::State::lingering)
        makeAnsweringRoom(connection);
}

void LoopbackServerCore::respond(LoopbackConnection &connection, const QByteArray &buffer)
{
    using namespace loopback;
    const std::optional<OfflineAnalysisHTTPRequest> request = parseRequest(buffer);
    if (!request) {
        connection.send(emptyResponse(badRequest));
        return;
    }
    if (!peerMaySendMore(*request, buffer))
        connection.setRequestComplete();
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

// The file at `filePath`, which lies inside the served folder by its text, opened only when
// its real location lies inside the folder's real one: a link in the folder must not lead to
// files elsewhere. -1 when it cannot be opened so.
int LoopbackServerCore::openInside(const QString &filePath)
{
#ifdef __linux__
    if (canOpenBeneath()) {
        const qint64 now = LoopbackConnection::monotonicMs();
        if (m_rootDescriptor < 0 || now - m_rootOpenedAt >= folderLookupIntervalMs) {
            if (m_rootDescriptor >= 0)
                ::close(m_rootDescriptor);
            m_rootDescriptor = ::open(QFile::encodeName(m_rootPath).constData(),
                                      O_PATH | O_DIRECTORY | O_CLOEXEC);
            m_rootOpenedAt = now;
        }
        const qsizetype prefix = m_rootPath.size() + (m_rootPath.endsWith(u'/') ? 0 : 1);
        return m_rootDescriptor < 0 ? -1 : openBeneath(m_rootDescriptor, filePath.mid(prefix));
    }
#endif
    const QByteArray real = m_realRootPrefix.isEmpty() ? QByteArray() : realPath(filePath);
    if (real.isEmpty() || !real.startsWith(m_realRootPrefix))
        return -1;
    return ::open(real.constData(), readFlags | O_NOFOLLOW);
}

void LoopbackServerCore::serveFile(LoopbackConnection &connection,
                                   const loopback::OfflineAnalysisHTTPRequest &request)
{
    using namespace loopback;
    const std::optional<QString> path = resolveStaticFile(m_rootPath, request.path);
    const int file = path ? openInside(*path) : -1;
    struct stat status
    {
    };
    if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (file >= 0)
            ::close(file);
        connection.send(emptyResponse(notFound));
        return;
    }
    QByteArray head = responseHead(ok, contentType(*path), status.st_size);
    if (request.method == u"HEAD") {
        ::close(file);
        connection.send(std::move(head));
        return;
    }
    connection.sendFile(std::move(head), file, status.st_size);
}
