/*
 * Tests ClientAuthAPI against a local FakeService. Each test registers canned answers for a method
 * and path, runs one API coroutine to completion with awaitTask, and checks the value or error
 * text along with the requests the fake recorded. The cases cover starting a login session,
 * polling its status until it is ready, denied, rejected or timed out, the session query, logout,
 * and the latest-release query for three products. initTestCase prepares the fake once, and init
 * resets it before every test, so no route or recorded request carries over.
 */
#include "AwaitTask.h"
#include "FakeService.h"
#include "ServicePaths.h"
#include "TestHome.h"

#include "core/AuthToolError.h"
#include "core/FileLayout.h"
#include "service/ClientAuthAPI.h"
#include "service/NetworkError.h"

#include <QCoro/QCoroTimer>

using namespace std::chrono_literals;

namespace {

const QString startPath = servicePaths::start;
const QString statusPath = servicePaths::status;
const QString sessionPath = servicePaths::session;
const QString logoutPath = servicePaths::logout;

// Wraps a status word as {"status": value}, the data object of a poll answer.
QJsonObject status(const QString &value)
{
    return QJsonObject{{QStringLiteral("status"), value}};
}

// Gives the localized text of a captured error, for lambdas that return only the exception_ptr.
QString errorText(const std::exception_ptr &error)
{
    return localizedDescription(error);
}

} // namespace

