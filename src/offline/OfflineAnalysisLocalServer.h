#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <optional>

class LoopbackServerCore;

// The loopback HTTP server of one opening of offline analysis. It serves the installed
// application's files on 127.0.0.1 and hands the launch data once to the page that presents
// the launch token from the URL's fragment. Everything of it runs on a thread of its own;
// the owner creates it, awaits start() and calls stop() from its own thread.
class OfflineAnalysisLocalServer final
{
public:
    // Throws AuthToolError when the folder is missing or no token can be made.
    OfflineAnalysisLocalServer(const QString &rootURL, const QJsonObject &launchAuthorization);
    // Stops the server and ends its thread; connections still open are closed.
    ~OfflineAnalysisLocalServer();
    Q_DISABLE_COPY_MOVE(OfflineAnalysisLocalServer)

    // Resolves once the listener is ready, with "http://127.0.0.1:<port>/#<token>".
    // Throws AuthToolError when started before or when the listener fails or is stopped.
    QCoro::Task<QUrl> start();

    // Stops listening, wipes the launch data and the token and fails a waiting start.
    // Returns when all that is done; harmless when repeated.
    void stop();

    static std::optional<QString> resolveStaticFile(const QString &rootURL,
                                                    const QString &requestPath);

private:
    friend class TestOfflineAnalysisLocalServer; // holds the server's thread to order events

    QThread m_thread;
    LoopbackServerCore *m_core = nullptr;
};
