/*
 * Tests ClientAuthAPI against an in-process FakeService: each slot routes a canned FakeResponse
 * with on(), sends a request through a fresh client, and waits for it with awaitTask before
 * checking the result's value or the type of its error. Most checks are data-driven, with a _data
 * slot that fills QTest rows and a body that fetches them. The fake service is shared by every
 * slot: it is trusted once in initTestCase and reset before each test. NetworkSession::shared() is
 * process-wide, so any slot that changes its idle time-out relies on cleanup() to set it back to
 * 60 seconds for the next one.
 */
#include "AwaitTask.h"
#include "FakeService.h"
#include "LoopbackPorts.h"
#include "ServicePaths.h"
#include "TestHome.h"

#include "core/AuthToolError.h"
#include "service/ClientAuthAPI.h"
#include "service/NetworkError.h"
#include "service/NetworkSession.h"

#include <QJsonArray>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The kind of result an answerReading row expects: a parsed envelope, an AuthToolError that is
// either a plain message or a credential failure, a PlatformError in the JSON domain, or a
// NetworkError.
enum class Outcome { envelope, message, credentialInvalid, jsonError, networkError };

// Builds a JSON object from a brace list of key and value pairs; insert replaces, so a repeated
// key keeps its last value.
QJsonObject object(std::initializer_list<QPair<QString, QJsonValue>> pairs)
{
    QJsonObject result;
    for (const auto &pair : pairs)
        result.insert(pair.first, pair.second);
    return result;
}

// A release answer of exactly `size` bytes.
QByteArray releaseAnswerOf(qsizetype size)
{
    // The head and tail are fixed, and the 'n' filler inside the notes string makes up the rest,
    // so the total is exactly `size`; with the three-byte tail, size 100 gets 97 minus the head's
    // length in filler. `size` must be at least head plus tail.
    const QByteArray head = R"({"code":0,"data":{"version":"1.4.0","sha256":"ab","notes":")";
    const QByteArray tail = R"("}})";
    return head + QByteArray(size - head.size() - tail.size(), 'n') + tail;
}

// The process's resident memory in bytes.
qint64 residentBytes()
{
    // Reads Linux's statm file, whose second space-separated field is the count of resident pages,
    // and turns it into bytes by multiplying by the page size.
    QFile statm(QStringLiteral("/proc/self/statm"));
    // Where the file cannot be opened, the reading is 0.
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

} // namespace

// Registers Outcome with the meta-type system so it can be a QTest column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Outcome)

class ClientAuthAPITest final : public QObject
{
    Q_OBJECT

private:
    // One fake service for the whole test object; it records every request it receives so slots
    // can inspect them afterwards.
    FakeService m_service;
    // Builds a new client on each call, aimed at the fake's base URL, so clients do not carry
    // state from one request to the next.
    ClientAuthAPI api() const { return ClientAuthAPI(m_service.baseURL()); }

private Q_SLOTS:
    // Makes the shared session trust the fake's certificate; without it every request would fail
    // its TLS handshake.
    void initTestCase() { m_service.trustInSession(); }
    // Returns the fake to a fresh state before each test function, so the request counts checked
    // later start from zero.
    void init() { m_service.reset(); }
    // Several slots shorten or lengthen the idle time-out on the process-wide session; this
    // restores it for whatever runs next.
    void cleanup() { NetworkSession::shared().setIdleTimeout(60s); }

    // Rows map a status and body to an outcome. Any 200 with a JSON object is an envelope,
    // whatever its code. A 401 uses its message when that is non-empty and otherwise a fixed text,
    // and it ignores any reason. Other statuses prefer data.reason, then a top-level reason even
    // when empty, then a non-empty message, then a text chosen by status.
    void answerReading_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("text");

