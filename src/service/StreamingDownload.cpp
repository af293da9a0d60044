#include "service/StreamingDownload.h"

#include "core/WebAddress.h"
#include "platform/Sha256.h"
#include "service/NetworkError.h"
#include "service/NetworkSession.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QUuid>

#include <QCoro/QCoroSignal>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 chunkSize = 256 * 1024;
// How much Qt may hold for us before it stops reading from the socket.
constexpr qint64 replyBufferSize = 4 * 1024 * 1024;

// The partial file is removed on every exit but a kept download.
class PartialFile final
{
public:
    explicit PartialFile(const QString &path)
        : m_path(path)
    {}
    ~PartialFile()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    Q_DISABLE_COPY_MOVE(PartialFile)

    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

DownloadLimitExceeded::DownloadLimitExceeded(Code code)
    : PlatformError(downloadLimitErrorDomain, code,
                    code == tooLarge ? QStringLiteral("下载内容超出了允许的大小。")
                                     : QStringLiteral("下载地址被转到了其他站点。"))
{}

bool DownloadedFile::isAccepted() const
{
    return NetworkSession::isAccepted(httpStatus);
}

QCoro::Task<DownloadedFile> downloadToFile(QUrl url, QString directory, DownloadProgress progress,
                                           DownloadLimits limits, BodyDigest bodyDigest)
{
    if (!isWebAddress(url, WebScheme::httpOrHttps))
        throw NetworkError(NetworkError::unsupportedURL, QStringLiteral("不支持的下载地址。"));

    const QString path = QDir(directory).filePath(
        QStringLiteral(".download-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        throw PlatformError::fromErrno(errno, path);
    PartialFile partial(path);
    QFile file;
    if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw PlatformError::atPath(EIO, path, file.errorString());
    }

    QNetworkRequest request(url);
    // Asked for as stored: an archive gains nothing from compression, and Qt's inflating gives
    // up on a highly compressed body, then hands on the rest of it still compressed as a good
    // answer.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    if (limits.sameOriginRedirectsOnly)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = NetworkSession::shared().start(request, "GET");
    reply->setReadBufferSize(replyBufferSize);

    QByteArray buffer(chunkSize, Qt::Uninitialized);
    std::optional<platform::Sha256Stream> digest;
    if (bodyDigest == BodyDigest::sha256)
        digest.emplace();
    qint64 received = 0;
    std::optional<PlatformError> writeError;
    bool tooLarge = false;
    // Our own abort on a refusal, told apart from a cancel.
    bool refused = false;
    const auto exceeds = [&](qint64 bytes) {
        return limits.maxBytes && bytes > *limits.maxBytes;
    };
    // A refusal ends at the answer's head: its body would be discarded, and may never end.
    // The session has followed any redirect before: a 3xx here is the answer.
    const auto checkHead = [&] {
        if (tooLarge || refused || writeError)
            return;
        const auto status = NetworkSession::httpStatus(reply);
        if (!status)
            return;
        if (!NetworkSession::isAccepted(status)) {
            refused = true;
            // Queued, not from inside the reply's own signal; a short refusal whose end is
            // already on its way ends by itself first.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && exceeds(length.toLongLong())) {
            tooLarge = true;
            reply->abort();
        }
    };
    const auto drain = [&] {
        checkHead();
        if (refused)
            return;
        while (reply->bytesAvailable() > 0) {
            const qint64 count = reply->read(buffer.data(), buffer.size());
            if (count <= 0)
                break;
            if (writeError || tooLarge)
                continue;
            if (exceeds(received + count)) {
                tooLarge = true;
                reply->abort();
                return;
            }
            if (file.write(buffer.constData(), count) != count) {
                writeError = PlatformError::atPath(EIO, path, file.errorString());
                reply->abort();
                return;
            }
            if (digest)
                digest->add(QByteArrayView(buffer.constData(), count));
            received += count;
        }
        if (progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            progress(received,
                     length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt);
        }
    };
    {
        QObject context;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, checkHead);
        QObject::connect(reply, &QNetworkReply::readyRead, &context, drain);
        checkHead();
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
    }
    if (!writeError && !tooLarge && !refused && reply->isOpen())
        drain();

    const auto status = NetworkSession::httpStatus(reply);
    const auto failure = NetworkSession::transportFailure(reply);
    const bool redirectRefused = reply->error() == QNetworkReply::InsecureRedirectError;
    reply->deleteLater();

    if (writeError)
        throw *writeError;
    if (tooLarge)
        throw DownloadLimitExceeded(DownloadLimitExceeded::tooLarge);
    if (redirectRefused && limits.sameOriginRedirectsOnly)
        throw DownloadLimitExceeded(DownloadLimitExceeded::redirectRefused);
    if (failure && !refused)
        throw *failure;
    if (!file.flush())
        throw PlatformError::atPath(EIO, path, file.errorString());
    file.close();

    DownloadedFile result{QString(), status, received, QString()};
    if (result.isAccepted()) {
        partial.keep();
        result.path = path;
        if (digest)
            result.sha256 = digest->finish();
    }
    co_return result;
}
