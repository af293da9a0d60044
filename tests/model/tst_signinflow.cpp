// The sign-in: a login opened at the fake service, its page in the login sheet (a fake
// page, no engine), the status poll, the stored session, and every way it can end early.

#include "AwaitTask.h"
#include "FakeService.h"
#include "FakeWebArea.h"
#include "LogLines.h"
#include "ServicePaths.h"
#include "TestHome.h"
#include "TestModel.h"

#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "service/ManagerSessionStore.h"
#include "ui/pages/ContentView.h"

#include <QDialog>
#include <QPushButton>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The three endpoint paths the fake service is scripted on. Recorded requests are matched against
// these same strings when the tests count or order queries.
const QString startPath = servicePaths::start;
const QString statusPath = servicePaths::status;
const QString sessionPath = servicePaths::session;
// Expected banner texts. The tests compare them exactly, so each must match the model's output
// character for character.
const QString closedText = QStringLiteral("登录窗口已关闭，请重新点击“登录”。");
const QString invalidText = QStringLiteral("管理器登录状态无效，请重新登录。");
const QString openingText = QStringLiteral("正在打开登录授权窗口...");
const QString createdText = QStringLiteral("请在弹出的本地窗口中完成登录或扫码。");
const QString successText = QStringLiteral("管理器账号已登录。");
// Prefix for every failure banner. For example, failed + closedText is the expected banner after
// the sheet is closed, and failed + reason is the banner in each signInFails row that gives a
// reason.
const QString failed = QStringLiteral("授权失败：");
// authId and newToken are distinct markers, so the tests can search the log file and show that
// neither was written there.
const QString authId = QStringLiteral("auth-4711");
const QString newToken = QStringLiteral("tok-new-secret");
// Given to setPollTiming in init. Tests wait twice this (600 ms) to show that no further status
// query follows.
constexpr auto pollInterval = 300ms;

// Returns a UTC ISO 8601 timestamp shifted by the given number of days from now. inDays(1) is an
// expiry that is still valid; inDays(30) is the account's client expiry.
QString inDays(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days).toString(Qt::ISODate);
}

