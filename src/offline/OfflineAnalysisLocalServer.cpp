#include "offline/OfflineAnalysisLocalServer.h"

#include "core/AuthToolError.h"
#include "offline/LoopbackHttp.h"
#include "offline/LoopbackServerCore.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QJsonDocument>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

// 32 random bytes as unpadded base64url: 43 characters.
SecretBuffer makeLaunchToken()
{
    unsigned char bytes[32] = {};
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
        throw AuthToolError::message(QStringLiteral("无法生成离线分析本机启动凭证。"));
    QByteArray encoded =
        QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), sizeof bytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    SecretBuffer token(encoded);
    OPENSSL_cleanse(bytes, sizeof bytes);
    OPENSSL_cleanse(encoded.data(), size_t(encoded.size()));
    return token;
}

SecretBuffer serializedLaunchData(const QJsonObject &launchAuthorization)
{
    QByteArray json = QJsonDocument(launchAuthorization).toJson(QJsonDocument::Compact);
    SecretBuffer data(json);
    OPENSSL_cleanse(json.data(), size_t(json.size()));
    return data;
}

} // namespace

OfflineAnalysisLocalServer::OfflineAnalysisLocalServer(const QString &rootURL,
                                                       const QJsonObject &launchAuthorization)
{
    if (!QFileInfo(rootURL).isDir())
        throw AuthToolError::message(QStringLiteral("离线分析安装目录不存在，请先安装或修复。"));
    SecretBuffer data = serializedLaunchData(launchAuthorization);
    SecretBuffer token = makeLaunchToken();
    m_core = new LoopbackServerCore(loopback::standardizedPath(rootURL), std::move(data),
                                    std::move(token));
    m_core->moveToThread(&m_thread);
    // The core is deleted on its own thread as the thread finishes.
    QObject::connect(&m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("halvrasoft.offline-analysis.loopback"));
    m_thread.start();
}

OfflineAnalysisLocalServer::~OfflineAnalysisLocalServer()
{
    stop();
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<QUrl> OfflineAnalysisLocalServer::start()
{
    auto promise = std::make_shared<QPromise<QUrl>>();
    QFuture<QUrl> future = promise->future();
    promise->start();
    LoopbackServerCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core, promise] { core->beginStart(promise); }, Qt::QueuedConnection);
    co_return co_await future;
}

void OfflineAnalysisLocalServer::stop()
{
    // Waiting for the server's own thread from that thread would never return.
    Q_ASSERT(QThread::currentThread() != &m_thread);
    LoopbackServerCore *core = m_core;
    QMetaObject::invokeMethod(
        core, [core] { core->stop(); }, Qt::BlockingQueuedConnection);
}

std::optional<QString> OfflineAnalysisLocalServer::resolveStaticFile(const QString &rootURL,
                                                                     const QString &requestPath)
{
    return loopback::resolveStaticFile(rootURL, requestPath);
}