        const QJsonObject payload = object({{"token", "t"}});
        QTest::newRow("200 code 0 with data")
            << FakeResponse::envelope(payload) << Outcome::envelope << QString();
        // The non-zero code and the missing data do not make this an error; only the status and
        // the shape of the body are judged here.
        QTest::newRow("200 non-zero code without data")
            << FakeResponse::json(200, object({{"code", 4001}, {"message", "未就绪"}}))
            << Outcome::envelope << QString();
        QTest::newRow("401 with message")
            << FakeResponse::json(401, object({{"message", "令牌已撤销"}}))
            << Outcome::credentialInvalid << QStringLiteral("令牌已撤销");
        QTest::newRow("401 empty body") << FakeResponse::raw(401, {}) << Outcome::credentialInvalid
                                        << QStringLiteral("本机登录状态已过期，请重新登录。");
        QTest::newRow("401 empty message")
            << FakeResponse::json(401, object({{"message", ""}})) << Outcome::credentialInvalid
            << QStringLiteral("本机登录状态已过期，请重新登录。");
        // A reason field that would decide the text at another status is ignored at 401.
        QTest::newRow("401 reason never wins")
            << FakeResponse::json(401, object({{"reason", "token_revoked"}}))
            << Outcome::credentialInvalid << QStringLiteral("本机登录状态已过期，请重新登录。");
        QTest::newRow("500 reason in data beats top reason and message")
            << FakeResponse::json(500, object({{"data", object({{"reason", "inner"}})},
                                               {"reason", "outer"},
                                               {"message", "服务错误"}}))
            << Outcome::message << QStringLiteral("授权失败：inner");
        QTest::newRow("500 top-level reason")
            << FakeResponse::json(500, object({{"reason", "outer"}, {"message", "服务错误"}}))
            << Outcome::message << QStringLiteral("授权失败：outer");
        // An empty reason still takes priority over the message, which leaves the prefix with
        // nothing after it.
        QTest::newRow("400 empty reason still counts")
            << FakeResponse::json(400, object({{"reason", ""}, {"message", "坏请求"}}))
            << Outcome::message << QStringLiteral("授权失败：");
        QTest::newRow("503 with message")
            << FakeResponse::json(503, object({{"message", "维护中"}})) << Outcome::message
            << QStringLiteral("维护中");
        QTest::newRow("503 empty message")
            << FakeResponse::json(503, object({{"message", ""}})) << Outcome::message
            << QStringLiteral("授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。");
        // The HTML body yields no fields, so the text comes from the status alone, the same text
        // httpErrorMessage gives 403.
        QTest::newRow("403 html") << FakeResponse::raw(403, "<html>denied</html>", "text/html")
                                  << Outcome::message
                                  << QStringLiteral("授权登录已失效，请重新登录。");
        QTest::newRow("404 empty")
            << FakeResponse::raw(404, {}) << Outcome::message
            << QStringLiteral("未找到授权服务，请确认当前管理工具版本或授权接口环境。");
        QTest::newRow("429 empty") << FakeResponse::raw(429, {}) << Outcome::message
                                   << QStringLiteral("授权服务返回异常：HTTP 429");
        // A redirect that is not followed is the answer, refused like any other.
        QTest::newRow("305 is not followed")
            << FakeResponse::redirect(305, QUrl(QStringLiteral("/elsewhere"))) << Outcome::message
            << QStringLiteral("授权服务返回异常：HTTP 305");
        // An array parses as JSON but is not an object, so it becomes a service format message.
        // The HTML and empty rows below fail to parse at all and surface as PlatformError.
        QTest::newRow("200 json array") << FakeResponse::raw(200, "[1,2]") << Outcome::message
                                        << QStringLiteral("授权服务响应格式异常。");
        QTest::newRow("200 html") << FakeResponse::raw(200, "<html></html>", "text/html")
                                  << Outcome::jsonError << QString();
        QTest::newRow("200 empty body")
            << FakeResponse::raw(200, {}) << Outcome::jsonError << QString();
        // The fake closes the connection instead of answering, which is a transport failure rather
        // than a service answer.
        QTest::newRow("connection dropped") << FakeResponse::hangUp() << Outcome::networkError
                                            << QStringLiteral("网络连接已中断。");
    }

    void answerReading()
    {
        QFETCH(FakeResponse, response);
        QFETCH(Outcome, outcome);
        QFETCH(QString, text);
        m_service.on("GET", "/probe", response);

        // Uses awaitTask's default wait; `finished` tells a completed task from one that was still
        // pending when the wait ended.
        const auto result = awaitTask(api().get(QStringLiteral("/probe")));
        QVERIFY(result.finished);
        switch (outcome) {
        case Outcome::envelope:
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            break;
        case Outcome::message:
        case Outcome::credentialInvalid: {
            const auto error = result.errorAs<AuthToolError>();
            QVERIFY2(error, qPrintable(result.errorText()));
            // Both outcomes are AuthToolError; only isCredentialInvalid() tells a credential
            // failure apart from a plain message.
            QCOMPARE(error->isCredentialInvalid(), outcome == Outcome::credentialInvalid);
            QCOMPARE(error->text(), text);
            // An answer from the service, however malformed, must never be taken for a missing
            // network.
            QVERIFY(!isNetworkError(result.error));
            break;
        }
        case Outcome::jsonError: {
            const auto error = result.errorAs<PlatformError>();
            QVERIFY2(error, qPrintable(result.errorText()));
            QCOMPARE(error->domain(), jsonErrorDomain);
            break;
        }
        case Outcome::networkError: {
            const auto error = result.errorAs<NetworkError>();
            QVERIFY2(error, qPrintable(result.errorText()));
            QCOMPARE(error->description(), text);
            QVERIFY(isNetworkError(result.error));
            break;
        }
        }
    }

    // An answer longer than any real one ends while it streams, as a failure of the
    // service, not of the network; memory stays flat.
    void oversizedAnswerIsRefusedWhileItStreams_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("refused");
        // The limit is inclusive: a body of exactly maxServiceAnswerBytes is accepted, and one
        // byte more is refused.
        const qsizetype limit = maxServiceAnswerBytes;
        const FakeResponse atTheLimit = FakeResponse::raw(200, releaseAnswerOf(limit));
        const FakeResponse overTheLimit = FakeResponse::raw(200, releaseAnswerOf(limit + 1));
        QTest::newRow("at the limit") << atTheLimit << false;
        QTest::newRow("at the limit, chunked") << atTheLimit.inChunks() << false;
        QTest::newRow("one byte over") << overTheLimit << true;
        QTest::newRow("one byte over, chunked") << overTheLimit.inChunks() << true;
        QTest::newRow("endless") << FakeResponse::endless() << true;
        QTest::newRow("endless, chunked") << FakeResponse::endless().inChunks() << true;
        // The announced length of 1,000,000,000 bytes is not trusted up front; the body still
        // streams until the counted bytes pass the limit.
        QTest::newRow("endless, announced as 1 GB")
            << FakeResponse::endless().announcing(1'000'000'000) << true;
        // An error status does not exempt a body from the cap; the lambda builds a chunked,
        // endless 500 in place.
        QTest::newRow("endless refusal, chunked")
            << [] {
                   FakeResponse response = FakeResponse::endless().inChunks();
                   response.status = 500;
                   return response;
               }()
            << true;
        // A 302 without a Location header cannot be followed, so its own endless body is read and
        // capped like any other answer.
        QTest::newRow("endless 302 without Location") << FakeResponse::endless(302) << true;
        // A compressed answer counts once inflated; a bomb of 1 GB, 1,000:1, ends in seconds.
        QTest::newRow("at the limit, gzip") << atTheLimit.compressed("gzip") << false;
        QTest::newRow("at the limit, deflate") << atTheLimit.compressed("deflate") << false;
        QTest::newRow("one byte over, gzip") << overTheLimit.compressed("gzip") << true;
        QTest::newRow("gzip bomb of 1 GB")
            << FakeResponse::compressionBomb("gzip", 1'000'000'000) << true;
        QTest::newRow("deflate bomb of 1 GB")
            << FakeResponse::compressionBomb("deflate", 1'000'000'000) << true;
    }

    void oversizedAnswerIsRefusedWhileItStreams()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, refused);
        // 20 seconds exceeds the 10-second wait below, so a finished task proves the size cap
        // ended the reply, not the idle time-out.
        NetworkSession::shared().setIdleTimeout(20s);
        m_service.on("GET", servicePaths::pluginRelease, response);
        // Taken just before the request so that only growth during the reply is measured.
        const qint64 before = residentBytes();

        // Within seconds, well before the idle time-out ends a stalled reply.
        const auto result = awaitTask(api().latestRelease(QStringLiteral("macos")), 10s);
        QVERIFY(result.finished);
        // 64 × 1024 × 1024 is 67,108,864 bytes; a bomb that inflates to 1 GB stays under this only
        // if the bytes are counted and dropped as they arrive.
        QVERIFY(residentBytes() - before < 64 * 1024 * 1024);
        if (!refused) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            // "1.4.0" comes from the head written by releaseAnswerOf, so matching it proves the
            // at-limit body was parsed in full.
            QCOMPARE(result.value->version, QStringLiteral("1.4.0"));
            return;
        }
        const auto error = result.errorAs<AuthToolError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        // The refusal is reported as a service answer that is too large, raised as an
        // AuthToolError and not as a network failure.
        QCOMPARE(error->text(), QStringLiteral("服务返回的数据过大。"));
        QVERIFY(!isNetworkError(result.error));
    }

    void envelopeFields()
    {
        // Field types are loosened: the string "7" reads as code 7, the number 12 reads as message
        // "12", and an array in data is dropped.
        m_service.on("GET", "/probe",
                     FakeResponse::json(
                         200, object({{"code", "7"}, {"message", 12}, {"data", QJsonArray{1}}})));
        const auto result = awaitTask(api().get(QStringLiteral("/probe")));
        QVERIFY(result.succeeded());
        QCOMPARE(result.value->code, 7);
        QCOMPARE(result.value->message, QStringLiteral("12"));
        QVERIFY(!result.value->data); // an array is not a data object

        // Re-registering the same route replaces the previous answer.
        m_service.on("GET", "/probe", FakeResponse::envelope(object({{"a", 1}})));
        const auto withData = awaitTask(api().get(QStringLiteral("/probe")));
        // The envelope helper answers with code 0 and its object as data.
        QCOMPARE(withData.value->code, 0);
        QCOMPARE(withData.value->data, object({{"a", 1}}));
    }

    void idleTimeoutIsNotACancel()
    {
        // With only 300 ms allowed and a reply that never arrives, the time-out fires quickly.
        NetworkSession::shared().setIdleTimeout(300ms);
        m_service.on("GET", "/slow", FakeResponse::stall());
        const auto result = awaitTask(api().get(QStringLiteral("/slow")));
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        // The session's own time-out is reported as timedOut, not as a cancel, and unlike a cancel
        // it counts as a network failure.
        QCOMPARE(error->code(), qint64(NetworkError::timedOut));
        QCOMPARE(error->description(), QStringLiteral("请求超时。"));
        QVERIFY(isNetworkError(result.error));
    }

    void answerSlowerThanTimeoutButNeverIdle()
    {
        // The time-out counts idle time: a late answer within it still arrives.
        NetworkSession::shared().setIdleTimeout(10s);
        // The 500 ms delay is well inside the 10-second idle allowance.
        m_service.on("GET", "/late", FakeResponse::envelope({}).after(500ms));
        QVERIFY(awaitTask(api().get(QStringLiteral("/late"))).succeeded());
    }

    void refusedConnection()
    {
        // Holds a local port on which nothing accepts connections; port 0 would mean none could be
        // reserved.
        const RefusingPort closed;
        QVERIFY(closed.port() != 0);
        const ClientAuthAPI client(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closed.port())));
        const auto result = awaitTask(client.get(QStringLiteral("/x")));
        const auto error = result.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), qint64(NetworkError::cannotConnectToHost));
        QVERIFY(isNetworkError(result.error));
    }

    void untrustedCertificateIsRefusedAndNotANetworkError()
    {
        // Replacing the session's TLS settings with the defaults drops trust in the fake's
        // certificate.
        NetworkSession::shared().setSslConfiguration(QSslConfiguration::defaultConfiguration());
        m_service.on("GET", "/probe", FakeResponse::envelope({}));
        const auto result = awaitTask(api().get(QStringLiteral("/probe")));
        // Trust is restored right after the wait and before any check, because a failed QVERIFY
        // returns early and would leave the shared session untrusted for later tests.
        m_service.trustInSession();
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->code(), qint64(NetworkError::secureConnectionFailed));
        QVERIFY(!isNetworkError(result.error));
        // The handshake fails before any HTTP exchange, so the fake records nothing.
        QVERIFY(m_service.requests().isEmpty());
    }

    // Only a NetworkError whose code means the network is missing counts. An AuthToolError, a
    // PlatformError that carries the timedOut code, a cancel and a null exception pointer all do
    // not.
    void isNetworkErrorOnlyForMissingNetwork()
    {
        QVERIFY(!isNetworkError(AuthToolError::message(QStringLiteral("x"))));
        QVERIFY(!isNetworkError(PlatformError(urlErrorDomain, NetworkError::timedOut, {})));
        QVERIFY(!isNetworkError(NetworkError(NetworkError::cancelled, {})));
        QVERIFY(isNetworkError(NetworkError(NetworkError::notConnectedToInternet, {})));
        QVERIFY(!isNetworkError(std::exception_ptr()));
    }

    void transportFailureCodes_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<bool>("ourTimeout");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("networkMissing");
        // OperationCanceledError splits on the ourTimeout flag: the session's idle time-out
        // becomes timedOut and counts as a network failure, while any other cancel becomes
        // cancelled and does not.
        QTest::newRow("our idle time-out") << QNetworkReply::OperationCanceledError << true
                                           << qint64(NetworkError::timedOut) << true;
        QTest::newRow("cancel") << QNetworkReply::OperationCanceledError << false
                                << qint64(NetworkError::cancelled) << false;
        QTest::newRow("host not found") << QNetworkReply::HostNotFoundError << false
                                        << qint64(NetworkError::cannotFindHost) << true;
        QTest::newRow("refused") << QNetworkReply::ConnectionRefusedError << false
                                 << qint64(NetworkError::cannotConnectToHost) << true;
        // How Linux reports "network unreachable" and "no route to host".
        QTest::newRow("unreachable") << QNetworkReply::UnknownNetworkError << false
                                     << qint64(NetworkError::cannotConnectToHost) << true;
        QTest::newRow("closed") << QNetworkReply::RemoteHostClosedError << false
                                << qint64(NetworkError::networkConnectionLost) << true;
        // TLS and redirect-loop failures point at the service and not at connectivity, so they do
        // not count as network failures.
        QTest::newRow("tls") << QNetworkReply::SslHandshakeFailedError << false
                             << qint64(NetworkError::secureConnectionFailed) << false;
        QTest::newRow("redirect loop") << QNetworkReply::TooManyRedirectsError << false
                                       << qint64(NetworkError::badServerResponse) << false;
    }

    void transportFailureCodes()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(bool, ourTimeout);
        QFETCH(qint64, code);
        QFETCH(bool, networkMissing);
        // The mapping is exercised directly, without a real reply; the last argument is passed as
        // "x".
        const NetworkError failure =
            NetworkError::fromReply(error, ourTimeout, QStringLiteral("x"));
        QCOMPARE(failure.code(), code);
        QCOMPARE(isNetworkError(failure), networkMissing);
        // Every mapped code must come with some description for the user.
        QVERIFY(!failure.description().isEmpty());
    }

    void requestShape()
    {
        m_service.on("POST", "/post", FakeResponse::envelope({}));
        m_service.on("GET", "/get", FakeResponse::envelope({}));
        // The body is sent as compact JSON with the non-ASCII value kept as raw UTF-8.
        QVERIFY(awaitTask(api().post(QStringLiteral("/post"), object({{"k", "值"}}),
                                     QStringLiteral("tok")))
                    .succeeded());
        // Passing an explicit null QString differs from omitting the token: the one below sends no
        // Authorization header at all.
        QVERIFY(awaitTask(api().get(QStringLiteral("/get?a=1"), QString())).succeeded());
        QVERIFY(awaitTask(api().get(QStringLiteral("/get"))).succeeded());

        const auto &requests = m_service.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(requests[0].body, QByteArray(R"({"k":"值"})"));
        QCOMPARE(requests[1].method, QByteArray("GET"));
        // The query string is split off the path and sent as given.
        QCOMPARE(requests[1].rawQuery, QStringLiteral("a=1"));
        QVERIFY(!requests[1].hasHeader("Content-Type"));
        // An empty token still sends the header.
        QVERIFY(requests[1].hasHeader("Authorization"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer"));
        QVERIFY(!requests[2].hasHeader("Authorization"));
    }

    void bearerTokenNeverLeavesTheService_data()
    {
        // Whether the fake's redirect body is short or endless; the endless row shows the redirect
        // is judged at its head, before any body is read.
        QTest::addColumn<bool>("endless"); // the redirect's body
        QTest::newRow("short") << false;
        QTest::newRow("endless") << true;
    }

    void bearerTokenNeverLeavesTheService()
    {
        QFETCH(bool, endless);
        // The 20-second idle time-out outlasts the 10-second wait, so only a refusal at the head
        // can finish the endless row in time.
        NetworkSession::shared().setIdleTimeout(20s);
        // A second fake service acts as another origin; a request reaching it would mean the
        // redirect was followed.
        FakeService elsewhere;
        elsewhere.on("GET", "/x", FakeResponse::envelope({}));
        const QUrl target = elsewhere.url("/x");
        m_service.on("GET", "/moved",
                     endless ? FakeResponse::endlessRedirect(302, target.toEncoded())
                             : FakeResponse::redirect(302, target));

        const auto withToken =
            awaitTask(api().get(QStringLiteral("/moved"), QStringLiteral("T")), 10s);
        QVERIFY(withToken.finished);
        // A redirect away from the service, made while a bearer token is present, fails as a
        // NetworkError instead of being followed.
        QVERIFY(withToken.errorAs<NetworkError>());
        QVERIFY(elsewhere.requests().isEmpty());

        // Requests without a credential follow redirects as usual.
        const auto withoutToken = awaitTask(api().get(QStringLiteral("/moved")), 10s);
        QVERIFY2(withoutToken.succeeded(), qPrintable(withoutToken.errorText()));
        QCOMPARE(elsewhere.requests().size(), 1);
        // Even when followed, the redirect carries no Authorization header, because none was
        // given.
        QVERIFY(!elsewhere.requests().first().hasHeader("Authorization"));
    }

    // A redirect is followed at its head, its own body never waited for: 307 and 308 repeat
    // the request, the others ask for the new address with a plain GET.
    void redirectIsFollowedAtItsHead_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("followedWith");
        // An absolute address on the same service; the relative "target" row resolves against
        // "/moved" to the same "/target" path.
        const QByteArray target = m_service.url(QStringLiteral("/target")).toEncoded();
        QTest::newRow("GET, 302") << QByteArray("GET") << 302 << target << QByteArray("GET");
        QTest::newRow("GET, 308 to a relative address")
            << QByteArray("GET") << 308 << QByteArray("target") << QByteArray("GET");
        QTest::newRow("POST, 302") << QByteArray("POST") << 302 << target << QByteArray("GET");
        QTest::newRow("POST, 303") << QByteArray("POST") << 303 << target << QByteArray("GET");
        // Only the 307 row keeps POST. The 302 and 303 rows turn POST into a GET without a body.
        QTest::newRow("POST, 307") << QByteArray("POST") << 307 << target << QByteArray("POST");
    }

    void redirectIsFollowedAtItsHead()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, followedWith);
        // The redirect bodies are endless, so the 10-second wait can succeed only if the client
        // moves on at the head.
        NetworkSession::shared().setIdleTimeout(20s);
        m_service.on(method, "/moved", FakeResponse::endlessRedirect(status, location));
        m_service.on(followedWith, "/target", FakeResponse::envelope(object({{"a", 1}})));

        const QJsonObject body = object({{"k", "v"}});
        const auto result = awaitTask(
            method == "POST" ? api().post(QStringLiteral("/moved"), body, QStringLiteral("tok"))
                             : api().get(QStringLiteral("/moved"), QStringLiteral("tok")),
            10s);
        QVERIFY(result.finished);
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->data, object({{"a", 1}}));
        const auto followed = m_service.requests(QStringLiteral("/target"));
        // Exactly one request reaches the target, so the redirect was followed once and not
        // repeated.
        QCOMPARE(followed.size(), 1);
        QCOMPARE(followed.first().method, followedWith);
        // Within the service the credential goes along.
        QCOMPARE(followed.first().header("Authorization"), QByteArray("Bearer tok"));
        // A repeated POST must carry the original body and Content-Type; a GET that follows a
        // redirect must carry neither.
        const bool repeated = followedWith == "POST";
        QCOMPARE(followed.first().body, repeated ? QByteArray(R"({"k":"v"})") : QByteArray());
        QCOMPARE(followed.first().hasHeader("Content-Type"), repeated);
    }

    // A redirect down to http fails as a bad answer, its body unread.
    void redirectToHttpIsRefused()
    {
        NetworkSession::shared().setIdleTimeout(20s);
        // The same fake reached over plain http.
        const QByteArray insecure = m_service.insecureURL(QStringLiteral("/x")).toEncoded();
        m_service.on("GET", "/moved", FakeResponse::endlessRedirect(302, insecure));
        const auto result = awaitTask(api().get(QStringLiteral("/moved")), 10s);
        QVERIFY(result.finished);
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->code(), qint64(NetworkError::badServerResponse));
        // A downgrade is a bad answer from the service, not a sign the network is missing.
        QVERIFY(!isNetworkError(result.error));
    }

    // Up to 50 redirects are followed, each at its head; the 51st is refused.
    void redirectLimit_data() { addRedirectLimitRows(); }

    // onRedirectChain registers a chain of `redirects` hops ending in an envelope and returns the
    // first hop's address.
    void redirectLimit()
    {
        QFETCH(int, redirects);
        NetworkSession::shared().setIdleTimeout(20s);
        const QUrl first = m_service.onRedirectChain(redirects, FakeResponse::envelope({}));
        // Only the path is passed, since the client resolves it against its own base URL.
        const auto result = awaitTask(api().get(first.path()), 10s);
        QVERIFY(result.finished);
        if (redirects <= 50) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            return;
        }
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->code(), qint64(NetworkError::badServerResponse));
        // When the limit is exceeded, the hop named by the row's count is never requested, so the
        // chain stops before that hop is fetched.
        QVERIFY(m_service.requests(QStringLiteral("/hop%1").arg(redirects)).isEmpty());
    }

    void invalidBaseURLSendsNothing()
    {
        // An empty URL is invalid, so the client refuses before sending anything and reports it as
        // an AuthToolError with a fixed text.
        const ClientAuthAPI client{QUrl()};
        const auto result = awaitTask(client.get(QStringLiteral("/x")));
        const auto error = result.errorAs<AuthToolError>();
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("授权服务地址无效,请联系 Halvra 支持。"));
    }

    void webURL_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // A path with or without a leading slash resolves to the same address under the base.
        QTest::newRow("leading slash") << "/pricing"
                                       << "https://halvra.example/pricing";
        QTest::newRow("no leading slash") << "pricing"
                                          << "https://halvra.example/pricing";
        // An absolute address is returned unchanged instead of being joined to the base.
        QTest::newRow("absolute elsewhere") << "https://other.example/x?y=1"
                                            << "https://other.example/x?y=1";
        QTest::newRow("nested") << "/settings/devices"
                                << "https://halvra.example/settings/devices";
    }

    void webURL()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const ClientAuthAPI client(QUrl(QStringLiteral("https://halvra.example/")));
        QCOMPARE(client.webURL(path).toString(), expected);
    }

    void urlEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The unreserved characters pass through; everything else, including '/', is
        // percent-encoded.
        QTest::newRow("unreserved") << "aZ09-._~"
                                    << "aZ09-._~";
        // A blank becomes %20 rather than '+', and '%' itself is escaped so the output decodes
        // back unambiguously.
        QTest::newRow("blank and percent") << "a b%"
                                           << "a%20b%25";
        // Non-ASCII text is encoded as its UTF-8 bytes, three in this case.
        QTest::newRow("chinese") << "中"
                                 << "%E4%B8%AD";
        QTest::newRow("query delimiters") << "x&y=z+w?v#u/t"
                                          << "x%26y%3Dz%2Bw%3Fv%23u%2Ft";
    }

    void urlEncode()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::urlEncode(text), expected);
    }

    void httpErrorMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        // 401 and 403 share one text, and the whole range 500 to 599 shares another.
        QTest::newRow("401") << 401 << "授权登录已失效，请重新登录。";
        QTest::newRow("403") << 403 << "授权登录已失效，请重新登录。";
        QTest::newRow("404") << 404 << "未找到授权服务，请确认当前管理工具版本或授权接口环境。";
        QTest::newRow("500") << 500 << "授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。";
        QTest::newRow("599") << 599 << "授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。";
        // Statuses outside the known cases, such as 600 or 302, fall back to a generic text that
        // includes the numeric code.
        QTest::newRow("600") << 600 << "授权服务返回异常：HTTP 600";
        QTest::newRow("302") << 302 << "授权服务返回异常：HTTP 302";
    }

    void httpErrorMessages()
    {
        QFETCH(int, status);
        QFETCH(QString, expected);
        QCOMPARE(httpErrorMessage(status), expected);
        // reasonMessage puts a fixed prefix before the reason text, the same form the
        // answerReading rows expect.
        QCOMPARE(reasonMessage(QStringLiteral("x")), QStringLiteral("授权失败：x"));
    }
};

HALVRA_TEST_GUILESS_MAIN(ClientAuthAPITest)
#include "tst_clientauthapi.moc"
