/*
 * Client of the service's JSON API, from building a request to decoding the answer. makeRequest
 * joins the base URL and a path and adds the JSON body and bearer header. post and get hand that
 * request to send, which streams the reply under a size limit, turns transport failures and
 * refused statuses into AuthToolError, and reads the body into an APIEnvelope. Each endpoint
 * method passes a copy of the client to a free coroutine, which needs the envelope's "data" and
 * otherwise throws its message or a fallback text. Login is startManagerSession (authId, login
 * page, lifetime) followed by poll until the status is "ready".
 */
#include "service/ClientAuthAPI.h"

#include "core/AuthToolError.h"
#include "core/Configuration.h"
#include "core/FileLayout.h"
#include "core/JsonValues.h"
#include "core/Text.h"
#include "core/WebAddress.h"
#include "service/NetworkError.h"
#include "service/NetworkSession.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <limits>

namespace {

const QString startPath = QStringLiteral("/api/integrations/client-auth/start");
// The authId is percent-encoded before it is appended to this query, in pollWith.
const QString statusPath = QStringLiteral("/api/integrations/client-auth/status?authId=");
const QString sessionPath = QStringLiteral("/api/integrations/client-auth/session");
const QString logoutPath = QStringLiteral("/api/integrations/client-auth/logout");

// How much Qt may hold of an answer before it stops reading from the socket.
constexpr qint64 answerReadBufferSize = 64 * 1024;

// The product is inserted as given and only the platform is encoded; releasePath("manager", "mac
// os") gives "/api/client/software/manager/releases/latest?platform=mac%20os&channel=stable".
QString releasePath(const QString &product, const QString &platform)
{
    return QStringLiteral("/api/client/software/") + product +
           QStringLiteral("/releases/latest?platform=") + urlEncode(platform) +
           QStringLiteral("&channel=stable");
}

// The envelope's own message when it has one (an empty text included), else the fallback.
AuthToolError missingData(const APIEnvelope &envelope, const QString &fallback)
{
    return AuthToolError::message(envelope.message.value_or(fallback));
}

// Picks the text of a refused answer in this order: for 401 always credentialInvalid, with the
// service's message when it is non-empty, else a fixed re-login text; otherwise the reason code
// through reasonMessage, then a non-empty message, then httpErrorMessage. For example, 403 with
// body {"data":{"reason":"x"}} gives reasonMessage("x").
AuthToolError refusal(int status, const QByteArray &body)
{
    QJsonObject object;
    // A body that is no JSON object (empty, or a proxy's HTML page) leaves the object empty, so
    // only the status decides.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject())
        object = document.object();

    std::optional<QString> reason;
    // A reason inside "data" wins over one at the top level; an empty reason string still counts
    // as a reason.
    if (const auto data = dictionaryValue(object.value(QLatin1String("data"))))
        reason = stringValue(data->value(QLatin1String("reason")));
    if (!reason)
        reason = stringValue(object.value(QLatin1String("reason")));
    const auto message = stringValue(object.value(QLatin1String("message")));

    if (status == 401) {
        if (message && !message->isEmpty())
            return AuthToolError::credentialInvalid(*message);
        return AuthToolError::credentialInvalid(QStringLiteral("本机登录状态已过期，请重新登录。"));
    }
    if (reason)
        return AuthToolError::message(reasonMessage(*reason));
    if (message && !message->isEmpty())
        return AuthToolError::message(*message);
    return AuthToolError::message(httpErrorMessage(status));
}

// A session is started only when the answer has both an authId and an https login URL; anything
// less throws the envelope's message or the creation-failure text.
QCoro::Task<StartAuthResult> startSessionWith(ClientAuthAPI api)
{
    const QJsonObject body{
        {QStringLiteral("grantType"), managerGrantType},
        {QStringLiteral("productCode"), managerProductCode},
        {QStringLiteral("clientType"), clientType},
        {QStringLiteral("clientVersion"), appVersion()},
        {QStringLiteral("platform"), QStringLiteral("darwin")},
    };
    const APIEnvelope envelope = co_await api.post(startPath, body);
    if (envelope.data) {
        const QJsonObject &data = *envelope.data;
        const auto authId = stringValue(data.value(QLatin1String("authId")));
        // A login page must be a secure web page; anything else counts as not parsing.
        const auto url =
            webAddress(stringValue(data.value(QLatin1String("loginUrl"))), WebScheme::httpsOnly);
        if (authId && url) {
            const auto expiresIn = intValue(data.value(QLatin1String("expiresIn")));
            // A missing or unreadable "expiresIn" counts as 600 seconds.
            co_return StartAuthResult{*authId, *url, expiresIn.value_or(600)};
        }
    }
    throw missingData(envelope, QStringLiteral("授权会话创建失败。"));
}

using Clock = std::chrono::steady_clock;

QCoro::Task<ReadyAuthResult> pollWith(ClientAuthAPI api, QString authId, qint64 expiresIn,
                                      ClientAuthAPI::ContinueCondition shouldContinue)
{
    const ClientAuthAPI::PollTiming &timing = api.pollTiming();
    const auto start = timing.now();
    // At least 60 seconds whatever the service says: an expiresIn of 30 or a negative value still
    // polls for 60 s.
    const qint64 lifetime = std::max<qint64>(60, expiresIn);
    // A lifetime too long to count on the clock never runs out.
    const qint64 room =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - start).count();
    // The deadline comes from the injected clock, so tests can move past it without waiting; the
    // sleep below uses a real timer.
    const std::optional<Clock::time_point> deadline =
        lifetime < room ? std::optional(start + std::chrono::seconds(lifetime)) : std::nullopt;
    const QString path = statusPath + urlEncode(authId);
    while (true) {
        // Checked before each query, so a query that is running when the deadline passes is still
        // awaited, and a "ready" answer to it is accepted.
        if (deadline && timing.now() >= *deadline)
            throw AuthToolError::message(QStringLiteral("授权会话已超时，请重新登录。"));
        // An empty condition is never called, and the poll then ends only on an answer or at the
        // deadline.
        if (shouldContinue && !(co_await shouldContinue()))
            throw AuthToolError::message(QStringLiteral("登录窗口已关闭，请重新点击“登录”。"));
        const APIEnvelope envelope = co_await api.get(path);
        const QJsonObject data = envelope.data.value_or(QJsonObject());
        // An answer without "data" or without a textual status is neither ready nor denied, and
        // the poll goes on.
        const QString status = stringValue(data.value(QLatin1String("status"))).value_or(QString());
        if (status == QLatin1String("ready"))
            co_return ReadyAuthResult{data};
        if (status == QLatin1String("denied")) {
            const auto reason = stringValue(data.value(QLatin1String("reason")));
            // A denial without a reason is reported with the code "unknown".
            throw AuthToolError::message(reasonMessage(reason.value_or(QStringLiteral("unknown"))));
        }
        co_await QCoro::sleepFor(timing.interval);
    }
}