class ServiceEndpointsTest final : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    // Each call makes a new client on the fake's base URL.
    ClientAuthAPI api() const { return ClientAuthAPI(m_service.baseURL()); }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }
    void init() { m_service.reset(); }

    void startSendsTheLoginRequest()
    {
        // The envelope carries authId, loginUrl and expiresIn as the success data.
        m_service.on("POST", startPath,
                     FakeResponse::envelope({{"authId", "A1"},
                                             {"loginUrl", "https://halvra.example/login?x=1"},
                                             {"expiresIn", 120}}));
        const auto result = awaitTask(api().startManagerSession());
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->authId, QStringLiteral("A1"));
        QCOMPARE(result.value->loginURL, QUrl(QStringLiteral("https://halvra.example/login?x=1")));
        QCOMPARE(result.value->expiresIn, 120);

        const auto requests = m_service.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, startPath);
        // Starting a session takes no credential, so no Authorization header may be sent.
        QVERIFY(!requests[0].hasHeader("Authorization"));
        QCOMPARE(requests[0].header("Content-Type"), QByteArray("application/json"));
        // The whole JSON body must match exactly; clientVersion comes from appVersion(), and
        // platform is fixed to "darwin".
        QCOMPARE(requests[0].json(), (QJsonObject{{"grantType", "account_session"},
                                                  {"productCode", "halvra_manager"},
                                                  {"clientType", "desktop_tool"},
                                                  {"clientVersion", appVersion()},
                                                  {"platform", "darwin"}}));
    }

    void startReading_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("authId");
        QTest::addColumn<qint64>("expiresIn");

        const QString failed = QStringLiteral("授权会话创建失败。");
        const QString login = QStringLiteral("https://halvra.example/login");
        // A missing expiresIn falls back to 600 seconds.
        QTest::newRow("no expiresIn")
            << FakeResponse::envelope({{"authId", "a"}, {"loginUrl", login}}) << QString() << "a"
            << qint64(600);
        // Decimal text is read as a number: "90" gives 90.
        QTest::newRow("expiresIn as decimal text")
            << FakeResponse::envelope({{"authId", "a"}, {"loginUrl", login}, {"expiresIn", "90"}})
            << QString() << "a" << qint64(90);
        // Unreadable text falls back to 600 instead of failing.
        QTest::newRow("expiresIn unreadable")
            << FakeResponse::envelope({{"authId", "a"}, {"loginUrl", login}, {"expiresIn", "x"}})
            << QString() << "a" << qint64(600);
        // An empty authId is accepted; only a missing one rejects.
        QTest::newRow("empty authId accepted")
            << FakeResponse::envelope({{"authId", ""}, {"loginUrl", login}}) << QString() << ""
            << qint64(600);
        QTest::newRow("missing authId")
            << FakeResponse::envelope({{"loginUrl", login}}) << failed << "" << qint64(0);
        QTest::newRow("missing loginUrl")
            << FakeResponse::envelope({{"authId", "a"}}) << failed << "" << qint64(0);
        // The loginUrl must be a non-empty https address; empty, http and javascript addresses all
        // fail with the same message.
        QTest::newRow("empty loginUrl")
            << FakeResponse::envelope({{"authId", "a"}, {"loginUrl", ""}}) << failed << ""
            << qint64(0);
        QTest::newRow("plain http loginUrl")
            << FakeResponse::envelope({{"authId", "a"}, {"loginUrl", "http://halvra.example/l"}})
            << failed << "" << qint64(0);
        QTest::newRow("script loginUrl")
            << FakeResponse::envelope({{"authId", "a"}, {"loginUrl", "javascript:alert(1)"}})
            << failed << "" << qint64(0);
        // Without a data object, the server message becomes the error text.
        QTest::newRow("no data, message")
            << FakeResponse::json(200, {{"code", 1}, {"message", "请稍后再试"}})
            << QStringLiteral("请稍后再试") << "" << qint64(0);
        // An empty message is still used: QString("") is not null, so this row takes the error
        // branch and expects empty text, not the fallback.
        QTest::newRow("no data, empty message")
            << FakeResponse::json(200, {{"message", ""}}) << QString("") << "" << qint64(0);
        // A data object that fails to read (it has no loginUrl) still yields the server message
        // rather than the fallback.
        QTest::newRow("bad data, message wins over fallback")
            << FakeResponse::json(200,
                                  {{"message", "被拒"}, {"data", QJsonObject{{"authId", "a"}}}})
            << QStringLiteral("被拒") << "" << qint64(0);
    }

    void startReading()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, error);
        QFETCH(QString, authId);
        QFETCH(qint64, expiresIn);
        m_service.on("POST", startPath, response);
        const auto result = awaitTask(api().startManagerSession());
        QVERIFY(result.finished);
        // A null error column marks a success row.
        if (error.isNull()) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            QCOMPARE(result.value->authId, authId);
            QCOMPARE(result.value->expiresIn, expiresIn);
        } else {
            QVERIFY(result.error);
            // Reading failures surface as AuthToolError, not as a network error.
            QVERIFY(result.errorAs<AuthToolError>());
            QCOMPARE(result.errorText(), error);
        }
    }

    void pollWaitsForReady_data()
    {
        QTest::addColumn<qint64>("expiresIn");
        QTest::newRow("granted lifetime") << qint64(600);
        // The lifetime is at least 60 s, and one too long to represent never runs out.
        QTest::newRow("negative") << qint64(-5);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    }

    void pollWaitsForReady()
    {
        QFETCH(qint64, expiresIn);
        // A ready answer carries a token and a user, and the poll returns this data object
        // unchanged.
        const QJsonObject ready{{"status", "ready"}, {"token", "T"}, {"user", QJsonObject()}};
        // The first query sees pending and the second sees ready, so the poll must wait once
        // between them.
        m_service.onSequence(
            "GET", statusPath,
            {FakeResponse::envelope(status("pending")), FakeResponse::envelope(ready)});
        QElapsedTimer clock;
        clock.start();
        // The id holds a space, & and =, to show it is sent as one encoded query value: "a b&c=d"
        // becomes "a%20b%26c%3Dd".
        const auto result = awaitTask(api().poll(QStringLiteral("a b&c=d"), expiresIn));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->data, ready);
        // At least 2.8 s must pass, so the pending answer is followed by a pause rather than an
        // immediate second query.
        QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));

        const auto requests = m_service.requests(statusPath);
        QCOMPARE(requests.size(), 2);
        // The id is one query value, whatever it holds.
        QCOMPARE(requests[0].rawQuery, QStringLiteral("authId=a%20b%26c%3Dd"));
        QCOMPARE(requests[0].method, QByteArray("GET"));
        // Polling sends no credential.
        QVERIFY(!requests[0].hasHeader("Authorization"));
    }

    void pollEnds_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("credentialInvalid");
        // The denial reason is appended to the message; without one, "unknown" is appended.
        QTest::newRow("denied with reason")
            << FakeResponse::envelope({{"status", "denied"}, {"reason", "user_rejected"}})
            << QStringLiteral("授权失败：user_rejected") << false;
        QTest::newRow("denied without reason") << FakeResponse::envelope(status("denied"))
                                               << QStringLiteral("授权失败：unknown") << false;
        // A 401 with an empty body ends the poll with the credential-invalid error.
        QTest::newRow("401 without message")
            << FakeResponse::raw(401, {}) << QStringLiteral("本机登录状态已过期，请重新登录。")
            << true;
        // A dropped connection gives a network error, so credentialInvalid is false for it.
        QTest::newRow("connection lost")
            << FakeResponse::hangUp() << QStringLiteral("网络连接已中断。") << false;
    }

    void pollEnds()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, error);
        QFETCH(bool, credentialInvalid);
        m_service.on("GET", statusPath, response);
        const auto result = awaitTask(api().poll(QStringLiteral("a"), 30));
        QVERIFY(result.finished && result.error);
        QCOMPARE(result.errorText(), error);
        const auto toolError = result.errorAs<AuthToolError>();
        // Only an AuthToolError can flag invalid credentials; a null toolError counts as false.
        QCOMPARE(toolError && toolError->isCredentialInvalid(), credentialInvalid);
        // No second cycle. (Qt itself may resend an idempotent GET whose connection closed
        // before any answer; that is the transport's business.)
        if (!isNetworkError(result.error))
            QCOMPARE(m_service.requests(statusPath).size(), 1);
    }

    void pollTimesOutOnItsClock_data()
    {
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<int>("queries");
        // A short granted lifetime still leaves the user a minute.
        QTest::newRow("short lifetime") << qint64(1) << 20;
        // With 90 s, the queries go out from 0 to 87 s, 30 in all.
        QTest::newRow("granted lifetime") << qint64(90) << 30;
    }

    void pollTimesOutOnItsClock()
    {
        QFETCH(qint64, expiresIn);
        QFETCH(int, queries);
        // Every status query moves the poll's clock on by 3 seconds; the deadline is looked
        // at before each query, so the last one goes out just before it.
        std::chrono::steady_clock::time_point now;
        // The fake clock advances only when a query arrives, so the query count does not depend on
        // real time.
        m_service.onHandler("GET", statusPath, [&now](const RecordedRequest &) {
            now += 3s;
            return FakeResponse::envelope(status("pending"));
        });
        ClientAuthAPI client = api();
        // A 1 ms interval keeps the run short, and the poll reads time from the fake clock instead
        // of the steady clock.
        client.setPollTiming({1ms, [&now] {
                                  return now;
                              }});
        const auto result = awaitTask(client.poll(QStringLiteral("a"), expiresIn));
        QCOMPARE(result.errorText(), QStringLiteral("授权会话已超时，请重新登录。"));
        QCOMPARE(m_service.requests(statusPath).size(), queries);
    }

    void pollAsksShouldContinueBeforeEveryQuery()
    {
        // An empty data object is neither ready nor denied, so the poll keeps going until the
        // callback stops it.
        m_service.on("GET", statusPath, FakeResponse::envelope(QJsonObject()));
        int asked = 0;
        // The callback answers true on its first call and false on its second. One query goes out
        // between the two asks, then the poll ends with the window-closed message.
        const auto result =
            awaitTask(api().poll(QStringLiteral("a"), 600, [&asked]() -> QCoro::Task<bool> {
                co_await QCoro::sleepFor(1ms);
                co_return ++asked < 2;
            }));
        QCOMPARE(result.errorText(), QStringLiteral("登录窗口已关闭，请重新点击“登录”。"));
        QCOMPARE(asked, 2);
        QCOMPARE(m_service.requests(statusPath).size(), 1);

        // Only the recorded requests are cleared; the route stays.
        m_service.clearRequests();
        // A callback that answers false at once ends the poll before any query is sent.
        const auto closedAtOnce = awaitTask(
            api().poll(QStringLiteral("a"), 600, []() -> QCoro::Task<bool> { co_return false; }));
        QCOMPARE(closedAtOnce.errorText(), QStringLiteral("登录窗口已关闭，请重新点击“登录”。"));
        QVERIFY(m_service.requests().isEmpty());
    }

    void sessionQuery()
    {
        // The session query sends the token as a Bearer header and returns the data object.
        m_service.on("GET", sessionPath,
                     FakeResponse::envelope({{"user", QJsonObject{{"name", "张三"}}}}));
        const auto result = awaitTask(api().managerSession(QStringLiteral("tok-1")));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->data.value("user").toObject().value("name").toString(),
                 QStringLiteral("张三"));
        const auto request = m_service.requests(sessionPath).value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));

        // An answer without data gives the session-unavailable fallback.
        m_service.on("GET", sessionPath, FakeResponse::json(200, {{"code", 0}}));
        QCOMPARE(awaitTask(api().managerSession(QStringLiteral("t"))).errorText(),
                 QStringLiteral("管理器登录状态不可用。"));

        // A 401 marks the credential invalid.
        m_service.on("GET", sessionPath, FakeResponse::raw(401, {}));
        const auto rejected = awaitTask(api().managerSession(QStringLiteral("t")));
        QVERIFY(rejected.errorAs<AuthToolError>()->isCredentialInvalid());
    }

    void logout()
    {
        // A non-zero code in the answer still counts as a successful logout.
        m_service.on("POST", logoutPath, FakeResponse::json(200, {{"code", 42}}));
        QVERIFY(awaitTask(api().logoutManagerSession(QStringLiteral("tok"))).succeeded());
        const auto request = m_service.requests(logoutPath).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Logout posts an empty JSON object.
        QCOMPARE(request.body, QByteArray("{}"));
    }

    void releaseQueries_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("fallback");
        // Each product has its own fallback text for an answer without data.
        QTest::newRow("add-in") << "wps-data-analysis"
                                << "插件版本信息不可用。";
        QTest::newRow("offline analysis") << "offline-analysis"
                                          << "离线分析版本信息不可用。";
        QTest::newRow("manager") << "manager"
                                 << "管理工具版本信息不可用。";
    }

    void releaseQueries()
    {
        QFETCH(QString, product);
        QFETCH(QString, fallback);
        const QString path = QStringLiteral("/api/client/software/%1/releases/latest").arg(product);
        // Runs the query that matches the product and returns only its error, which is null on
        // success.
        const auto query = [&](const QString &platform) -> std::exception_ptr {
            const ClientAuthAPI client = api();
            if (product == QLatin1String("manager"))
                return awaitTask(client.latestManagerRelease(platform)).error;
            if (product == QLatin1String("offline-analysis"))
                return awaitTask(client.latestOfflineAnalysisRelease(platform)).error;
            return awaitTask(client.latestRelease(platform)).error;
        };

        // One record that every product accepts: it has a fileSize and an https address, which
        // manager records require.
        m_service.on("GET", path,
                     FakeResponse::envelope({{"version", "2.0.0"},
                                             {"sha256", "ab"},
                                             {"fileName", "f.zip"},
                                             {"fileSize", 10},
                                             {"downloadUrl", "https://halvra.example/f.zip"}}));
        QVERIFY(!query(QStringLiteral("macos")));
        // The platform is encoded as one query value: "mac os&x" becomes "mac%20os%26x".
        QVERIFY(!query(QStringLiteral("mac os&x")));
        const auto requests = m_service.requests(path);
        QCOMPARE(requests.size(), 2);
        // channel=stable always follows the platform.
        QCOMPARE(requests[0].rawQuery, QStringLiteral("platform=macos&channel=stable"));
        QCOMPARE(requests[1].rawQuery, QStringLiteral("platform=mac%20os%26x&channel=stable"));
        QVERIFY(!requests[0].hasHeader("Authorization"));

        // With no data and no message, the product's fallback is used.
        m_service.on("GET", path, FakeResponse::json(200, {{"code", 0}}));
        QCOMPARE(errorText(query(QStringLiteral("macos"))), fallback);
        // A server message takes the place of the fallback.
        m_service.on("GET", path, FakeResponse::json(200, {{"message", "暂无版本"}}));
        QCOMPARE(errorText(query(QStringLiteral("macos"))), QStringLiteral("暂无版本"));
        // The record's own error passes through.
        m_service.on("GET", path, FakeResponse::envelope({{"sha256", "ab"}}));
        // Without a version, the manager record gives its general incomplete message. Add-in and
        // offline-analysis records give the plugin missing-version message.
        QCOMPARE(errorText(query(QStringLiteral("macos"))),
                 product == QLatin1String("manager")
                     ? QStringLiteral("管理工具发布信息不完整，请稍后重试。")
                     : QStringLiteral("插件发布信息缺少版本号。"));
    }
};

HALVRA_TEST_GUILESS_MAIN(ServiceEndpointsTest)
#include "tst_serviceendpoints.moc"
