#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The wire format of the offline analysis loopback server: request heads, the one fixed
// response head and the content type of each served file. Pure functions, any thread.
namespace loopback {

// One parsed request head. `path` is the target up to the first "?", still percent-encoded;
// header names are lower-cased, the last of repeated names wins.
struct OfflineAnalysisHTTPRequest
{
    QString method;
    QString path;
    QHash<QString, QString> headers;

    std::optional<QString> header(const QString &lowerCaseName) const;
};

struct Status
{
    int code;
    const char *reason;
};

inline constexpr Status ok{200, "OK"};
inline constexpr Status badRequest{400, "Bad Request"};
inline constexpr Status forbidden{403, "Forbidden"};
inline constexpr Status notFound{404, "Not Found"};
inline constexpr Status methodNotAllowed{405, "Method Not Allowed"};
inline constexpr Status gone{410, "Gone"};
inline constexpr Status headerFieldsTooLarge{431, "Request Header Fields Too Large"};

// Bytes asked for per receive, and the most a connection may buffer before its head ends.
inline constexpr qsizetype receiveSize = 16384;
inline constexpr qsizetype maxRequestBuffer = 32768;
inline constexpr QByteArrayView headTerminator = "\r\n\r\n";

const QString &sessionPath();
const QByteArray &contentSecurityPolicy();

// The request in the buffer, which must hold the head terminator; nothing when the bytes are
// not UTF-8 or the request line is not "METHOD /target HTTP/1.x".
std::optional<OfflineAnalysisHTTPRequest> parseRequest(QByteArrayView buffer);

// Constant-time comparison, so a wrong token's timing tells nothing about the right one.
bool tokensEqual(QByteArrayView expected, const std::optional<QString> &presented);

// One strict pass of percent-decoding; nothing on an invalid escape or non-UTF-8 result.
std::optional<QString> percentDecoded(const QString &text);

// The file that a request path names inside the served folder, or nothing when the path is
// refused (bad escapes, NUL, backslash, empty or dot segments, anything outside the folder).
// Whether the file exists is left to the caller's read.
std::optional<QString> resolveStaticFile(const QString &rootPath, const QString &requestPath);

// The folder as an absolute path without "." or ".." components; links are not resolved.
QString standardizedPath(const QString &path);

QByteArray contentType(const QString &filePath);

// The complete head of a response, up to and including the empty line.
QByteArray responseHead(Status status, QByteArrayView contentType, qint64 contentLength);
// A complete response with an empty body.
QByteArray emptyResponse(Status status);

} // namespace loopback