// The token goes out as a bearer header; an answer without "data" throws the envelope's message or
// the fallback text.
QCoro::Task<ReadyAuthResult> managerSessionWith(ClientAuthAPI api, QString token)
{
    const APIEnvelope envelope = co_await api.get(sessionPath, token);
    if (!envelope.data)
        throw missingData(envelope, QStringLiteral("管理器登录状态不可用。"));
    co_return ReadyAuthResult{*envelope.data};
}

// The answer's content is ignored, but a transport failure or a refused status still throws
// through send.
QCoro::Task<> logoutWith(ClientAuthAPI api, QString token)
{
    co_await api.post(logoutPath, QJsonObject(), token);
}

// One body for all three release queries: each supplies its path, its fallback text and a decoder
// that is applied to "data".
template <typename Record>
QCoro::Task<Record> releaseWith(ClientAuthAPI api, QString path, QString fallback,
                                Record (*decode)(const QJsonObject &))
{
    const APIEnvelope envelope = co_await api.get(path);
    if (!envelope.data)
        throw missingData(envelope, fallback);
    co_return decode(*envelope.data);
}

} // namespace

ClientAuthAPI::ClientAuthAPI()
    : ClientAuthAPI(QUrl(officialClientAuthBaseURL()))
{}

ClientAuthAPI::ClientAuthAPI(const QUrl &baseURL)
    : m_baseURL(baseURL)
{}