// Reads the whole log file, or returns an empty string when it cannot be opened. The contains
// checks therefore also pass when nothing was logged.
QString logText()
{
    QFile file(LogFile::path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A status answer that tells the poll to keep waiting.
FakeResponse pending()
{
    return FakeResponse::envelope({{"status", "pending"}});
}

// Builds a ready answer with token and user, then inserts each extra key over any key of the same
// name. ready({}) has no expiresAt. ready({{"token", ""}, ...}) replaces the token with an empty
// one.
FakeResponse ready(const QJsonObject &extra = {{"expiresAt", inDays(1)}})
{
    QJsonObject data{
        {"status", "ready"}, {"token", newToken}, {"user", QJsonObject{{"name", "李四"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    return FakeResponse::envelope(data);
}

// Adds the reason key only when one is given. With nullopt the signInFails data expects the banner
// to fall back to "unknown".
FakeResponse denied(const std::optional<QString> &reason)
{
    QJsonObject data{{"status", "denied"}};
    if (reason)
        data.insert("reason", *reason);
    return FakeResponse::envelope(data);
}

// The session query's answer: a user plus a client expiry 30 days ahead.
FakeResponse accountAnswer()
{
    return FakeResponse::envelope({{"user", QJsonObject{{"name", "李四"}}},
                                   {"client", QJsonObject{{"expiresAt", inDays(30)}}}});
}

// Every banner the model showed, in order, read at each notification before the next
// assignment (so no banner is missed, even one replaced at once).
class ModelHistory final : public QObject
{
public:
    // Hooks willChange, so take reads the model before each assignment lands.
    explicit ModelHistory(AuthToolModel &model)
        : m_model(model)
    {
        connect(&model, &AuthToolModel::willChange, this, [this] { take(); });
    }

    // Takes a final reading first, then drops empty banners and consecutive repeats. The readings
    // "", A, A, "", B give [A, B], and A, "", A gives just [A].
    QStringList banners()
    {
        take();
        QStringList result;
        for (const QString &banner : m_banners) {
            if (!banner.isEmpty() && (result.isEmpty() || result.last() != banner))
                result.append(banner);
        }
        return result;
    }
    // Whether `isAuthorizing` was ever set.
    bool wasAuthorizing()
    {
        // Reads once more, so a flag that is still set after the last notification also counts.
        take();
        return m_wasAuthorizing;
    }

    // The three values that take records for beforeLastChange.
    struct Snapshot
    {
        bool authorizing;
        QString banner;
        bool sheet;
    };
    // The state just before the last assignment.
    Snapshot beforeLastChange() const { return m_last; }

private:
    // Appends the current banner, ORs in the authorizing flag, and overwrites m_last. Because it
    // runs on willChange, m_last ends up holding the state just before the most recent change.
    void take()
    {
        m_banners.append(m_model.operationMessage());
        m_wasAuthorizing = m_wasAuthorizing || m_model.isAuthorizing();
        m_last = {m_model.isAuthorizing(), m_model.operationMessage(),
                  bool(m_model.webAuthSession())};
    }

    AuthToolModel &m_model;
    QStringList m_banners;
    bool m_wasAuthorizing = false;
    // Value-initialised, so beforeLastChange before any change reports false, an empty banner and
    // false.
    Snapshot m_last{};
};

} // namespace

// Each test gets a fresh model, view and history from init. The model talks only to m_service, and
// every login sheet gets a fake page from m_pages.
class SignInFlowTest final : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    // Not owned. It is set once in initTestCase; tests read made (pages created) and last->loads
    // (URLs loaded into the newest page).
    FakeWebAreaFactory *m_pages = nullptr;
    std::unique_ptr<TestModel> m_test;
    std::unique_ptr<ContentView> m_content;
    // Declared after m_test, and cleanup resets history and view before the model, because both
    // hold references to the model.
    std::unique_ptr<ModelHistory> m_history;

    AuthToolModel &model() { return *m_test->model; }

    // The login URL the tests usually script, so the sheet's single page load can be compared
    // against it.
    QUrl loginPage() const { return m_service.url(QStringLiteral("/login/page")); }

    // Scripts the start answer with authId, the given loginUrl and an expiresIn of 120.
    void scriptStart(const QString &loginUrl)
    {
        m_service.on("POST", startPath,
                     FakeResponse::envelope(
                         {{"authId", authId}, {"loginUrl", loginUrl}, {"expiresIn", 120}}));
    }

    // Successive status queries get the given answers in order; the session query gets account.
    void scriptLogin(const QList<FakeResponse> &statuses,
                     const FakeResponse &account = accountAnswer())
    {
        scriptStart(loginPage().toString());
        m_service.onSequence("GET", statusPath, statuses);
        m_service.on("GET", sessionPath, account);
    }

    // Writes a session with token tok-old and account text 旧, then loads it. signInFails checks
    // that this account text and hasManagerSession survive a failed sign-in.
    void storeOldSession()
    {
        ManagerSessionStore::write(
            ManagerSessionRecord::fromData({{"token", "tok-old"},
                                            {"expiresAt", inDays(1)},
                                            {"user", QJsonObject{{"name", "旧"}}}}));
        model().loadManagerSession();
    }

    std::optional<QString> storedToken() { return ManagerSessionStore::storedToken(); }

    // One "METHOD path" entry per request, in the order received, without the query string. Status
    // queries therefore compare equal to "GET " + statusPath.
    QList<QByteArray> requestLine()
    {
        QList<QByteArray> lines;
        for (const RecordedRequest &request : m_service.requests())
            lines.append(request.method + ' ' + request.path.toUtf8());
        return lines;
    }

    QDialog *sheet() { return m_content->loginSheet(); }

    // Finds the sheet's button by its label and clicks it. A failed QVERIFY here only returns from
    // this helper.
    void pressClose()
    {
        QVERIFY(sheet());
        const auto buttons = sheet()->findChildren<QPushButton *>();
        const auto close = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *button) {
            return button->text() == QStringLiteral("关闭");
        });
        QVERIFY(close != buttons.end());
        (*close)->click();
    }

    // Waits until the sheet is up and the poll has sent `queries` status queries.
    void waitForPoll(int queries)
    {
        // QTRY macros spin the event loop while waiting, which is what lets the model's
        // asynchronous steps run. Each wait allows up to 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(sheet() && sheet()->isVisible(), 20000);
        // Passes as soon as exactly `queries` status requests have been recorded.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requests(statusPath).size(), queries, 20000);
    }

    // Besides the banner, tone and last log line, requires every piece of sign-in state to be
    // cleared: flag, sheet, active id and stored failure message.
    void expectFailure(const QString &reason)
    {
        QCOMPARE(model().operationMessage(), failed + reason);
        QCOMPARE(model().operationTone(), OperationTone::error);
        QCOMPARE(logLines().last(), failed + reason);
        QVERIFY(!model().isAuthorizing());
        QVERIFY(!model().webAuthSession());
        QVERIFY(!model().activeWebAuthSessionID);
        QVERIFY(!model().activeWebAuthFailureMessage);
    }

private Q_SLOTS:
    // Runs once for the whole run, so every sheet created by any test gets a fake page.
    void initTestCase()
    {
        m_service.trustInSession();
        m_pages = &FakeWebAreaFactory::install();
    }

    // Clears scripts and recorded requests, the stored session and the log, then builds a new
    // model against the fake service's base URL.
    void init()
    {
        m_service.reset();
        ManagerSessionStore::remove();
        QFile::remove(LogFile::path());
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        // A one-hour clear delay keeps banners in place, so the final banner checks see them.
        model().setBannerClearDelay(1h);
        // The poll waits 300 ms between status queries, measured on the steady clock.
        model().apiClient().setPollTiming({pollInterval, &std::chrono::steady_clock::now});
        m_content = std::make_unique<ContentView>(model());
        // Created last so it records from the very first change of this test.
        m_history = std::make_unique<ModelHistory>(model());
    }

    void cleanup()
    {
        m_history.reset();
        m_content.reset();
        m_test.reset();
    }

    // The normal path: pending, pending, ready gives three status queries and then one session
    // query.
    void readyAfterTwoPendingAnswers()
    {
        scriptLogin({pending(), pending(), ready()});
        auto task = model().startLoginAuthorization(true);
        // The sheet shows the login page on a fake page while the poll waits.
        waitForPoll(1);
        QCOMPARE(m_pages->last->loads, QList<QUrl>{loginPage()});
        const QUuid sheetID = model().webAuthSession()->id;
        // While waiting, the model's active id is the shown sheet's id.
        QCOMPARE(model().activeWebAuthSessionID, sheetID);
        QVERIFY(awaitTask(std::move(task)).succeeded());

        QCOMPARE(requestLine(),
                 (QList<QByteArray>{"POST " + startPath.toUtf8(), "GET " + statusPath.toUtf8(),
                                    "GET " + statusPath.toUtf8(), "GET " + statusPath.toUtf8(),
                                    "GET " + sessionPath.toUtf8()}));
        // Status queries carry authId in the URL query and no Authorization header; only the
        // session query carries the new token as a Bearer header.
        for (const RecordedRequest &query : m_service.requests(statusPath)) {
            QCOMPARE(query.query.queryItemValue("authId"), authId);
            QVERIFY(!query.hasHeader("Authorization"));
        }
        QCOMPARE(m_service.requests(sessionPath).value(0).header("Authorization"),
                 "Bearer " + newToken.toUtf8());

        struct stat info
        {
        };
        // The stored file must exist, and its permission bits must be exactly 0600 (owner read and
        // write only).
        QCOMPARE(::stat(QFile::encodeName(managerSessionURL()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(storedToken(), newToken);
        QVERIFY(model().hasManagerSession());
        QCOMPARE(model().accountText(), QStringLiteral("李四"));

        // Opening, created, then success, with duplicates and empties already dropped by
        // banners().
        QCOMPARE(m_history->banners(), (QStringList{openingText, createdText, successText}));
        QCOMPARE(model().operationTone(), OperationTone::success);
        QCOMPARE(logLines(),
                 (QStringList{QStringLiteral("开始登录授权"), QStringLiteral("授权会话已创建"),
                              QStringLiteral("管理器 session 已写入本机私有文件")}));
        // Neither the authorization id nor the token may appear anywhere in the log file.
        QVERIFY(!logText().contains(authId));
        QVERIFY(!logText().contains(newToken));
        QVERIFY(!model().isAuthorizing());
        QVERIFY(!model().webAuthSession());
        QVERIFY(!model().activeWebAuthSessionID);
        // Polled rather than checked once, since the sheet's removal is allowed to land after the
        // task ends.
        QTRY_VERIFY(!sheet());
    }

    // With no stored session, passing false reaches the same success banner.
    void forceLoginFalseIsTheSame()
    {
        scriptLogin({ready()});
        QVERIFY(awaitTask(model().startLoginAuthorization(false)).succeeded());
        QCOMPARE(model().operationMessage(), successText);
    }

    // If loginUrl is empty, the start column is scripted as is; "@page" means the fake login page;
    // any other value is scripted as the login URL. An empty fileToken means no stored file,
    // compared through value_or(QString()).
    void signInFails_data()
    {
        QTest::addColumn<QString>("loginUrl");
        QTest::addColumn<FakeResponse>("start");
        QTest::addColumn<FakeResponse>("status");
        QTest::addColumn<FakeResponse>("account");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("fileToken"); // empty: no file
        QTest::addColumn<bool>("sheetOpened");

        const QString page = QStringLiteral("@page");
        const FakeResponse none;
        const FakeResponse scripted = FakeResponse::raw(599, {}); // replaced by the login URL
        const QString creationFailed = QStringLiteral("授权会话创建失败。");
        // Code 0 with no data is expected to give creationFailed.
        QTest::newRow("start answer without data")
            << QString() << FakeResponse::json(200, {{"code", 0}}) << none << none << creationFailed
            << "tok-old" << false;
        // A nonzero code with a message shows that message as the reason.
        QTest::newRow("start answer with a message")
            << QString() << FakeResponse::json(200, {{"code", 5}, {"message", "服务维护中"}})
            << none << none << QStringLiteral("服务维护中") << "tok-old" << false;
        // Each of these login URLs is expected to end with creationFailed before any sheet: no
        // status query and no page made.
        for (const char *url : {"http://127.0.0.1/login", "file:///etc/passwd",
                                "javascript:alert(document.cookie)"}) {
            QTest::addRow("loginUrl %s", url) << QString::fromLatin1(url) << scripted << none
                                              << none << creationFailed << "tok-old" << false;
        }
        QTest::newRow("denied with reason")
            << page << scripted << denied(QStringLiteral("user_rejected")) << none
            << QStringLiteral("授权失败：user_rejected") << "tok-old" << true;
        QTest::newRow("denied without reason")
            << page << scripted << denied(std::nullopt) << none
            << QStringLiteral("授权失败：unknown") << "tok-old" << true;
        // The reason column is empty, so signInFails checks only the failure prefix.
        QTest::newRow("status query fails")
            << page << scripted << FakeResponse::hangUp() << none << QString() << "tok-old" << true;
        QTest::newRow("ready without token")
            << page << scripted
            << FakeResponse::envelope({{"status", "ready"}, {"expiresAt", inDays(1)}}) << none
            << QStringLiteral("登录服务未返回管理器 session，请稍后重试。") << "tok-old" << true;
        QTest::newRow("ready with an empty token")
            << page << scripted << ready({{"token", ""}, {"expiresAt", inDays(1)}}) << none
            << QStringLiteral("登录服务未返回管理器 session，请稍后重试。") << "tok-old" << true;
        // Here fileToken is empty: after this failure, no stored token is expected at all, not
        // even tok-old.
        QTest::newRow("ready without expiry")
            << page << scripted << ready({}) << none << invalidText << QString() << true;
        // The new token stays written to the file even though the sign-in fails; the account text
        // stays the old one.
        QTest::newRow("session query fails")
            << page << scripted << ready() << FakeResponse::raw(500, {})
            << QStringLiteral("授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。")
            << newToken << true;
        QTest::newRow("session query 401")
            << page << scripted << ready() << FakeResponse::raw(401, {})
            << QStringLiteral("本机登录状态已过期，请重新登录。") << newToken << true;
        // An expiry in 2001 is already past, so the merged session counts as invalid.
        QTest::newRow("merged session already expired")
            << page << scripted << ready()
            << FakeResponse::envelope(
                   {{"client", QJsonObject{{"expiresAt", "2001-01-01T00:00:00Z"}}}})
            << invalidText << newToken << true;
    }

    // Every row starts from the old session and scripts all three endpoints. Only the row's
    // answers decide how far the sign-in gets.
    void signInFails()
    {
        QFETCH(QString, loginUrl);
        QFETCH(FakeResponse, start);
        QFETCH(FakeResponse, status);
        QFETCH(FakeResponse, account);
        QFETCH(QString, reason);
        QFETCH(QString, fileToken);
        QFETCH(bool, sheetOpened);
        storeOldSession();
        if (loginUrl.isEmpty())
            m_service.on("POST", startPath, start);
        else
            scriptStart(loginUrl == QLatin1String("@page") ? loginPage().toString() : loginUrl);
        m_service.on("GET", statusPath, status);
        m_service.on("GET", sessionPath, account);
        // Taken before the start, so rows that never open a sheet can be shown to create no page.
        const int pagesBefore = m_pages->made;

        QVERIFY(awaitTask(model().startLoginAuthorization(true)).succeeded());
        if (!reason.isEmpty())
            expectFailure(reason);
        else
            QVERIFY(model().operationMessage().startsWith(failed));
        QCOMPARE(storedToken().value_or(QString()), fileToken);
        // The window keeps the account it showed before.
        QCOMPARE(model().accountText(), QStringLiteral("旧"));
        QVERIFY(model().hasManagerSession());
        QVERIFY(!m_history->banners().contains(successText));
        QVERIFY(!logLines().contains(QStringLiteral("管理器 session 已写入本机私有文件")));
        QVERIFY(!logText().contains(authId));
        QVERIFY(!logText().contains(newToken));
        // Without a sheet, the banners must be exactly opening then failure, with no status query.
        // The 20 ms wait gives a late page creation time to show up.
        if (!sheetOpened) {
            QCOMPARE(m_history->banners(), (QStringList{openingText, failed + reason}));
            QVERIFY(m_service.requests(statusPath).isEmpty());
            QTest::qWait(20);
            QCOMPARE(m_pages->made, pagesBefore);
        }
        QTRY_VERIFY(!sheet());
    }

    void readBackFindingNoFileFails()
    {
        scriptLogin({ready()});
        // The reader deletes the file before reading it. The write succeeds but the read-back
        // finds nothing, so no session query is sent and no session remains.
        model().setStoredSessionReader([] {
            ManagerSessionStore::remove();
            return ManagerSessionStore::read();
        });
        QVERIFY(awaitTask(model().startLoginAuthorization(true)).succeeded());
        expectFailure(invalidText);
        QVERIFY(m_service.requests(sessionPath).isEmpty());
        QVERIFY(!model().hasManagerSession());
        QVERIFY(!m_history->banners().contains(successText));
        QVERIFY(!logLines().contains(QStringLiteral("管理器 session 已写入本机私有文件")));
    }

    void offlineStartOnlyShowsTheGate()
    {
        // Reports the network as offline. The start must then set no authorizing flag, send no
        // request and log a single line.
        m_test->network->report(false);
        QTRY_VERIFY(!model().isOnline());
        scriptLogin({ready()});
        QVERIFY(awaitTask(model().startLoginAuthorization(true)).succeeded());
        QCOMPARE(m_history->banners(),
                 QStringList{QStringLiteral("登录需要连接 Halvra 服务，请联网后重试。")});
        QCOMPARE(model().operationTone(), OperationTone::error);
        QCOMPARE(logLines(), QStringList{QStringLiteral("登录已拦截：当前离线")});
        QVERIFY(!m_history->wasAuthorizing());
        QVERIFY(m_service.requests().isEmpty());
        QVERIFY(!model().webAuthSession());
    }

    void closeDuringThePause()
    {
        scriptLogin({pending()});
        auto task = model().startLoginAuthorization(true);
        waitForPoll(1);
        // 50 ms into the 300 ms pause between status queries.
        QTest::qWait(50); // into the pause
        QElapsedTimer sinceClose;
        sinceClose.start();
        pressClose();

        // At once: the sheet goes, the reason is shown and logged, the sign-in still runs.
        QVERIFY(!model().webAuthSession());
        QCOMPARE(model().operationMessage(), failed + closedText);
        QCOMPARE(model().operationTone(), OperationTone::error);
        QCOMPARE(logLines().last(), QStringLiteral("授权中断：") + closedText);
        // The sign-in keeps running until the poll loop notices the close.
        QVERIFY(model().isAuthorizing());
        QTRY_VERIFY(!sheet());

        // A start meanwhile does nothing at all.
        const QString banner = model().operationMessage();
        // A second start during the first one leaves the banner unchanged and posts no second
        // start request.
        QVERIFY(awaitTask(model().startLoginAuthorization(true)).succeeded());
        QCOMPARE(model().operationMessage(), banner);
        QCOMPARE(m_service.requests(startPath).size(), 1);

        QVERIFY(awaitTask(std::move(task)).succeeded());
        // With the pause it was in, give or take a busy machine: not at the login's expiry.
        QVERIFY(sinceClose.elapsed() < (pollInterval + 10s).count());
        // No query after the close; the end repeats the reason once more, and the flag goes
        // last.
        QCOMPARE(m_service.requests(statusPath).size(), 1);
        QCOMPARE(logLines().mid(logLines().size() - 2),
                 (QStringList{QStringLiteral("授权中断：") + closedText, failed + closedText}));
        expectFailure(closedText);
        // Just before the last change the flag was still set while the banner was already final
        // and the sheet gone, showing that isAuthorizing is cleared last.
        const auto before = m_history->beforeLastChange();
        QVERIFY(before.authorizing);
        QCOMPARE(before.banner, failed + closedText);
        QVERIFY(!before.sheet);
        // After 600 ms there is still only the one status query, so the poll has stopped.
        QTest::qWait(pollInterval.count() * 2);
        QCOMPARE(m_service.requests(statusPath).size(), 1);
    }

    void answerInFlightAtTheClose_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("banner");
        QTest::newRow("ready") << ready() << successText;
        QTest::newRow("denied") << denied(QStringLiteral("nope")) << failed + closedText;
    }

    // The second status answer is delayed 2 s, so it is in flight when the sheet closes. A ready
    // answer still completes the sign-in; a denied one ends with the closed reason instead of the
    // denial.
    void answerInFlightAtTheClose()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, banner);
        // Late enough that the close below comes first, however slow the machine.
        scriptLogin({pending(), answer.after(2s)});
        auto task = model().startLoginAuthorization(true);
        waitForPoll(2);
        pressClose();
        QVERIFY(!model().webAuthSession());
        QVERIFY(awaitTask(std::move(task)).succeeded());
        QCOMPARE(model().operationMessage(), banner);
        QVERIFY(!model().isAuthorizing());
        QCOMPARE(model().hasManagerSession(), banner == successText);
    }

    void sheetDismissedByOtherMeans()
    {
        scriptLogin({pending()});
        auto task = model().startLoginAuthorization(true);
        waitForPoll(1);
        // Escape dismisses the sheet without the close button. At that moment the model says and
        // logs nothing; the next poll cycle ends the sign-in.
        QTest::keyClick(sheet(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet());
        // Nothing said at that moment; the poll's next cycle ends the sign-in.
        QVERIFY(!model().webAuthSession());
        QCOMPARE(model().operationMessage(), createdText);
        QVERIFY(!logLines().contains(QStringLiteral("授权中断：") + closedText));
        QVERIFY(awaitTask(std::move(task)).succeeded());
        expectFailure(closedText);
        QCOMPARE(m_service.requests(statusPath).size(), 1);
    }

    // Recorded requests are not reset between the two runs. The denied run made one status query,
    // so waitForPoll(2) waits for the second run's first query. Exactly one new page must have
    // been made.
    void newSignInGetsAFreshSheet()
    {
        scriptLogin({denied(std::nullopt)});
        QVERIFY(awaitTask(model().startLoginAuthorization(true)).succeeded());
        const int pagesBefore = m_pages->made;
        m_service.onSequence("GET", statusPath, {pending()});
        auto task = model().startLoginAuthorization(true);
        waitForPoll(2);
        QCOMPARE(m_pages->made, pagesBefore + 1);
        model().cancelLoginAuthorization(closedText);
        QVERIFY(awaitTask(std::move(task)).succeeded());
    }

    void modelDestroyedWhileWaiting()
    {
        scriptLogin({pending()});
        // The model, view and history are destroyed mid-poll. The task must still finish, and no
        // status query may follow within 600 ms.
        auto task = model().startLoginAuthorization(true);
        waitForPoll(1);
        m_history.reset();
        m_content.reset();
        m_test.reset();
        QVERIFY(awaitTask(std::move(task)).succeeded());
        QTest::qWait(pollInterval.count() * 2);
        QCOMPARE(m_service.requests(statusPath).size(), 1);
    }

    void cancelWithoutSignInOnlyStoresTheReason()
    {
        // No sign-in is running; a sheet and an active id are set by hand. Cancelling clears both
        // and stores the reason, without showing a banner or writing a log line.
        model().set(model().webAuthSession, WebAuthSession(loginPage()));
        model().activeWebAuthSessionID = model().webAuthSession()->id;
        model().cancelLoginAuthorization(QStringLiteral("别的理由"));
        QVERIFY(!model().webAuthSession());
        QVERIFY(!model().activeWebAuthSessionID);
        QCOMPARE(model().activeWebAuthFailureMessage, QStringLiteral("别的理由"));
        QVERIFY(model().operationMessage().isEmpty());
        QVERIFY(logLines().isEmpty());
    }
};

HALVRA_TEST_GUI_MAIN(SignInFlowTest)
#include "tst_signinflow.moc"
