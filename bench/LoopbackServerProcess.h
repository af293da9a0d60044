#pragma once

// The loopback server of the offline analysis app in a process of its own, as the reference
// server runs in its own: the benchmark starts its own executable again with
// "--serve <folder>", which serves the folder until its standard input closes.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <optional>

#include <unistd.h>

namespace bench {

// Call first in main(): when the process was started to serve, serves and returns the exit
// code; otherwise returns nothing and the benchmark goes on.
inline std::optional<int> serveFolderIfAsked(int argc, char *argv[])
{
    if (argc < 3 || QByteArray(argv[1]) != "--serve")
        return std::nullopt;
    QCoreApplication app(argc, argv);
    OfflineAnalysisLocalServer server(QString::fromLocal8Bit(argv[2]),
                                      QJsonObject{{QStringLiteral("bench"), true}});
    const std::optional<QUrl> url = startOurs(server);
    if (!url)
        return 1;
    QTextStream(stdout) << url->toString() << Qt::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    app.exec();
    server.stop();
    return 0;
}

class LoopbackServerProcess final
{
public:
    explicit LoopbackServerProcess(const QString &folder)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--serve"), folder});
        if (!m_process.waitForStarted())
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        m_url = QUrl(QString::fromUtf8(m_process.readLine().trimmed()));
    }
    ~LoopbackServerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    Q_DISABLE_COPY_MOVE(LoopbackServerProcess)

    bool started() const { return m_url.isValid() && m_url.port() > 0; }
    quint16 port() const { return quint16(m_url.port()); }
    QUrl url() const { return m_url; }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QUrl m_url;
};

} // namespace bench