// Returns the path unchanged when it parses strictly as a URL with a scheme. Otherwise the path,
// with a "/" put in front when it has none, is appended to the base URL with its slashes trimmed.
// If that join does not parse, the bare base URL is returned.
QUrl ClientAuthAPI::webURL(const QString &path) const
{
    const QUrl given(path, QUrl::StrictMode);
    if (!path.isEmpty() && given.isValid() && !given.scheme().isEmpty())
        return given;
    const QString base = trimmingCharacter(m_baseURL.toString(QUrl::FullyEncoded), u'/');
    const QUrl joined(base + (path.startsWith(u'/') ? path : QStringLiteral("/") + path),
                      QUrl::StrictMode);
    return joined.isValid() ? joined : m_baseURL;
}

ServiceRequest ClientAuthAPI::makeRequest(const QString &path, const QByteArray &method,
                                          const std::optional<QJsonObject> &body,
                                          const std::optional<QString> &bearerToken) const
{
    // Unlike webURL this is plain concatenation, so the path must bring its own leading "/". An
    // empty base leaves a relative URL, which throws.
    const QString text = m_baseURL.toString(QUrl::FullyEncoded) + path;
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative())
        throw AuthToolError::message(QStringLiteral("授权服务地址无效,请联系 Halvra 支持。"));

    // The body stays empty and no Content-Type is set unless a JSON body is given.
    ServiceRequest result{QNetworkRequest(url), method, {}};
    if (body) {
        result.request.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QByteArrayLiteral("application/json"));
        result.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    if (bearerToken) {
        // The token is sent as UTF-8 after "Bearer ".
        result.request.setRawHeader(QByteArrayLiteral("Authorization"),
                                    QByteArrayLiteral("Bearer ") + bearerToken->toUtf8());
        // A redirect carries the header along, to whatever host it names.
        result.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::SameOriginRedirectPolicy);
    }
    return result;
}

// Coroutines, so that a request that cannot be built fails through the task like any
// other failure; `this` is only read before the first suspension.
QCoro::Task<APIEnvelope> ClientAuthAPI::post(QString path, QJsonObject body,
                                             std::optional<QString> bearerToken) const
{
    // Because this is a coroutine, the throw in makeRequest reaches the caller only when the task
    // is awaited.
    co_return co_await send(makeRequest(path, QByteArrayLiteral("POST"), body, bearerToken));
}

QCoro::Task<APIEnvelope> ClientAuthAPI::get(QString path, std::optional<QString> bearerToken) const
{
    co_return co_await send(makeRequest(path, QByteArrayLiteral("GET"), std::nullopt, bearerToken));
}

// Static, and it touches no client state, so it can run with no ClientAuthAPI alive.
QCoro::Task<APIEnvelope> ClientAuthAPI::send(ServiceRequest request)
{
    // Qt's own check on a compressed answer (past 10 MB inflated at over 40:1) fails the
    // reply without ending it: it hangs until the idle time-out. The limit below counts the
    // inflated bytes and is far stricter.
    request.request.setDecompressedSafetyCheckThreshold(-1);
    // With the read buffer capped, Qt holds at most 64 KB beyond what collect has taken.
    QNetworkReply *reply =
        NetworkSession::shared().start(request.request, request.method, request.body);
    reply->setReadBufferSize(answerReadBufferSize);

    // Read as it arrives, so that an answer longer than any real one ends while it streams
    // instead of filling the memory.
    QByteArray body;
    bool tooLarge = false;
    // Called on metaDataChanged, on readyRead, once before waiting and once after the reply
    // finishes. After the first overflow every later call returns at once.
    const auto collect = [&] {
        if (tooLarge)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared Content-Length over the limit (say 2 MB against 1 MB) fails the reply before
        // a byte is read.
        bool over = (length.isValid() && length.toLongLong() > maxServiceAnswerBytes) ||
                    body.size() + reply->bytesAvailable() > maxServiceAnswerBytes;
        // A compressed answer is inflated as it is read: never more than one byte past the
        // limit, whatever bytesAvailable() counted.
        while (!over && reply->bytesAvailable() > 0) {
            // Reads at most up to one byte past the limit: with 1,048,000 bytes held it asks for
            // 1,048,576 + 1 − 1,048,000 = 577 bytes.
            const QByteArray piece = reply->read(maxServiceAnswerBytes + 1 - body.size());
            // An empty read ends the loop even if bytesAvailable() still counts bytes, so it
            // cannot spin.
            if (piece.isEmpty())
                break;
            body += piece;
            over = body.size() > maxServiceAnswerBytes;
        }
        if (over) {
            tooLarge = true;
            // Not from inside the reply's own signal, which may be the one awaited.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    {
        // The connections belong to this object and end with the block, so collect, which refers
        // to the coroutine's locals, is never called after the wait.
        QObject context;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, collect);
        QObject::connect(reply, &QNetworkReply::readyRead, &context, collect);
        // Data that came in before the connections were made is taken here, and a reply that has
        // already finished is not waited on for a signal that is already past.
        collect();
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
    }
    // Takes what arrived after the last readyRead; a reply closed by the abort is not read again.
    if (reply->isOpen())
        collect();

    // Read before deleteLater, which frees the reply once control returns to the event loop.
    const auto failure = NetworkSession::transportFailure(reply);
    const auto status = NetworkSession::httpStatus(reply);
    reply->deleteLater();

    // Checked first, so the size message is what the user sees, not whatever the aborted reply
    // reports.
    if (tooLarge)
        throw AuthToolError::message(QStringLiteral("服务返回的数据过大。"));
    if (failure)
        throw *failure;
    if (!NetworkSession::isAccepted(status))
        throw refusal(*status, body);
    // The envelope is read from the size-checked body only after the status has been accepted.
    co_return APIEnvelope::fromObject(dictionaryFromJSON(body));
}

