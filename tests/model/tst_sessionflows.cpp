/*
 * Runs Qt Test cases against the model's manager-session flows: loading the stored session, the
 * start-up and manual checks against a FakeService, and sign-out. Each case checks the account
 * text, expiry text, banner, session file, log lines and the requests the fake service received.
 * init() resets the service and deletes the stored session and the log before it builds a fresh
 * TestModel, so every case starts signed out with an empty log. Helpers write session records
 * through ManagerSessionStore directly, without the model, to stage the disk state the model then
 * reads. awaitTask blocks on the returned tasks, and FakeResponse::after delays replies so a test
 * can act while a request is still in flight.
 */
#include "AwaitTask.h"
#include "FakeService.h"
#include "LogLines.h"
#include "ScriptedAlerts.h"
#include "ServicePaths.h"
#include "StartupTask.h"
#include "TestHome.h"
#include "TestModel.h"

#include "core/DateDisplay.h"
#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "service/ManagerSessionStore.h"

using namespace std::chrono_literals;

namespace {

// The routes the fake service answers through on(); requests() filtered by these shows what each
// flow sent.
const QString sessionPath = servicePaths::session;
const QString logoutPath = servicePaths::logout;
// Compared verbatim with banners and log lines: the tests expect expiredText when the service
// rejects a session, invalidText when a stored expiry has already passed, and unavailableText
// after 5xx replies.
const QString expiredText = QStringLiteral("管理器登录状态已过期，请重新登录。");
const QString invalidText = QStringLiteral("管理器登录状态无效，请重新登录。");
const QString unavailableText =
    QStringLiteral("授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。");

// Whole-second UTC ISO timestamp relative to now; inDays(1) gives a session valid for about a day,
// and inDays(30) gives a renewed expiry that is clearly later.
QString inDays(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days).toString(Qt::ISODate);
}

// To the millisecond: a whole second cut off would make it come up to a second early.
QString inMilliseconds(qint64 milliseconds)
{
    return QDateTime::currentDateTimeUtc().addMSecs(milliseconds).toString(Qt::ISODateWithMs);
}

// The defaults are evaluated on each call, so a default session is always valid for one more day
// from the moment it is written. The token "tok" is what the tests later expect as "Bearer tok" in
// the Authorization header.
void storeSession(const QJsonObject &user = {{"name", "张三"}},
                  const QString &expiresAt = inDays(1), const QString &token = "tok")
{
    ManagerSessionStore::write(ManagerSessionRecord::fromData(
        {{"token", token}, {"expiresAt", expiresAt}, {"user", user}}));
}

// Looks at the file itself rather than the model, so tests can tell whether a flow deleted the
// record or only cleared the displayed state.
bool sessionFileExists()
{
    return QFileInfo::exists(managerSessionURL());
}

} // namespace

