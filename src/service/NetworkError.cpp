/*
 * Turns a finished Qt reply's error into a NetworkError with a code and user-facing text, and
 * sorts errors into those that mean the network is missing or unreachable. fromReply maps the Qt
 * error through codeFor, then looks up the text with descriptionFor, falling back to the caller's
 * detail when the code has no text. Both isNetworkError overloads accept only the five
 * connectivity codes; a cancel, a TLS failure, a bad URL or response, an unknown failure or any
 * other exception type gives false.
 */
#include "service/NetworkError.h"

#include "core/AuthToolError.h"

namespace {

NetworkError::Code codeFor(QNetworkReply::NetworkError error, bool timedOut)
{
    // Checked before the Qt error: the idle watchdog ends a reply through abort(), which Qt
    // reports as OperationCanceledError, so without this flag a time-out would come out as
    // cancelled.
    if (timedOut)
        return NetworkError::timedOut;
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkError::timedOut;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkError::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    // Qt's catch-all of the socket layer: in practice "network unreachable" or "no route
    // to host", which mean the service cannot be reached.
    case QNetworkReply::UnknownNetworkError:
        return NetworkError::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return NetworkError::networkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return NetworkError::notConnectedToInternet;
    case QNetworkReply::OperationCanceledError:
        return NetworkError::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::secureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError:
        return NetworkError::unsupportedURL;
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return NetworkError::badServerResponse;
    // Every other error, including HTTP content errors such as ContentNotFoundError, becomes
    // unknown.
    default:
        return NetworkError::unknown;
    }
}

QString descriptionFor(NetworkError::Code code)
{
    switch (code) {
    case NetworkError::timedOut:
        return QStringLiteral("请求超时。");
    case NetworkError::cannotFindHost:
        return QStringLiteral("找不到指定的服务器。");
    case NetworkError::cannotConnectToHost:
        return QStringLiteral("无法连接到服务器。");
    case NetworkError::networkConnectionLost:
        return QStringLiteral("网络连接已中断。");
    case NetworkError::notConnectedToInternet:
        return QStringLiteral("当前未连接到互联网。");
    case NetworkError::cancelled:
        return QStringLiteral("请求已取消。");
    case NetworkError::secureConnectionFailed:
        return QStringLiteral("无法与服务器建立安全连接。");
    case NetworkError::unsupportedURL:
        return QStringLiteral("不支持的网址。");
    case NetworkError::badServerResponse:
        return QStringLiteral("服务器响应无效。");
    // unknown has no text of its own; the empty string tells fromReply to use the detail instead.
    default:
        return {};
    }
}

} // namespace

NetworkError NetworkError::fromReply(QNetworkReply::NetworkError error, bool timedOut,
                                     const QString &detail)
{
    const Code code = codeFor(error, timedOut);
    QString text = descriptionFor(code);
    // For example, ContentNotFoundError maps to unknown, so the text is the generic failure prefix
    // followed by detail.
    if (text.isEmpty())
        text = QStringLiteral("网络请求失败：") + detail;
    return NetworkError(code, text);
}

bool isNetworkError(const std::exception &error)
{
    // An exception of any other type is never a network error.
    const auto *networkError = dynamic_cast<const NetworkError *>(&error);
    if (!networkError)
        return false;
    switch (networkError->code()) {
    case NetworkError::timedOut:
    case NetworkError::cannotFindHost:
    case NetworkError::cannotConnectToHost:
    case NetworkError::networkConnectionLost:
    case NetworkError::notConnectedToInternet:
        return true;
    default:
        return false;
    }
}

bool isNetworkError(const std::exception_ptr &error)
{
    // Gives false when errorAs finds no NetworkError in the pointer.
    const auto networkError = errorAs<NetworkError>(error);
    return networkError && isNetworkError(*networkError);
}
