/*
 * Tests the model's manager-tool update flows against a fake HTTP service: checking for the latest
 * release, installing an update, and the work done at start-up. Before each test, init clears the
 * service's routes, the log file and the update folder, then builds a fresh TestModel whose
 * running tool reports version 2.0.0 and points at the fake service. Each test registers responses
 * for the release and image paths, drives a model coroutine through awaitTask, and compares the
 * stored release version, banner text and tone, log lines, and the requests the service saw.
 * cleanup destroys the model first and then requires that the quit callback was never called, so
 * no flow here may end the application.
 */
#include "AwaitTask.h"
#include "FakeService.h"
#include "LogLines.h"
#include "ServicePaths.h"
#include "StartupTask.h"
#include "TestHome.h"
#include "TestModel.h"

#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "platform/FileSystem.h"
#include "platform/Sha256.h"
#include "service/ManagerSessionStore.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Every check is expected to reach this path exactly once, with the query item platform=macos.
const QString releasePath = servicePaths::managerRelease;
// Resolved through m_service.url, this path is the download address that the tests treat as
// trusted; other addresses are used to provoke a refusal.
const QString imagePath = QStringLiteral("/downloads/halvra-tools/Halvra-9.9.0-macOS.dmg");
const QString runningVersion = QStringLiteral("2.0.0");
// Banner and log texts are compared verbatim; checkFailed is a prefix that the tests join with
// unavailable or incomplete to form the full error text.
const QString newerFound = QStringLiteral("发现管理工具新版本 9.9.0，可立即更新。");
const QString upToDate = QStringLiteral("Halvra 管理工具已是最新版 2.0.0。");
const QString checkFailed = QStringLiteral("检查管理工具更新失败：");
const QString unavailable =
    QStringLiteral("授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。");
const QString incomplete = QStringLiteral("管理工具发布信息不完整，请稍后重试。");
const QString updateStarted = QStringLiteral("开始更新管理工具：2.0.0 -> 9.9.0");
// Every release record carries this payload's SHA-256 and size, so a download is only accepted
// when the served bytes are exactly these.
const QByteArray imageBytes = "not really an image";

// Builds a release record whose fileName comes from the version; for example, version 9.9.0 gives
// Halvra-9.9.0-macOS.dmg.
QJsonObject releaseData(const QString &version, const QString &downloadURL)
{
    return {{"version", version},
            {"sha256", platform::sha256(imageBytes)},
            {"fileName", "Halvra-" + version + "-macOS.dmg"},
            {"fileSize", imageBytes.size()},
            {"downloadUrl", downloadURL}};
}

QStringList updateFolderEntries()
{
    // Hidden entries are included, so an empty list means that a failed update left nothing at all
    // in the folder.
    return QDir(FileLayout::current().managerUpdateDir())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Moves the file's modification time back by age, so that start-up cleanup sees the file as old; a
// failed QVERIFY here only returns from this helper, although the failure is still recorded.
void setModifiedAgo(const QString &path, std::chrono::seconds age)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age.count()),
                             QFileDevice::FileModificationTime));
}

} // namespace

class UpdateFlowsTest final : public QObject
{
    Q_OBJECT

private:
    // Shared by every test and never recreated; init calls reset so that routes and recorded
    // requests do not carry over from one test to the next.
    FakeService m_service;
    std::unique_ptr<TestModel> m_test;
    // Counts calls to the quit callback installed in init; cleanup requires this to be zero.
    int m_quitCalls = 0;
    AuthToolModel &model() { return *m_test->model; }

    // The optional delay keeps a check pending long enough for a test to observe the model while
    // the check is still running.
    void serveRelease(const QString &version, std::chrono::milliseconds delay = 0ms)
    {
        m_service.on(
            "GET", releasePath,
            FakeResponse::envelope(releaseData(version, m_service.url(imagePath).toString()))
                .after(delay));
    }

