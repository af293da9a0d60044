#pragma once

#include "offline/SecretBuffer.h"

#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <memory>

class AuthToolError;
class LoopbackConnection;
class LoopbackListener;
class QTimer;

namespace loopback {
struct OfflineAnalysisHTTPRequest;
}

// Everything of the loopback server that runs on its own thread: the listener, the launch
// token and data, the pending start, the open connections and the routing of their requests.
// After construction it is touched only on that thread.
class LoopbackServerCore final : public QObject
{
    Q_OBJECT
public:
    LoopbackServerCore(QString rootPath, SecretBuffer authorization, SecretBuffer launchToken);
    ~LoopbackServerCore() override;
    Q_DISABLE_COPY_MOVE(LoopbackServerCore)

    using StartPromise = std::shared_ptr<QPromise<QUrl>>;

    void beginStart(StartPromise start);
    void stop();

    // At this many open connections, a new one takes the place of another: one that has
    // been answered and waits for its peer to close, else one still waiting for its request
    // head, else one whose peer reads its answer too slowly.
    static constexpr qsizetype maxConnections = 128;
    // Answers in progress, or waiting for their peers to close, hold at most this many of
    // those places, so that new requests always find one: an answer that cannot be sent
    // at once takes the place of one waiting for its peer to close or of a slow one, or is
    // cut off.
    static constexpr qsizetype maxAnswering = maxConnections - 16;
    static constexpr int listenBacklog = 1024;

private:
    void listenerReady();
    void completeStart(const QUrl &url);
    void failStart(const AuthToolError &error);
    void accept(int socket);
    bool makeRoom();
    void makeAnsweringRoom(LoopbackConnection &answering);
    void connectionClosed(LoopbackConnection *connection);
    void deleteClosedConnections();
    void closeExpiredConnections();
    void headArrived(LoopbackConnection &connection, const QByteArray &buffer);
    void respond(LoopbackConnection &connection, const QByteArray &buffer);
    void respondToSession(LoopbackConnection &connection,
                          const loopback::OfflineAnalysisHTTPRequest &request);
    int openInside(const QString &filePath);
    void serveFile(LoopbackConnection &connection,
                   const loopback::OfflineAnalysisHTTPRequest &request);

    const QString m_rootPath;
    // The served folder's real location, resolved once: the prefix of every served file's.
    const QByteArray m_realRootPrefix;
    int m_rootDescriptor = -1;
    qint64 m_rootOpenedAt = 0;
    SecretBuffer m_authorization;
    SecretBuffer m_launchToken;
    StartPromise m_startPromise;
    bool m_hasStarted = false;
    bool m_listenerCancelled = false;
    QString m_expectedHost;
    QString m_expectedOrigin;
    LoopbackListener *m_listener;
    QTimer *m_deadlineTimer;
    QList<LoopbackConnection *> m_connections; // oldest first
    QList<LoopbackConnection *> m_closedConnections;
};
