/*
 * Parses request heads, maps request paths to files inside the served folder and builds response
 * heads, keeping no state beyond a few constant tables built on first use. parseRequest and
 * strictUtf8 turn received bytes into a method, a path and lower-cased headers. percentDecoded and
 * resolveStaticFile turn that path into a file path below the folder. contentType and responseHead
 * then describe the answer.
 */
#include "offline/LoopbackHttp.h"

#include "core/Text.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringList>

namespace loopback {

namespace {

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Kept stateless and with any BOM as it is: the bytes must be valid UTF-8 as a whole.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // hasError is set by any invalid sequence anywhere in the bytes, and then the whole text is
    // refused rather than returned with replacement characters.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Gives the value of one hex digit in either case, or -1 for any other character; percentDecoded
// treats -1 as a bad escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> OfflineAnalysisHTTPRequest::header(const QString &lowerCaseName) const
{
    const auto found = headers.constFind(lowerCaseName);
    if (found == headers.cend())
        return std::nullopt;
    return *found;
}

const QString &sessionPath()
{
    static const QString path = QStringLiteral("/__halvra/session");
    return path;
}

const QByteArray &contentSecurityPolicy()
{
    // Built once on first call and joined with "; " into one header value, which responseHead
    // copies into every answer.
    static const QByteArray policy =
        QByteArrayList{
            "default-src 'self'",
            "script-src 'self' 'unsafe-inline'",
            "style-src 'self' 'unsafe-inline'",
            "img-src 'self' data: blob:",
            "font-src 'self' data:",
            "connect-src 'self'",
            "object-src 'none'",
            "frame-src 'none'",
            "base-uri 'none'",
            "form-action 'none'",
        }
            .join("; ");
    return policy;
}

std::optional<OfflineAnalysisHTTPRequest> parseRequest(QByteArrayView buffer)
{
    // The whole buffer must be valid UTF-8, including any bytes after the head, or the request is
    // refused.
    const std::optional<QString> text = strictUtf8(buffer);
    if (!text)
        return std::nullopt;
    const qsizetype headEnd = text->indexOf(QLatin1StringView("\r\n\r\n"));
    if (headEnd < 0)
        return std::nullopt;
    const QList<QStringView> lines = QStringView(*text).left(headEnd).split(u"\r\n");
    // Runs of spaces count as one separator, so "GET  /a  HTTP/1.1" still gives three pieces.
    const QList<QStringView> pieces = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 3 || !pieces[2].startsWith(u"HTTP/1.") || !pieces[1].startsWith(u'/'))
        return std::nullopt;

    OfflineAnalysisHTTPRequest request;
    request.method = pieces[0].toString().toUpper();
    const qsizetype query = pieces[1].indexOf(u'?');
    // For "/a/b?x=1" the path is "/a/b": the query is dropped and the path stays percent-encoded.
    request.path = (query < 0 ? pieces[1] : pieces[1].left(query)).toString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(u':');
        // A line without a colon is skipped rather than failing the request.
        if (colon < 0)
            continue;
        request.headers.insert(lines[i].left(colon).trimmed().toString().toLower(),
                               lines[i].mid(colon + 1).trimmed().toString());
    }
    return request;
}

bool tokensEqual(QByteArrayView expected, const std::optional<QString> &presented)
{
    if (!presented)
        return false;
    const QByteArray given = presented->toUtf8();
    // Different lengths are unequal at once, before any byte is compared.
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    // Each byte's difference is ORed in and the loop never exits early, so the time taken does not
    // depend on where the first mismatch lies.
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

std::optional<QString> percentDecoded(const QString &text)
{
    const QByteArray encoded = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded.append(encoded[i]);
            continue;
        }
        // An escape needs two more bytes, so "%2" at the end of the text is refused.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "%2F" this is 2*16+15 = 47, a slash. A decoded byte is never decoded again, so
        // "%252F" yields "%2F".
        decoded.append(char(high * 16 + low));
        i += 2;
    }
    // Decoding works on UTF-8 bytes, so the escapes of a multi-byte character are joined before
    // the result is checked as UTF-8.
    return strictUtf8(decoded);
}

QString standardizedPath(const QString &path)
{
    // A relative folder is taken from the current directory. cleanPath removes "." and ".."
    // without touching the disk, so "web/../app" becomes "<current>/app".
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : QDir::current().absoluteFilePath(path));
}

std::optional<QString> resolveStaticFile(const QString &rootPath, const QString &requestPath)
{
    const std::optional<QString> decoded = percentDecoded(requestPath);
    // The checks run on the decoded text, so an encoded NUL, backslash or dot segment is caught
    // too.
    if (!decoded || decoded->contains(QChar(0)) || decoded->contains(u'\\'))
        return std::nullopt;
    QString relative = trimmingCharacter(*decoded, u'/');
    if (relative.isEmpty())
        relative = QStringLiteral("index.html");
    const QStringList pieces = relative.split(u'/');
    for (const QString &piece : pieces) {
        // An empty piece (as from "a//b"), "." or ".." refuses the whole path rather than being
        // collapsed.
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            return std::nullopt;
    }
    const QString root = standardizedPath(rootPath);
    const QString candidate = QDir::cleanPath(root + u'/' + relative);
    // The trailing slash keeps a sibling such as "/srv/app2" from passing as inside "/srv/app".
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!candidate.startsWith(prefix))
        return std::nullopt;
    return candidate;
}

QByteArray contentType(const QString &filePath)
{
    const QString name = filePath.mid(filePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension is the text after the last dot, lower-cased. "logo.PNG" gives "png",
    // "a.tar.gz" gives "gz", and a name without a dot gives an empty extension.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("json"), "application/json; charset=utf-8"},
        {QStringLiteral("md"), "text/markdown; charset=utf-8"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},
    };
    // Any extension not in the table, the empty one included, is sent as generic binary.
    return types.value(extension, QByteArrayLiteral("application/octet-stream"));
}

QByteArray responseHead(Status status, QByteArrayView contentType, qint64 contentLength)
{
    // These lines are the same for every response and are built once; the policy text is copied in
    // at that first build.
    static const QByteArray fixedLines = "Cache-Control: no-store, max-age=0\r\n"
                                         "Pragma: no-cache\r\n"
                                         "Referrer-Policy: no-referrer\r\n"
                                         "X-Content-Type-Options: nosniff\r\n"
                                         "Cross-Origin-Opener-Policy: same-origin\r\n"
                                         "Cross-Origin-Resource-Policy: same-origin\r\n"
                                         "Permissions-Policy: camera=(), microphone=(), "
                                         "geolocation=()\r\n"
                                         "Content-Security-Policy: " +
                                         contentSecurityPolicy() +
                                         "\r\n"
                                         "Connection: close\r\n"
                                         "\r\n";
    QByteArray head;
    head.reserve(fixedLines.size() + contentType.size() + 80);
    // For ok and a length of 5 the head begins "HTTP/1.1 200 OK\r\nContent-Length:
    // 5\r\nContent-Type: ", and the fixed lines close it with the empty line.
    head.append("HTTP/1.1 ")
        .append(QByteArray::number(status.code))
        .append(' ')
        .append(status.reason)
        .append("\r\nContent-Length: ")
        .append(QByteArray::number(contentLength))
        .append("\r\nContent-Type: ")
        .append(contentType)
        .append("\r\n")
        .append(fixedLines);
    return head;
}

QByteArray emptyResponse(Status status)
{
    // A head with Content-Length 0 is already a complete response, so no body follows.
    return responseHead(status, "text/plain", 0);
}

} // namespace loopback