    QString storedVersion()
    {
        // Returns an empty string when no release record has been stored.
        const auto &release = model().latestManagerRelease();
        return release ? release->version : QString();
    }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    void init()
    {
        // Removing the log file and the update folder makes logLines and updateFolderEntries start
        // out empty for each test.
        m_service.reset();
        QFile::remove(LogFile::path());
        platform::removeEntry(FileLayout::current().managerUpdateDir());
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        ManagerUpdater::RunningTool tool;
        // The configuration points the tool at the fake service; appVersion is the version that
        // every release record is compared against.
        tool.configuration = Configuration::fromInfo(
            {{QStringLiteral("HalvraServiceBaseURL"), m_service.baseURL().toString()}},
            QStringLiteral("127.0.0.1"));
        tool.appVersion = runningVersion;
        tool.managerUpdateDir = FileLayout::current().managerUpdateDir();
        model().setRunningTool(tool);
        m_quitCalls = 0;
        model().setQuitApplication([this] { ++m_quitCalls; });
    }

    void cleanup()
    {
        // The model is destroyed before the count is read, so a quit triggered during teardown
        // also fails the test.
        m_test.reset();
        QCOMPARE(m_quitCalls, 0);
    }

    // --- check ---

    void checkStoresTheRecord_data()
    {
        // The rows show how versions compare: only 9.9.0 counts as newer; v2.0-beta is treated as
        // equal to 2.0.0; the unreadable next is not newer. Quiet rows leave the banner empty and
        // the tone at info.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<OperationTone>("tone");
        QTest::addColumn<bool>("newer");
        QTest::newRow("newer, shown")
            << "9.9.0" << true << newerFound << OperationTone::warning << true;
        QTest::newRow("same, shown")
            << "2.0.0" << true << upToDate << OperationTone::success << false;
        QTest::newRow("same with prefix and suffix, shown")
            << "v2.0-beta" << true << upToDate << OperationTone::success << false;
        QTest::newRow("older, shown")
            << "1.9.9" << true << upToDate << OperationTone::success << false;
        QTest::newRow("unreadable, shown")
            << "next" << true << upToDate << OperationTone::success << false;
        QTest::newRow("newer, quiet") << "9.9.0" << false << "" << OperationTone::info << true;
        QTest::newRow("same, quiet") << "2.0.0" << false << "" << OperationTone::info << false;
    }

    void checkStoresTheRecord()
    {
        QFETCH(QString, version);
        QFETCH(bool, showResult);
        QFETCH(QString, banner);
        QFETCH(OperationTone, tone);
        QFETCH(bool, newer);
        // A fresh model must start with no known update.
        QVERIFY(!model().hasManagerUpdate());
        serveRelease(version);

        QVERIFY(awaitTask(model().checkLatestManagerRelease(showResult)).succeeded());
        QCOMPARE(storedVersion(), version);
        QCOMPARE(model().hasManagerUpdate(), newer);
        m_test->expectBanner(banner, tone);
        // A successful check writes nothing to the log, whatever the outcome.
        QVERIFY(logLines().isEmpty());
        const auto requests = m_service.requests(releasePath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().query.queryItemValue(QStringLiteral("platform")),
                 QStringLiteral("macos"));
    }

    void checkOfflineKeepsTheRecord_data()
    {
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<QString>("banner");
        QTest::newRow("shown") << true << QStringLiteral("当前离线，无法检查管理工具更新。");
        QTest::newRow("quiet") << false << QString();
    }

    void checkOfflineKeepsTheRecord()
    {
        QFETCH(bool, showResult);
        QFETCH(QString, banner);
        // The first, quiet check stores 9.9.0. The route then changes to 9.9.1 and the request
        // list is cleared, so an empty request list together with a kept 9.9.0 proves that the
        // offline check never reached the service.
        serveRelease(QStringLiteral("9.9.0"));
        QVERIFY(awaitTask(model().checkLatestManagerRelease(false)).succeeded());
        serveRelease(QStringLiteral("9.9.1"));
        m_service.clearRequests();
        m_test->goOffline();

        QVERIFY(awaitTask(model().checkLatestManagerRelease(showResult)).succeeded());
        QVERIFY(m_service.requests().isEmpty());
        QCOMPARE(storedVersion(), QStringLiteral("9.9.0"));
        QCOMPARE(model().operationMessage(), banner);
        // The tone is compared only for the shown row, because the quiet row sets no banner.
        if (showResult)
            QCOMPARE(model().operationTone(), OperationTone::warning);
        QVERIFY(logLines().isEmpty());
    }

