#pragma once

#include "offline/SecretBuffer.h"

#include <QObject>
#include <QPromise>
#include <QSet>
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

    // Beyond this many open connections, new ones are closed at once.
    static constexpr qsizetype maxConnections = 128;

private:
    void listenerReady();
    void completeStart(const QUrl &url);
    void failStart(const AuthToolError &error);
    void accept(qintptr descriptor);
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
    QSet<LoopbackConnection *> m_connections;
};
