/*
 * Builds one loopback server: it checks the folder, puts the compact JSON of the launch data and a
 * fresh random token into secret buffers, and hands both to a LoopbackServerCore on a dedicated
 * thread. start() and stop() only forward to the core through that thread's event loop. start() is
 * answered through a shared promise, and stop() blocks until the core has run it.
 */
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

// Moves bytes into a secret buffer and zeroes the array they came in.
SecretBuffer secretFrom(QByteArray bytes)
{
    SecretBuffer secret(bytes);
    // Zeroes this by-value copy so the plain bytes do not outlive the secret buffer's copy.
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return secret;
}

// 32 random bytes as unpadded base64url: 43 characters.
SecretBuffer makeLaunchToken()
{
    unsigned char bytes[32] = {};
    // RAND_bytes reports success only by returning 1; any other result throws before a weak token
    // could be used.
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
        throw AuthToolError::message(QStringLiteral("无法生成离线分析本机启动凭证。"));
    SecretBuffer token =
        secretFrom(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), sizeof bytes)
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    OPENSSL_cleanse(bytes, sizeof bytes);
    return token;
}

} // namespace

OfflineAnalysisLocalServer::OfflineAnalysisLocalServer(const QString &rootURL,
                                                       const QJsonObject &launchAuthorization)
{
    if (!QFileInfo(rootURL).isDir())
        throw AuthToolError::message(QStringLiteral("离线分析安装目录不存在，请先安装或修复。"));
    SecretBuffer data =
        secretFrom(QJsonDocument(launchAuthorization).toJson(QJsonDocument::Compact));
    SecretBuffer token = makeLaunchToken();
    m_core = new LoopbackServerCore(loopback::standardizedPath(rootURL), std::move(data),
                                    std::move(token));
    // From here on, the core's slots and timers run on m_thread, matching the rule that the core
    // is touched only there.
    m_core->moveToThread(&m_thread);
    // The core is deleted on its own thread as the thread finishes.
    QObject::connect(&m_thread, &QThread::finished, m_core, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("halvrasoft.offline-analysis.loopback"));
    m_thread.start();
}

OfflineAnalysisLocalServer::~OfflineAnalysisLocalServer()
{
    stop();
    // Ending the event loop emits finished, which runs the core's deleteLater on its own thread;
    // wait() returns after that.
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<QUrl> OfflineAnalysisLocalServer::start()
{
    // The core and this coroutine share the promise; started here, its future stays pending until
    // the core completes or fails it.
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
    // Blocks until core->stop() has finished on the server thread, so the token and data are wiped
    // when stop() returns.
    QMetaObject::invokeMethod(
        core, [core] { core->stop(); }, Qt::BlockingQueuedConnection);
}

std::optional<QString> OfflineAnalysisLocalServer::resolveStaticFile(const QString &rootURL,
                                                                     const QString &requestPath)
{
    return loopback::resolveStaticFile(rootURL, requestPath);
}