    void checkFailureKeepsTheRecord_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<QString>("error");
        // This record has a version and a file name but no hash, size or download URL, which
        // produces the incomplete error.
        const auto unfinished =
            FakeResponse::envelope({{"version", "9.9.1"}, {"fileName", "x-macOS.dmg"}});
        QTest::newRow("service down, shown") << FakeResponse::raw(503, {}) << true << unavailable;
        QTest::newRow("service down, quiet") << FakeResponse::raw(503, {}) << false << unavailable;
        QTest::newRow("incomplete record, shown") << unfinished << true << incomplete;
        QTest::newRow("incomplete record, quiet") << unfinished << false << incomplete;
    }

    void checkFailureKeepsTheRecord()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, showResult);
        QFETCH(QString, error);
        // A first, quiet check stores 9.9.0 before the failing response replaces the route.
        serveRelease(QStringLiteral("9.9.0"));
        QVERIFY(awaitTask(model().checkLatestManagerRelease(false)).succeeded());
        m_service.on("GET", releasePath, response);

        QVERIFY(awaitTask(model().checkLatestManagerRelease(showResult)).succeeded());
        QCOMPARE(storedVersion(), QStringLiteral("9.9.0"));
        QVERIFY(model().hasManagerUpdate());
        // The failure is logged whether or not it is shown; only the banner depends on showResult.
        QCOMPARE(logLines(), QStringList{checkFailed + error});
        if (showResult)
            m_test->expectBanner(checkFailed + error, OperationTone::error);
        else
            QVERIFY(model().operationMessage().isEmpty());
    }

    // --- update ---

    void updateOfflineIsRefusedByTheGate()
    {
        // Being offline stops the update before any request is made: the attempt is logged as
        // blocked and the busy flag is never raised.
        serveRelease(QStringLiteral("9.9.0"));
        m_test->goOffline();
        QVERIFY(awaitTask(model().installLatestManagerUpdate()).succeeded());
        QVERIFY(m_service.requests().isEmpty());
        m_test->expectBanner(QStringLiteral("更新管理工具需要连接 Halvra 服务，请联网后重试。"),
                             OperationTone::error);
        QCOMPARE(logLines(), QStringList{QStringLiteral("更新管理工具已拦截：当前离线")});
        QVERIFY(!model().isManagerUpdating());
    }

    void updateWithoutNewerReleaseEndsWithTheCheck_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<OperationTone>("tone");
        QTest::addColumn<QStringList>("log");
        // An up-to-date record ends the attempt with the success banner and no log line; a 503
        // ends it with the check-failure banner and one log line.
        QTest::newRow("up to date") << FakeResponse::envelope(releaseData(
                                           runningVersion, m_service.url(imagePath).toString()))
                                    << upToDate << OperationTone::success << QStringList();
        QTest::newRow("check fails")
            << FakeResponse::raw(503, {}) << checkFailed + unavailable << OperationTone::error
            << QStringList{checkFailed + unavailable};
    }

    void updateWithoutNewerReleaseEndsWithTheCheck()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, banner);
        QFETCH(OperationTone, tone);
        QFETCH(QStringList, log);
        m_service.on("GET", releasePath, response);
        bool sawBusy = false;
        // Looked at after every change: the flag never goes up.
        connect(&model(), &AuthToolModel::willChange, &model(), [&] {
            // The single-shot timer samples the flag after each change has been applied; the qWait
            // below lets the last queued samples run before sawBusy is read.
            QTimer::singleShot(0, &model(), [&] { sawBusy |= model().isManagerUpdating(); });
        });

        QVERIFY(awaitTask(model().installLatestManagerUpdate()).succeeded());
        QTest::qWait(50);
        m_test->expectBanner(banner, tone);
        QCOMPARE(logLines(), log);
        QVERIFY(!sawBusy);
        // Only the release check was requested; no download was ever attempted.
        QCOMPARE(m_service.requests().size(), 1);
    }

    void failedUpdateClearsTheFlagAndKeepsTheRecord_data()
    {
        QTest::addColumn<QString>("downloadURL");
        QTest::addColumn<FakeResponse>("image");
        QTest::addColumn<QString>("error");
        const QString trusted = m_service.url(imagePath).toString();
        // This download address differs from the one the service resolves, so the update is
        // refused before anything is fetched.
        QTest::newRow("untrusted address")
            << QStringLiteral("http://127.0.0.1/downloads/halvra-tools/x-macOS.dmg")
            << FakeResponse::raw(404, {})
            << QStringLiteral("管理工具更新地址不受信任，已拒绝下载。");
        QTest::newRow("download refused")
            << trusted << FakeResponse::raw(404, {}) << QStringLiteral("管理工具安装包下载失败。");
        // The body differs from imageBytes only in the case of its last letter, so the size still
        // matches and only the hash check fails.
        QTest::newRow("hash differs")
            << trusted << FakeResponse::raw(200, "not really an imagE", "application/octet-stream")
            << QStringLiteral("管理工具安装包 SHA-256 校验失败，已拒绝更新。");
    }

    void failedUpdateClearsTheFlagAndKeepsTheRecord()
    {
        QFETCH(QString, downloadURL);
        QFETCH(FakeResponse, image);
        QFETCH(QString, error);
        m_service.on("GET", releasePath,
                     FakeResponse::envelope(releaseData(QStringLiteral("9.9.0"), downloadURL)));
        m_service.on("GET", imagePath, image);
        const QString failed = QStringLiteral("管理工具更新失败：") + error;

        QVERIFY(awaitTask(model().installLatestManagerUpdate()).succeeded());
        m_test->expectBanner(failed, OperationTone::error);
        QCOMPARE(logLines(), (QStringList{updateStarted, failed}));
        // After any failure the busy flag is cleared, the 9.9.0 record is kept, and nothing is
        // left in the update folder.
        QVERIFY(!model().isManagerUpdating());
        QCOMPARE(storedVersion(), QStringLiteral("9.9.0"));
        QVERIFY(updateFolderEntries().isEmpty());

        // A new attempt starts at once, with the record it knows.
        QVERIFY(awaitTask(model().installLatestManagerUpdate()).succeeded());
        // The second attempt reuses the stored record without a new check, so the release path
        // still shows only one request in total.
        QCOMPARE(logLines(), (QStringList{updateStarted, failed, updateStarted, failed}));
        QCOMPARE(m_service.requests(releasePath).size(), 1);
    }

    void updateShowsProgressWhileItDownloads()
    {
        serveRelease(QStringLiteral("9.9.0"));
        // Late enough that the progress is still shown when the checks below look.
        m_service.on("GET", imagePath, FakeResponse::raw(404, {}).after(1s));
        // The task is held without awaiting it, so the download phase can be observed while it
        // runs.
        auto update = model().installLatestManagerUpdate();

        // The check's own banner gives way at once to the progress.
        QTRY_VERIFY(model().isManagerUpdating());
        m_test->expectBanner(QStringLiteral("正在下载并校验 Halvra 管理工具 9.9.0..."),
                             OperationTone::info);
        // At this point only the start line has been logged; the failure line follows after the
        // delayed 404.
        QCOMPARE(logLines(), QStringList{updateStarted});
        QVERIFY(awaitTask(std::move(update)).succeeded());
        QVERIFY(!model().isManagerUpdating());
    }

    void secondRequestReturnsAtOnce_data()
    {
        // The second request arrives either while the delayed release check is pending or while
        // the delayed download is running.
        QTest::addColumn<bool>("duringCheck");
        QTest::newRow("while the check waits") << true;
        QTest::newRow("while the download runs") << false;
    }

    void secondRequestReturnsAtOnce()
    {
        QFETCH(bool, duringCheck);
        serveRelease(QStringLiteral("9.9.0"), duringCheck ? 1000ms : 0ms);
        m_service.on("GET", imagePath,
                     FakeResponse::raw(404, {}).after(duringCheck ? 0ms : 1000ms));
        auto first = model().installLatestManagerUpdate();
        // Waits until the first attempt has reached the phase chosen by the row, then captures the
        // banner and the log to compare against later.
        if (duringCheck)
            QTRY_COMPARE(m_service.requests(releasePath).size(), 1);
        else
            QTRY_VERIFY(model().isManagerUpdating());
        const QString banner = model().operationMessage();
        const QStringList log = logLines();

        // A zero wait still reports the second call as finished, which shows that it returned
        // without doing any work; the banner and the log stay unchanged.
        const auto second = awaitTask(model().installLatestManagerUpdate(), 0ms);
        QVERIFY(second.finished);
        QCOMPARE(model().operationMessage(), banner);
        QCOMPARE(logLines(), log);

        QVERIFY(awaitTask(std::move(first)).succeeded());
        // Both attempts together made one check and one download, and logged one start line.
        QCOMPARE(m_service.requests(releasePath).size(), 1);
        QCOMPARE(m_service.requests(imagePath).size(), 1);
        QCOMPARE(logLines().count(updateStarted), 1);
        QVERIFY(!model().isManagerUpdating());
    }

    // --- start-up ---

    void bootstrapChecksQuietlyBeforeTheSession()
    {
        // Stores a session that is valid for a day, so bootstrap has one to verify; the session
        // endpoint answers 503.
        ManagerSessionStore::write(ManagerSessionRecord::fromData(
            {{"token", "tok"},
             {"expiresAt", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)},
             {"user", QJsonObject{{"name", "张三"}}}}));
        serveRelease(QStringLiteral("9.9.0"));
        m_service.on("GET", servicePaths::session, FakeResponse::raw(503, {}));

        model().bootstrap();
        // bootstrap sends nothing synchronously; all requests come from the start-up task.
        QVERIFY(m_service.requests().isEmpty());
        // The release checks follow; wait for the whole start-up so it ends within this test.
        QTRY_VERIFY(startupTaskEnded(model()));
        // Four requests in total: the release check comes first and the session request second;
        // the last two are only counted.
        QCOMPARE(m_service.requests().size(), 4);
        QCOMPARE(m_service.requests().at(0).path, releasePath);
        QCOMPARE(m_service.requests().at(1).path, servicePaths::session);
        // The update is found quietly: no banner is set.
        QVERIFY(model().hasManagerUpdate());
        QVERIFY(model().operationMessage().isEmpty());
        // Removes the stored session, so later tests do not start with it.
        ManagerSessionStore::remove();
    }

    void bootstrapRemovesOldDownloads()
    {
        // The test runs offline, so only cleanup can happen: the entry dated 25 hours back is
        // removed, the newly made bundle folder stays, and after a short wait there are still no
        // requests.
        m_test->goOffline();
        const QString folder = FileLayout::current().managerUpdateDir();
        QVERIFY(QDir().mkpath(folder));
        const QString old = folder + QStringLiteral("/manager-OLD.dmg");
        const QString young = folder + QStringLiteral("/HalvraManagerUpdater-9.9.0-YOUNG.app");
        QVERIFY(QFile(old).open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(young));
        setModifiedAgo(old, 25h);

        model().bootstrap();
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(young));
        QTest::qWait(50);
        QVERIFY(m_service.requests().isEmpty());
    }

    // An update folder that is a link names some other folder: nothing there is ours.
    void bootstrapLeavesALinkedUpdateFolderAlone()
    {
        m_test->goOffline();
        QTemporaryDir outside;
        const QStringList documents = {QStringLiteral("report.xlsx"), QStringLiteral(".hidden"),
                                       QStringLiteral("folder")};
        QVERIFY(QDir().mkpath(outside.filePath(QStringLiteral("folder/inside"))));
        // Every entry in the outside folder, including the subfolder, is dated two days back, so
        // age alone would mark each one for removal.
        const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - 2 * 86400;
        const timespec times[2] = {{time_t(twoDaysAgo), 0}, {time_t(twoDaysAgo), 0}};
        for (const QString &name : documents) {
            if (name != u"folder")
                QVERIFY(QFile(outside.filePath(name)).open(QIODevice::WriteOnly));
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(outside.filePath(name)).constData(),
                                 times, 0),
                     0);
        }
        const QString folder = FileLayout::current().managerUpdateDir();
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        // Replaces the update folder with a symbolic link to the outside folder.
        QVERIFY(QFile::link(outside.path(), folder));

        model().bootstrap();
        QStringList left =
            QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        QStringList expected = documents;
        expected.sort();
        // Nothing outside was removed, the link is still a link, and exactly one log line
        // mentioning the update folder names the skipped folder.
        QCOMPARE(left, expected);
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("folder/inside"))));
        QVERIFY(QFileInfo(folder).isSymLink());
        QCOMPARE(logLines().filter(QStringLiteral("更新目录")),
                 QStringList(QStringLiteral("更新目录是符号链接，已跳过旧下载清理：") + folder));
        // Removes only the link, so later tests can create the real folder again.
        QVERIFY(QFile::remove(folder));
    }
};

HALVRA_TEST_GUILESS_MAIN(UpdateFlowsTest)
#include "tst_updateflows.moc"