// Each private slot is a test case. The _data slots feed rows to the slot of the same name without
// the suffix, and QFETCH reads them.
class SessionFlowsTest final : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run; initTestCase configures it once, and init() clears its routes and
    // recorded requests before each case.
    FakeService m_service;
    // Held by pointer so init() can rebuild the model per case and a test can destroy it mid-case.
    // After m_test.reset(), model() must not be called.
    std::unique_ptr<TestModel> m_test;
    AuthToolModel &model() { return *m_test->model; }

    // The signed-out state the tests expect after a rejection or a sign-out: no session, the
    // placeholder account text and "-" for the expiry.
    void expectSignedOut()
    {
        QVERIFY(!model().hasManagerSession());
        QCOMPARE(model().accountText(), QStringLiteral("未登录"));
        QCOMPARE(model().managerSessionExpiresText(), QStringLiteral("-"));
    }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    // Order matters: the service and the files are cleared before the model is constructed, so its
    // construction finds no session and no old log lines.
    void init()
    {
        m_service.reset();
        ManagerSessionStore::remove();
        QFile::remove(LogFile::path());
        m_test = std::make_unique<TestModel>(m_service.baseURL());
    }

    void cleanup() { m_test.reset(); }

    // --- load ---

    void loadWithoutFile()
    {
        // A missing session file is the normal signed-out case, so nothing is logged.
        model().loadManagerSession();
        expectSignedOut();
        QVERIFY(logLines().isEmpty());
    }

    // The account text prefers the name, then the email, then a fixed fallback. A numeric name of
    // 42 is shown as the text "42".
    void loadShowsTheAccount_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name") << QJsonObject{{"name", "张三"}, {"email", "z@x"}} << "张三";
        QTest::newRow("email only") << QJsonObject{{"email", "z@x"}} << "z@x";
        QTest::newRow("neither") << QJsonObject{{"id", 7}} << "Halvra 用户";
        QTest::newRow("numeric name") << QJsonObject{{"name", 42}} << "42";
    }

    void loadShowsTheAccount()
    {
        QFETCH(QJsonObject, user);
        QFETCH(QString, shown);
        // A fixed far-future expiry keeps the session valid and gives displayDateTime a known
        // input to compare against.
        const QString expiry = QStringLiteral("2999-05-06T07:08:09Z");
        storeSession(user, expiry);
        model().loadManagerSession();
        QVERIFY(model().hasManagerSession());
        QCOMPARE(model().accountText(), shown);
        QCOMPARE(model().managerSessionExpiresText(), displayDateTime(expiry));
    }

    void loadRemovesAnExpiredSession()
    {
        // An expired record is deleted on load and logged with invalidText, but no banner is
        // raised, so loading stays silent to the user.
        storeSession({}, QStringLiteral("2001-01-01T00:00:00Z"));
        model().loadManagerSession();
        expectSignedOut();
        QVERIFY(!sessionFileExists());
        QCOMPARE(logLines(),
                 QStringList{QStringLiteral("读取管理器本机 session 失败：") + invalidText});
        QVERIFY(model().operationMessage().isEmpty());
    }

    // --- start-up check ---

    void startupCheckNeedsSessionAndNetwork()
    {
        // Without a stored session, and again when offline with one, the start-up check succeeds
        // without any request and leaves the file in place.
        QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
        storeSession();
        m_test->goOffline();
        QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
        QVERIFY(m_service.requests().isEmpty());
        QVERIFY(sessionFileExists());
        QVERIFY(model().operationMessage().isEmpty());
    }

    void startupCheckRenewsQuietly()
    {
        // The reply carries a new user and a new client expiry but no token. The model adopts the
        // user and the expiry and keeps the stored token "tok".
        const QString renewed = inDays(30);
        storeSession({{"name", "旧"}});
        m_service.on("GET", sessionPath,
                     FakeResponse::envelope({{"user", QJsonObject{{"name", "新"}}},
                                             {"client", QJsonObject{{"expiresAt", renewed}}}}));
        QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
        QCOMPARE(m_service.requests(sessionPath).value(0).header("Authorization"),
                 QByteArray("Bearer tok"));
        QCOMPARE(model().accountText(), QStringLiteral("新"));
        QCOMPARE(model().managerSessionExpiresText(), displayDateTime(renewed));
        QCOMPARE(ManagerSessionStore::read()->token(), QStringLiteral("tok"));
        QVERIFY(model().operationMessage().isEmpty());
        QVERIFY(logLines().isEmpty());
    }

    void startupCheckRejected_data()
    {
        QTest::addColumn<FakeResponse>("response");
        // A 401 and a renewal whose expiry is already past are both treated as a rejected session.
        QTest::newRow("401") << FakeResponse::raw(401, {});
        QTest::newRow("expiry in the past") << FakeResponse::envelope(
            {{"client", QJsonObject{{"expiresAt", "2001-01-01T00:00:00Z"}}}});
    }

    void startupCheckRejected()
    {
        QFETCH(FakeResponse, response);
        storeSession();
        model().loadManagerSession();
        m_service.on("GET", sessionPath, response);
        QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
        QVERIFY(!sessionFileExists());
        expectSignedOut();
        // Even the otherwise quiet start-up check raises this warning when it signs the user out.
        m_test->expectBanner(expiredText, OperationTone::warning);
    }

    void startupCheckKeepsTheSessionWhenUnreachable()
    {
        storeSession();
        model().loadManagerSession();
        // A 503 means the service could not answer, so the session is kept, no banner appears, and
        // only a log line records the failure.
        m_service.on("GET", sessionPath, FakeResponse::raw(503, {}));
        QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
        QVERIFY(sessionFileExists());
        QVERIFY(model().hasManagerSession());
        QVERIFY(model().operationMessage().isEmpty());
        QCOMPARE(logLines(),
                 QStringList{QStringLiteral("检查管理器登录状态失败（保留本机 session）：") +
                             unavailableText});
    }

    void bootstrapShowsTheLocalSessionThenChecksIt()
    {
        storeSession({{"name", "张三"}});
        m_service.on("GET", sessionPath, FakeResponse::raw(401, {}));
        model().bootstrap();
        // The stored account at once; the service is asked only after bootstrap() returned.
        QVERIFY(model().hasManagerSession());
        QCOMPARE(model().accountText(), QStringLiteral("张三"));
        QVERIFY(m_service.requests(sessionPath).isEmpty());
        // QTRY_VERIFY spins the event loop until the deferred check has run and the 401 has signed
        // the user out.
        QTRY_VERIFY(!model().hasManagerSession());
        QCOMPARE(m_service.requests(sessionPath).size(), 1);
        QVERIFY(!sessionFileExists());
        m_test->expectBanner(expiredText, OperationTone::warning);
        // The start-up goes on with the release checks; let them end within this test.
        QTRY_VERIFY(startupTaskEnded(model()));
        // Four requests in all: the one session check plus three from the rest of the start-up
        // sequence.
        QCOMPARE(m_service.requests().size(), 4);
    }

    void bootstrapOfflineSendsNothing()
    {
        storeSession();
        m_test->goOffline();
        model().bootstrap();
        // The wait gives any queued start-up work time to send a request, so the empty request
        // list below actually shows that nothing went out.
        QTest::qWait(200);
        QVERIFY(m_service.requests().isEmpty());
        QVERIFY(model().hasManagerSession());
        QVERIFY(model().operationMessage().isEmpty());
    }

    void startupTaskStopsWithTheModel()
    {
        storeSession();
        model().bootstrap();
        // Destroying the model right after bootstrap() has to stop its start-up task before the
        // task sends anything.
        m_test.reset();
        QTest::qWait(200);
        QVERIFY(m_service.requests().isEmpty());
    }

    // --- manual check ---

    void refreshOffline()
    {
        storeSession();
        m_test->goOffline();
        const auto result = awaitTask(model().refreshManagerSession());
        // The manual check reports offline with a warning instead of sending a request. Passing
        // false below suppresses that feedback.
        QCOMPARE(result.value, false);
        m_test->expectBanner(QStringLiteral("当前离线，无法检查管理器登录状态。"),
                             OperationTone::warning);
        QVERIFY(!model().isRefreshing());
        QVERIFY(m_service.requests().isEmpty());

        model().set(model().operationMessage, QString());
        QCOMPARE(awaitTask(model().refreshManagerSession(false)).value, false);
        QVERIFY(model().operationMessage().isEmpty());
    }

    void refreshSucceeds()
    {
        storeSession();
        m_service.on(
            "GET", sessionPath,
            FakeResponse::envelope({{"user", QJsonObject{{"email", "e@x"}}}}).after(200ms));
        auto task = model().refreshManagerSession();
        QVERIFY(model().isRefreshing());
        m_test->expectBanner(QStringLiteral("正在检查管理器登录状态..."), OperationTone::info);
        // A second check while one runs returns at once.
        QCOMPARE(awaitTask(model().refreshManagerSession()).value, false);
        QCOMPARE(awaitTask(std::move(task)).value, true);
        QVERIFY(!model().isRefreshing());
        m_test->expectBanner(QStringLiteral("管理器账号状态正常。"), OperationTone::success);
        QCOMPARE(model().accountText(), QStringLiteral("e@x"));
        // One request shows that the rejected second call sent nothing.
        QCOMPARE(m_service.requests(sessionPath).size(), 1);
        QVERIFY(logLines().isEmpty());
    }

    // Every row expects the same expired banner, including the row with showFeedback false, so
    // feedback suppression does not hide a sign-out. With no stored session, no request is sent.
    void refreshRejected_data()
    {
        QTest::addColumn<bool>("showFeedback");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<FakeResponse>("response");
        const FakeResponse refused = FakeResponse::json(401, {{"message", "x"}});
        QTest::newRow("401 with feedback") << true << true << refused;
        QTest::newRow("401 without feedback") << false << true << refused;
        QTest::newRow("renewed expiry in the past")
            << true << true
            << FakeResponse::envelope(
                   {{"client", QJsonObject{{"expiresAt", "2001-01-01T00:00:00Z"}}}});
        QTest::newRow("no stored session") << true << false << refused;
    }

    void refreshRejected()
    {
        QFETCH(bool, showFeedback);
        QFETCH(bool, withFile);
        QFETCH(FakeResponse, response);
        if (withFile)
            storeSession();
        m_service.on("GET", sessionPath, response);
        QCOMPARE(awaitTask(model().refreshManagerSession(showFeedback)).value, false);
        QVERIFY(!sessionFileExists());
        expectSignedOut();
        m_test->expectBanner(expiredText, OperationTone::warning);
        QCOMPARE(m_service.requests().size(), withFile ? 1 : 0);
    }

    void refreshOtherFailureKeepsTheSession()
    {
        storeSession();
        model().loadManagerSession();
        // A 500 is not a rejection: the session is kept and an error banner is shown. With
        // feedback off, the same failure leaves neither a banner nor a log line.
        m_service.on("GET", sessionPath, FakeResponse::raw(500, {}));
        QCOMPARE(awaitTask(model().refreshManagerSession()).value, false);
        QVERIFY(sessionFileExists());
        QVERIFY(model().hasManagerSession());
        m_test->expectBanner(QStringLiteral("检查登录状态失败：") + unavailableText,
                             OperationTone::error);

        model().set(model().operationMessage, QString());
        QCOMPARE(awaitTask(model().refreshManagerSession(false)).value, false);
        QVERIFY(model().operationMessage().isEmpty());
        QVERIFY(logLines().isEmpty());
    }

    void checkDoesNotBringBackASignedOutSession()
    {
        storeSession();
        // The 300 ms delay lets the test delete the record while the check is in flight. The check
        // must then report false and not write the record back.
        m_service.on("GET", sessionPath, FakeResponse::envelope({}).after(300ms));
        auto check = model().refreshManagerSession();
        ManagerSessionStore::remove(); // signed out meanwhile
        QCOMPARE(awaitTask(std::move(check)).value, false);
        QVERIFY(!sessionFileExists());
        expectSignedOut();
    }

    void renewalSurvivesAnExpiryThatLapsesMeanwhile_data()
    {
        QTest::addColumn<bool>("atStartup");
        QTest::newRow("manual check") << false;
        QTest::newRow("start-up check") << true;
    }

    void renewalSurvivesAnExpiryThatLapsesMeanwhile()
    {
        QFETCH(bool, atStartup);
        // Valid when the check reads it (a busy machine may take a while to get there),
        // lapsed by the time the renewal comes back.
        storeSession({{"name", "旧"}}, inMilliseconds(3000));
        model().loadManagerSession();
        const QString renewed = inDays(30);
        m_service.on("GET", sessionPath,
                     FakeResponse::envelope({{"user", QJsonObject{{"name", "新"}}},
                                             {"client", QJsonObject{{"expiresAt", renewed}}}})
                         .after(3500ms));
        if (atStartup) {
            QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
            QVERIFY(model().operationMessage().isEmpty());
        } else {
            QCOMPARE(awaitTask(model().refreshManagerSession()).value, true);
            m_test->expectBanner(QStringLiteral("管理器账号状态正常。"), OperationTone::success);
        }
        // Both paths must store the renewal with the original token and the new expiry, and must
        // show the renewed account.
        const auto stored = ManagerSessionStore::read();
        QVERIFY(stored);
        QCOMPARE(stored->token(), QStringLiteral("tok"));
        QCOMPARE(stored->expiresAt(), renewed);
        QVERIFY(model().hasManagerSession());
        QCOMPARE(model().accountText(), QStringLiteral("新"));
        QCOMPARE(model().managerSessionExpiresText(), displayDateTime(renewed));
    }

    void checkDoesNotReplaceANewerSignIn()
    {
        storeSession();
        m_service.on("GET", sessionPath, FakeResponse::envelope({}).after(300ms));
        auto check = model().refreshManagerSession();
        // A newer sign-in with token "newer" replaces the record while the check waits. The check
        // returns false and leaves the newer record and account in place.
        storeSession({{"name", "李四"}}, inDays(1), QStringLiteral("newer")); // signed in again
        QCOMPARE(awaitTask(std::move(check)).value, false);
        QCOMPARE(ManagerSessionStore::read()->token(), QStringLiteral("newer"));
        QCOMPARE(model().accountText(), QStringLiteral("李四"));
    }

    // --- sign-out ---

    void signOutCancelled()
    {
        storeSession();
        // Answers the prompt with the button at index 1, the second of the two buttons asserted
        // below, so the sign-out is declined.
        ScriptedAlerts alerts(1);
        // No willChange emission means the model never changed state for a declined prompt.
        QSignalSpy changes(&model(), &AuthToolModel::willChange);
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        QCOMPARE(changes.count(), 0); // the busy flag was never set
        QVERIFY(sessionFileExists());
        QVERIFY(m_service.requests().isEmpty());
        QVERIFY(logLines().isEmpty());

        QCOMPARE(alerts.asked().size(), 1);
        const platform::Alert &alert = alerts.asked().first();
        QCOMPARE(alert.messageText, QStringLiteral("退出管理器账号？"));
        QCOMPARE(alert.informativeText,
                 QStringLiteral("只会退出管理器账号；也不会影响批量分组插件登录。"));
        QCOMPARE(alert.buttons, (QStringList{"退出", "取消"}));
        QCOMPARE(alert.style, platform::Alert::Style::informational);
    }

    void signOutSucceeds_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<FakeResponse>("response");
        // An accepted logout, a 401 for an unknown token, and having no stored session (so the 500
        // route is never called) all end signed out with the same banner and log lines.
        QTest::newRow("logout accepted") << true << FakeResponse::json(200, {{"code", 9}});
        QTest::newRow("token already unknown") << true << FakeResponse::raw(401, {});
        QTest::newRow("no stored session") << false << FakeResponse::raw(500, {});
    }

    void signOutSucceeds()
    {
        QFETCH(bool, withFile);
        QFETCH(FakeResponse, response);
        if (withFile)
            storeSession();
        model().loadManagerSession();
        m_service.on("POST", logoutPath, response);
        // Index 0 selects the first button and confirms the sign-out.
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        QVERIFY(!model().isClearingCredentials());
        QVERIFY(!sessionFileExists());
        expectSignedOut();
        m_test->expectBanner(QStringLiteral("已退出管理器账号"), OperationTone::success);
        QCOMPARE(logLines(),
                 (QStringList{"开始退出管理器账号", "管理器 session 已从本机私有文件清除"}));
        const auto requests = m_service.requests(logoutPath);
        QCOMPARE(requests.size(), withFile ? 1 : 0);
        if (withFile) {
            // The logout request carries the stored token as a bearer header and an empty JSON
            // object as its body.
            QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer tok"));
            QCOMPARE(requests[0].body, QByteArray("{}"));
        }
    }

    void signOutRunsOnceAtATime()
    {
        storeSession();
        // The delay keeps the first sign-out waiting, so the second call happens while it is still
        // busy.
        m_service.on("POST", logoutPath, FakeResponse::envelope({}).after(300ms));
        ScriptedAlerts alerts(0);
        auto first = model().clearLocalCredentials();
        QVERIFY(model().isClearingCredentials());
        // A second sign-out while the first waits asks nothing and sends nothing.
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        QCOMPARE(alerts.asked().size(), 1);
        QVERIFY(awaitTask(std::move(first)).succeeded());
        QCOMPARE(m_service.requests(logoutPath).size(), 1);
        QVERIFY(!model().isClearingCredentials());
        m_test->expectBanner(QStringLiteral("已退出管理器账号"), OperationTone::success);
    }

    void signOutFailureKeepsTheSession()
    {
        storeSession();
        model().loadManagerSession();
        // A failed logout keeps both the file and the loaded session. The same text appears in the
        // error banner and as the second log line.
        m_service.on("POST", logoutPath, FakeResponse::raw(500, {}));
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        const QString text = QStringLiteral("退出本机登录失败：") + unavailableText;
        m_test->expectBanner(text, OperationTone::error);
        QCOMPARE(logLines(), (QStringList{"开始退出管理器账号", text}));
        QVERIFY(sessionFileExists());
        QVERIFY(model().hasManagerSession());
        QVERIFY(!model().isClearingCredentials());
    }

    void signOutOfAnExpiredSession()
    {
        storeSession({{"name", "张三"}}, inDays(1));
        model().loadManagerSession();
        // Expired since it was loaded.
        storeSession({{"name", "张三"}}, QStringLiteral("2001-01-01T00:00:00Z"));
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        m_test->expectBanner(QStringLiteral("退出本机登录失败：") + invalidText,
                             OperationTone::error);
        QVERIFY(m_service.requests().isEmpty());
        QVERIFY(!sessionFileExists());
        QVERIFY(model().hasManagerSession()); // not reloaded

        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        m_test->expectBanner(QStringLiteral("已退出管理器账号"), OperationTone::success);
        expectSignedOut();
    }

    void signOutWhileOfflineFailsOnTheTransport()
    {
        storeSession();
        // hangUp drops the connection, so the failure comes from the transport rather than from an
        // HTTP status, and the file is kept.
        m_service.on("POST", logoutPath, FakeResponse::hangUp());
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        m_test->expectBanner(QStringLiteral("退出本机登录失败：网络连接已中断。"),
                             OperationTone::error);
        QVERIFY(sessionFileExists());
    }

    void noTokenInTheLog()
    {
        // A token with a distinctive prefix. Both failing flows below write log lines, and none of
        // them may contain it.
        storeSession({}, inDays(1), QStringLiteral("SECRET-TOKEN"));
        m_service.on("GET", sessionPath, FakeResponse::raw(503, {}));
        m_service.on("POST", logoutPath, FakeResponse::raw(503, {}));
        QVERIFY(awaitTask(model().performStartupRefresh()).succeeded());
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().clearLocalCredentials()).succeeded());
        QVERIFY(!logLines().isEmpty());
        QVERIFY(!logLines().join(u'\n').contains(QLatin1String("SECRET")));
    }
};

HALVRA_TEST_GUILESS_MAIN(SessionFlowsTest)
#include "tst_sessionflows.moc"
