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
class QTcpServer;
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

    // At this many open connections, a new one takes the place of the oldest that is still
    // waiting for its request head; when every one is being answered, it is closed at once.
    static constexpr qsizetype maxConnections = 128;
    static constexpr qsizetype listenBacklog = 1024;

private:
    void listenerReady();
    void completeStart(const QUrl &url);
    void failStart(const AuthToolError &error);
    void accept(qintptr descriptor);
    bool makeRoom();
    void connectionClosed(LoopbackConnection *connection);
    void closeExpiredConnections();
    void respond(LoopbackConnection &connection, const QByteArray &buffer);
    void respondToSession(LoopbackConnection &connection,
                          const loopback::OfflineAnalysisHTTPRequest &request);
    void serveFile(LoopbackConnection &connection,
                   const loopback::OfflineAnalysisHTTPRequest &request);

    const QString m_rootPath;
    SecretBuffer m_authorization;
    SecretBuffer m_launchToken;
    StartPromise m_startPromise;
    bool m_hasStarted = false;
    bool m_listenerCancelled = false;
    QString m_expectedHost;
    QString m_expectedOrigin;
    QTcpServer *m_listener;
    QTimer *m_deadlineTimer;
    QList<LoopbackConnection *> m_connections; // oldest first
};