QCoro::Task<StartAuthResult> ClientAuthAPI::startManagerSession() const
{
    // The client is copied into the task, which is why a call may outlive the object it was made
    // on.
    return startSessionWith(*this);
}

QCoro::Task<ReadyAuthResult> ClientAuthAPI::poll(const QString &authId, qint64 expiresIn,
                                                 ContinueCondition shouldContinue) const
{
    return pollWith(*this, authId, expiresIn, std::move(shouldContinue));
}

QCoro::Task<ReadyAuthResult> ClientAuthAPI::managerSession(const QString &token) const
{
    return managerSessionWith(*this, token);
}

QCoro::Task<> ClientAuthAPI::logoutManagerSession(const QString &token) const
{
    return logoutWith(*this, token);
}

QCoro::Task<PluginRelease> ClientAuthAPI::latestRelease(const QString &platform) const
{
    return releaseWith<PluginRelease>(
        *this, releasePath(QStringLiteral("wps-data-analysis"), platform),
        QStringLiteral("插件版本信息不可用。"), PluginRelease::fromData);
}

QCoro::Task<PluginRelease>
ClientAuthAPI::latestOfflineAnalysisRelease(const QString &platform) const
{
    return releaseWith<PluginRelease>(*this, releasePath(offlineAnalysisAPIPath, platform),
                                      QStringLiteral("离线分析版本信息不可用。"),
                                      PluginRelease::fromData);
}

QCoro::Task<ManagerRelease> ClientAuthAPI::latestManagerRelease(const QString &platform) const
{
    return releaseWith<ManagerRelease>(*this, releasePath(QStringLiteral("manager"), platform),
                                       QStringLiteral("管理工具版本信息不可用。"),
                                       &ManagerRelease::fromData);
}

// 401 and 403 share one text, and any status from 500 to 599 another; any other status is reported
// with its number, e.g. 418 gives "…HTTP 418".
QString httpErrorMessage(int status)
{
    if (status == 401 || status == 403)
        return QStringLiteral("授权登录已失效，请重新登录。");
    if (status == 404)
        return QStringLiteral("未找到授权服务，请确认当前管理工具版本或授权接口环境。");
    if (status >= 500 && status <= 599)
        return QStringLiteral("授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。");
    return QStringLiteral("授权服务返回异常：HTTP ") + QString::number(status);
}

QString reasonMessage(const QString &reason)
{
    return QStringLiteral("授权失败：") + reason;
}

// QUrl::toPercentEncoding encodes the UTF-8 bytes and returns only ASCII, so reading the result as
// Latin-1 loses nothing.
QString urlEncode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
