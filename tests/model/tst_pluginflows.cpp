// The data analysis add-in's flows end to end: the fake service offers releases and
// archives, the model installs, updates, repairs and removes into WPS's add-in folder under
// the temporary home folder.

#include "AddinFixtures.h"
#include "AwaitTask.h"
#include "FakeService.h"
#include "LogLines.h"
#include "OrdinaryUser.h"
#include "ScriptedAlerts.h"
#include "ServicePaths.h"
#include "StartupTask.h"
#include "TestHome.h"
#include "TestModel.h"

#include "addins/WpsFilesLock.h"
#include "core/FileLayout.h"
#include "platform/PlatformError.h"
#include "service/ClientAuthAPI.h"
#include "service/ManagerSessionStore.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace std::chrono_literals;
using namespace AddinFixtures;

namespace {

// Where the fake service answers with the latest release's record. A successful install asks it
// twice: once for the package and once afterwards.
const QString releasePath =
    QStringLiteral("/api/client/software/wps-data-analysis/releases/latest");
// Appended to the banners of network failures, pointing the user to the cache repair instead.
const QString cacheHint =
    QStringLiteral("如需应急使用旧缓存，请在「更多」中选择「用本机缓存修复」。");
// First log line of each install or update that gets past the running-application check; the rows
// here show that a refusal for a running application comes before it.
const QString startLine = QStringLiteral("开始安装或更新 WPS 插件");

// Archive path on the fake service for a version, ending in _<version>.zip. It must match the
// downloadUrl that offerRelease advertises.
QString archivePath(const QString &version)
{
    return QStringLiteral("/files/HalvraAnalysis_") + version + QStringLiteral(".zip");
}

// The names in a folder, sorted; the installers' backup copies left out.
QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are included so leftover folders whose names begin with a dot show
    // up. Sorting by name lets whole lists be compared directly.
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Backups carry ".bak." in their names. Leaving them out keeps the comparisons independent of
    // how many backups earlier steps made.
    names.removeIf([](const QString &name) { return name.contains(QLatin1String(".bak.")); });
    return names;
}

// Expected lines; one ending in "*" only has to begin with what comes before it.
bool linesMatch(const QStringList &actual, const QStringList &expected)
{
    // The counts must match exactly, so an extra or missing log line fails even when every prefix
    // matches.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString &want = expected[i];
        // A wanted line "abc*" accepts an actual "abcdef"; a line without a trailing star must be
        // equal in full.
        if (want.endsWith(u'*') ? !actual[i].startsWith(want.chopped(1)) : actual[i] != want)
            return false;
    }
    return true;
}

QString digestOf(const QByteArray &bytes)
{
    // Lowercase hex of SHA-256 over the exact archive bytes, the form the release record's sha256
    // field carries in these tests.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What the running-applications source returns while m_wpsRunning is set. Only the localized name
// is filled in, and the refusal rows show the model treats the office application as running on
// that alone.
QList<platform::RunningApplication> wpsRunning()
{
    platform::RunningApplication wps;
    wps.localizedName = QStringLiteral("WPS Office");
    return {wps};
}

} // namespace

// init() gives each test function a fresh model over an emptied home folder and a reset fake
// service. The service is set up once for the whole case in initTestCase.
class PluginFlowsTest final : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    // Scratch space outside the home folder for staging packages and link targets. It lives for
    // the whole test case, so init() does not wipe it.
    QTemporaryDir m_work;
    // Rebuilt in init() and dropped in cleanup(). A test may also replace it to simulate a
    // restart, or drop it early to show pending work stops with the model.
    std::unique_ptr<TestModel> m_test;
    // Read by the lambda given to the model in init(), so changing it mid-test changes what the
    // model sees at its next check.
    bool m_wpsRunning = false;

    AuthToolModel &model() { return *m_test->model; }

    // A zipped package of the add-in; its version.json holds `versionJson` when given.
    QByteArray packageArchive(const QByteArray &versionJson = {})
    {
        // The staging folder is removed when this function returns, after the archive's bytes have
        // been read into memory.
        QTemporaryDir staging(m_work.filePath(QStringLiteral("staging-XXXXXX")));
        if (!makeSmallPackage(staging.path()) ||
            (!versionJson.isEmpty() &&
             !writeFile(staging.filePath(QStringLiteral("version.json")), versionJson)))
            qFatal("cannot write the package");
        const QString archive = staging.filePath(QStringLiteral("package.zip"));
        QProcess zip;
        zip.setWorkingDirectory(staging.path());
        // zip runs inside the staging folder on ".", so the entries are relative paths. The flags
        // ask for quiet output (-q), recursion (-r) and links stored as links (-y).
        zip.start(QStringLiteral("zip"), {QStringLiteral("-qry"), archive, QStringLiteral(".")});
        // Waits without a time limit. A failed or nonzero exit ends the whole test binary through
        // qFatal, not just the current test.
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
            qFatal("zip failed");
        return readFile(archive);
    }

    // The service offers `version` and serves its archive.
    void offerRelease(const QString &version, const QJsonObject &extra = {})
    {
        // version.json inside the archive names the same version the release record advertises.
        const QByteArray archive = packageArchive(QByteArrayLiteral("{\"version\":\"") +
                                                  version.toUtf8() + QByteArrayLiteral("\"}"));
        // The digest is taken from the exact bytes served, so an install verifies the archive
        // unless a row overrides sha256.
        QJsonObject release{{"version", version},
                            {"sha256", digestOf(archive)},
                            {"fileName", QStringLiteral("HalvraAnalysis_") + version + ".zip"},
                            {"downloadUrl", m_service.url(archivePath(version)).toString()}};
        // Extra keys overwrite the defaults; for example {"sha256": 64 zeros} replaces the real
        // digest. The refusal rows build their failures this way.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            release.insert(it.key(), it.value());
        m_service.on("GET", releasePath, FakeResponse::envelope(release));
        m_service.on("GET", archivePath(version),
                     FakeResponse::raw(200, archive, "application/zip"));
    }

    // Installs `version` through the flow, as an earlier run of the tool would have.
    void installEarlier(const QString &version)
    {
        // Leaves the version installed, the log deleted and the request record empty. Later
        // assertions therefore see only what the test itself triggers.
        offerRelease(version);
        // A failed QVERIFY returns only from this helper, which is why callers check
        // QTest::currentTestFailed() before going on.
        QVERIFY(awaitTask(model().installOrRepairPlugin()).succeeded());
        QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>(version));
        QCOMPARE(model().operationTone(), OperationTone::success);
        QFile::remove(LogFile::path());
        m_service.clearRequests();
    }

    void storeValidSession()
    {
        // An expiry one day ahead, in UTC ISO form, keeps the stored session valid when bootstrap
        // reads it.
        ManagerSessionStore::write(ManagerSessionRecord::fromData(
            {{"token", "tok"},
             {"expiresAt", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)},
             {"user", QJsonObject{{"name", "张三"}}}}));
    }

    QString cache() const { return pluginPackageCacheDir(); }
    QString downloads() const { return pluginPackageDownloadDir(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Called once, before any model exists and before init() first resets the service.
        m_service.trustInSession();
        QVERIFY(m_work.isValid());
    }

    void init()
    {
        m_service.reset();
        // The model reads and writes under homeDir(). Wiping and recreating it isolates each
        // test's add-in folder, package caches and log.
        QDir(homeDir()).removeRecursively();
        QDir().mkpath(homeDir());
        m_wpsRunning = false;
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        // The model calls this source whenever it checks for a running office application. The
        // lambda reads m_wpsRunning at call time, not when it is installed.
        model().setRunningApplicationsSource(
            [this] { return m_wpsRunning ? wpsRunning() : QList<platform::RunningApplication>(); });
    }

    // Drops the model before the next init() wipes the folders it used.
    void cleanup() { m_test.reset(); }

    // --- install and update ---

    void installWritesTheAddin_data()
    {
        // Rows differ only in what was installed first. The banner then tells a first install, an
        // update and a reinstall of the same version apart.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("first install")
            << QString() << "插件 1.4.0 已安装。请完全退出并重新打开 WPS 表格。"
            << QStringList{startLine, "开始下载插件包：1.4.0", "插件包已缓存：1.4.0",
                           "WPS 插件安装完成（1.4.0）"};
        // An update clears the older version's cache folder and downloaded archive before the new
        // package is cached.
        QTest::newRow("update") << "1.3.0"
                                << "插件已从 1.3.0 更新到 1.4.0。请完全退出并重新打开 WPS 表格。"
                                << QStringList{startLine,
                                               "开始下载插件包：1.4.0",
                                               "已清理旧插件缓存：HalvraAnalysis_1.3.0",
                                               "已清理旧下载包：HalvraAnalysis_1.3.0.zip",
                                               "插件包已缓存：1.4.0",
                                               "WPS 插件安装完成（1.4.0）"};
        // The same version is still downloaded and written again; only the banner differs.
        QTest::newRow("already up to date")
            << "1.4.0"
            << "插件已确认为最新版 1.4.0。"
            << QStringList{startLine, "开始下载插件包：1.4.0", "插件包已缓存：1.4.0",
                           "WPS 插件安装完成（1.4.0）"};
    }

    void installWritesTheAddin()
    {
        QFETCH(QString, before);
        QFETCH(QString, banner);
        QFETCH(QStringList, log);
        // An empty "before" means nothing is installed first.
        if (!before.isEmpty())
            installEarlier(before);
        // installEarlier's failed checks return only from that helper, so the test stops here to
        // avoid cascading failures.
        if (QTest::currentTestFailed())
            return;
        offerRelease(QStringLiteral("1.4.0"));

        // succeeded() reports that the task ran to its end. The flow's own outcome is read from
        // the banner and the log.
        QVERIFY(awaitTask(model().installOrRepairPlugin()).succeeded());
        m_test->expectBanner(banner, OperationTone::success);
        QCOMPARE(logLines(), log);
        QVERIFY(!model().isInstalling());
        QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.4.0"));
        QCOMPARE(model().latestPluginVersion(), std::optional<QString>("1.4.0"));
        QCOMPARE(model().pluginInstallState(), PluginInstallState::upToDate);
        // After an update, only the new version's folder is left beside the two registration
        // files.
        QCOMPARE(entriesOf(addonDir()),
                 (QStringList{"HalvraAnalysis_1.4.0", "authaddin.json", "publish.xml"}));
        QCOMPARE(entriesOf(addonDir() + QStringLiteral("/HalvraAnalysis_1.4.0")),
                 (QStringList{"app", "config.js", "ribbon.xml", "version.json"}));
        QVERIFY(readFile(publishXml()).contains("version=\"1.4.0\""));
        QCOMPARE(dataAnalysisRecord().value(u"path").toString(),
                 addonDir() + QStringLiteral("/HalvraAnalysis_1.4.0"));
        QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_1.4.0"});
        QCOMPARE(entriesOf(downloads()), QStringList{"HalvraAnalysis_1.4.0.zip"});
        // The release is asked for twice: for the package, and again afterwards.
        QCOMPARE(m_service.requests(releasePath).size(), 2);
    }

    // Each row is one way an update from 1.3.0 to 1.4.0 gets refused. A row gives the error
    // banner, the log, and whether the archive was requested.
    void installRefused_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("downloaded");
        const QString offline =
            QStringLiteral("安装失败：当前离线，安装或更新需要连接 Halvra 服务。") + cacheHint;
        const QString unreachable =
            QStringLiteral("安装失败：无法连接 Halvra 服务，请检查网络后重试。") + cacheHint;
        const QString mismatch =
            QStringLiteral("安装失败：安装包校验失败，文件可能不完整，请重新下载。");
        const QString tooOld = QStringLiteral(
            "安装失败：插件 1.4.0 要求管理工具不低于 99.0，请联网后升级管理工具再安装。");
        QTest::newRow("offline") << "offline" << offline << QStringList{startLine, offline}
                                 << false;
        // With the office application running, the flow stops before its start line and before any
        // request.
        QTest::newRow("WPS running") << "wps"
                                     << "请先完全退出 WPS 表格，再点击“更新”。"
                                     << QStringList{"更新已拦截：WPS 正在运行"} << false;
        // The archive is downloaded and then rejected because its digest does not match.
        QTest::newRow("SHA-256 mismatch")
            << "sha256" << mismatch << QStringList{startLine, "开始下载插件包：1.4.0", mismatch}
            << true;
        // A minManagerVersion above this tool's own version stops the flow before any download.
        QTest::newRow("needs a newer tool")
            << "minimum" << tooOld << QStringList{startLine, tooOld} << false;
        // The third line only needs to begin with the given text, because the rest is the network
        // layer's own error description.
        QTest::newRow("connection lost during the download")
            << "hang up" << unreachable
            << QStringList{startLine, "开始下载插件包：1.4.0",
                           "远端插件包获取失败，未自动使用本机缓存：*", unreachable}
            << true;
        // Ends at the answer's head: the flow is not left busy.
        const QString refused = QStringLiteral("安装失败：") + httpErrorMessage(404);
        QTest::newRow("archive refused with a body that never ends")
            << "refused" << refused << QStringList{startLine, "开始下载插件包：1.4.0", refused}
            << true;
    }

    void installRefused()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, banner);
        QFETCH(QStringList, log);
        QFETCH(bool, downloaded);
        // Starts from an installed 1.3.0, so each row can check that a refused update leaves the
        // old add-in whole.
        installEarlier(QStringLiteral("1.3.0"));
        if (QTest::currentTestFailed())
            return;
        offerRelease(QStringLiteral("1.4.0"));
        // Learning the latest release first makes the state updateAvailable before the refused
        // attempt.
        QVERIFY(awaitTask(model().checkLatestPluginRelease()).succeeded());
        QCOMPARE(model().pluginInstallState(), PluginInstallState::updateAvailable);
        m_service.clearRequests();
        // These snapshots are taken before the refusal is set up, and each must match afterwards.
        const QStringList addonBefore = entriesOf(addonDir());
        const QByteArray publishBefore = readFile(publishXml());
        const QStringList cacheBefore = entriesOf(cache());
        const QStringList downloadsBefore = entriesOf(this->downloads());

        // Each branch changes one thing from the working setup offered above.
        if (refusal == u"offline")
            m_test->goOffline();
        else if (refusal == u"wps")
            m_wpsRunning = true;
        else if (refusal == u"sha256")
            offerRelease(QStringLiteral("1.4.0"), {{"sha256", QString(64, u'0')}});
        else if (refusal == u"minimum")
            offerRelease(QStringLiteral("1.4.0"), {{"minManagerVersion", "99.0"}});
        else if (refusal == u"hang up")
            m_service.on("GET", archivePath(QStringLiteral("1.4.0")), FakeResponse::hangUp());
        else if (refusal == u"refused")
            m_service.on("GET", archivePath(QStringLiteral("1.4.0")), FakeResponse::endless(404));

        // Even a refused install task succeeds as a task; the refusal shows as an error banner.
        QVERIFY(awaitTask(model().installOrRepairPlugin()).succeeded());
        m_test->expectBanner(banner, OperationTone::error);
        QVERIFY2(linesMatch(logLines(), log), qPrintable(logLines().join(u'\n')));
        // Compares whether the archive was requested at all against the row's flag.
        QCOMPARE(!m_service.requests(archivePath(QStringLiteral("1.4.0"))).isEmpty(), downloaded);
        QVERIFY(!model().isInstalling());
        QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.3.0"));
        // Nothing in WPS's folder changed, and the package the user can repair from stays.
        QCOMPARE(entriesOf(addonDir()), addonBefore);
        QCOMPARE(readFile(publishXml()), publishBefore);
        QCOMPARE(entriesOf(cache()), cacheBefore);
        QCOMPARE(entriesOf(this->downloads()), downloadsBefore);
    }

    // A second press while an install runs does nothing; a removal is refused meanwhile.
    void pressesWhileInstalling()
    {
        const QByteArray archive = packageArchive(R"({"version":"1.4.0"})");
        // The archive's answer is held back 400 ms, so the install is still running when the test
        // presses again.
        m_service.on("GET", archivePath(QStringLiteral("1.4.0")),
                     FakeResponse::raw(200, archive, "application/zip").after(400ms));
        m_service.on("GET", releasePath,
                     FakeResponse::envelope(
                         {{"version", "1.4.0"},
                          {"sha256", digestOf(archive)},
                          {"downloadUrl", m_service.url(archivePath("1.4.0")).toString()}}));
        // Waits only 100 ms. The task is therefore left unfinished and kept in `running`.
        auto running = awaitTask(model().installOrRepairPlugin(), 100ms);
        QVERIFY(!running.finished);
        QVERIFY(model().isInstalling());
        const QString banner = model().operationMessage();
        const QStringList log = logLines();
        // A second install and a cache repair both finish at once, without changing the banner or
        // adding log lines.
        QVERIFY(awaitTask(model().installOrRepairPlugin()).succeeded());
        QVERIFY(awaitTask(model().repairPluginFromCache()).succeeded());
        QCOMPARE(model().operationMessage(), banner);
        QCOMPARE(logLines(), log);

        // Index 0 is the confirming button of the removal alert, yet no alert is shown, because
        // the running install blocks the removal first.
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().uninstallPlugin()).succeeded());
        m_test->expectBanner(QStringLiteral("WPS 数据分析正在安装或修复，请等待完成后再卸载。"),
                             OperationTone::error);
        QCOMPARE(logLines().last(), QStringLiteral("卸载已拦截：插件正在安装或修复"));
        QVERIFY(alerts.asked().isEmpty());
        QVERIFY(!model().isUninstalling());

        // Only once the delayed archive arrives does the first install end and set its success
        // banner.
        QTRY_VERIFY_WITH_TIMEOUT(!model().isInstalling(), 10000);
        m_test->expectBanner(QStringLiteral("插件 1.4.0 已安装。请完全退出并重新打开 WPS 表格。"),
                             OperationTone::success);
        // The ignored second press made no download of its own.
        QCOMPARE(m_service.requests(archivePath(QStringLiteral("1.4.0"))).size(), 1);
        QVERIFY(entriesOf(addonDir()).contains(QStringLiteral("HalvraAnalysis_1.4.0")));
    }

    // The copy runs on a worker: while it waits for WPS's files, the main thread runs on.
    void installerRunsOffTheMainThread()
    {
        const QString package = m_work.filePath(QStringLiteral("HalvraAnalysis_worker"));
        QVERIFY(makeSmallPackage(package));
        // Another thread holds WPS's files; it lets go only when the main thread says so,
        // or after 60 s, which only happens when the main thread itself is stuck.
        std::atomic<bool> locked{false};
        std::atomic<bool> release{false};
        std::atomic<bool> gaveUp{false};
        // The holder takes the lock, then polls every 10 ms for the release flag. gaveUp records
        // whether the 60 s deadline ended the wait instead.
        std::thread holder([&] {
            WpsFilesLock lock;
            locked = true;
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (!release && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            gaveUp = !release;
        });
        // Spins until the lock is held, so the installer starts against locked files.
        while (!locked)
            std::this_thread::sleep_for(1ms);

        // runInstaller installs an already unpacked local package folder, with no release query or
        // download.
        auto task = model().runInstaller(package);
        // Copied, then waiting for publish.xml's lock, while the main thread's loop runs.
        const bool copied = QTest::qWaitFor(
            [&] {
                // qWaitFor keeps the main event loop turning while it polls. Seeing the copied
                // file appear therefore shows the copy runs elsewhere.
                return QFileInfo::exists(addonDir() +
                                         QStringLiteral("/HalvraAnalysis_worker/config.js"));
            },
            30000);
        // Read while the lock is still held: publish.xml must not name the add-in yet, so
        // registration waits for the lock.
        const bool registeredEarly = readFile(publishXml()).contains("HalvraAnalysis");
        // Releasing and joining come before any assertion, so a failed check never leaves the
        // holder thread running.
        release = true;
        holder.join();
        QVERIFY(!gaveUp);
        QVERIFY(copied);
        QVERIFY(!registeredEarly);
        QVERIFY(awaitTask(std::move(task)).succeeded());
        QVERIFY(readFile(publishXml()).contains("version=\"worker\""));
    }

    void runInstallerRefusesAVersionThatLeavesTheFolder()
    {
        const QString package = m_work.filePath(QStringLiteral("package-escape"));
        QVERIFY(makeSmallPackage(package));
        // A version containing ".." would place the add-in's folder outside the add-in folder.
        QVERIFY(writeFile(package + QStringLiteral("/version.json"), R"({"version":"../x"})"));
        const auto outcome = awaitTask(model().runInstaller(package));
        QCOMPARE(outcome.errorText(), QStringLiteral("插件包中的版本号无效。"));
        // The refusal happens before the add-in folder is even created.
        QVERIFY(!QFileInfo::exists(addonDir()));
    }

    // Both versions are trimmed and compared as text without regard to case. A blank previous
    // version counts as none, and 1.4 against 1.4.0 counts as an update. The message shows the
    // trimmed new version as given.
    void completionMessage_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << std::optional<QString>() << "1.4.0"
                              << "插件 1.4.0 已安装。请完全退出并重新打开 WPS 表格。";
        QTest::newRow("blank") << std::optional<QString>(" \n") << "1.4.0"
                               << "插件 1.4.0 已安装。请完全退出并重新打开 WPS 表格。";
        QTest::newRow("same, padded") << std::optional<QString>(" 1.4.0 ") << "1.4.0\n"
                                      << "插件已确认为最新版 1.4.0。";
        QTest::newRow("letter case") << std::optional<QString>("V1.4.0") << "v1.4.0"
                                     << "插件已确认为最新版 v1.4.0。";
        QTest::newRow("same number, other form")
            << std::optional<QString>("1.4") << "1.4.0"
            << "插件已从 1.4 更新到 1.4.0。请完全退出并重新打开 WPS 表格。";
    }

    void completionMessage()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(QString, after);
        QFETCH(QString, message);
        // A static function, so no flow or service is involved.
        QCOMPARE(AuthToolModel::installCompletionMessage(before, after), message);
    }

    // --- install state and release checks ---

    void userCheck_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("wps");
        QTest::addColumn<PluginInstallState>("state");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<OperationTone>("tone");
        QTest::newRow("not installed")
            << QString() << false << PluginInstallState::notInstalled
            << "尚未安装 WPS 数据分析，可点击「安装」从 1.4.0 开始。" << OperationTone::info;
        QTest::newRow("older") << "1.3.0" << false << PluginInstallState::updateAvailable
                               << "发现新版本 1.4.0，可点击「更新到 1.4.0」安装。"
                               << OperationTone::info;
        // An installed version newer than the service's still counts as updateAvailable, offering
        // the service's version.
        QTest::newRow("newer") << "1.5.0" << false << PluginInstallState::updateAvailable
                               << "发现新版本 1.4.0，可点击「更新到 1.4.0」安装。"
                               << OperationTone::info;
        // The trailing blank in version.json is trimmed, so the versions match.
        QTest::newRow("same, blank after it")
            << "1.4.0 " << false << PluginInstallState::upToDate << "WPS 数据分析已是最新版 1.4.0。"
            << OperationTone::success;
        // While the office application runs, the state is notInstalled even though 1.4.0 is on
        // disk.
        QTest::newRow("WPS running")
            << "1.4.0" << true << PluginInstallState::notInstalled
            << "尚未安装 WPS 数据分析，可点击「安装」从 1.4.0 开始。" << OperationTone::info;
    }

    void userCheck()
    {
        QFETCH(QString, installed);
        QFETCH(bool, wps);
        QFETCH(PluginInstallState, state);
        QFETCH(QString, banner);
        QFETCH(OperationTone, tone);
        if (!installed.isEmpty()) {
            // The folder's suffix is arbitrary; the installed version is read from version.json.
            const QString folder = addonDir() + QStringLiteral("/HalvraAnalysis_x");
            QVERIFY(makeSmallPackage(folder));
            QVERIFY(writeFile(folder + QStringLiteral("/version.json"),
                              QJsonDocument(QJsonObject{{"version", installed}}).toJson()));
        }
        m_wpsRunning = wps;
        offerRelease(QStringLiteral("1.4.0"));
        QVERIFY(awaitTask(model().checkForUpdates()).succeeded());
        QCOMPARE(model().pluginInstallState(), state);
        m_test->expectBanner(banner, tone);
        // checkForUpdates logs only that the user started the check; the result goes to the
        // banner.
        QCOMPARE(logLines(), QStringList{"用户触发检查更新"});
    }

    void checksThatFail()
    {
        // A known latest version is seeded so the test can show that a failed check keeps it.
        model().set(model().latestPluginVersion, QStringLiteral("1.4.0"));
        model().recomputeInstallState();
        m_service.on("GET", releasePath, FakeResponse::raw(503, {}));
        const QString reason = httpErrorMessage(503);

        // The background check fails quietly: no banner, one log line, state kept.
        QVERIFY(awaitTask(model().checkLatestPluginRelease()).succeeded());
        QVERIFY(model().operationMessage().isEmpty());
        QCOMPARE(logLines(), QStringList{"查询最新插件版本失败（保留状态）：" + reason});

        // The user's check shows the same failure as an error banner and also logs it.
        QVERIFY(awaitTask(model().checkForUpdates()).succeeded());
        m_test->expectBanner("检查更新失败：" + reason, OperationTone::error);
        QCOMPARE(logLines().last(), "检查更新失败：" + reason);
        QCOMPARE(model().latestPluginVersion(), std::optional<QString>("1.4.0"));
        // notInstalled, because nothing is installed in this test, even though the latest version
        // is known.
        QCOMPARE(model().pluginInstallState(), PluginInstallState::notInstalled);

        // Offline, neither kind of check sends anything; only the user's check shows a banner.
        m_test->goOffline();
        m_service.clearRequests();
        QVERIFY(awaitTask(model().checkLatestPluginRelease()).succeeded());
        QVERIFY(awaitTask(model().checkForUpdates()).succeeded());
        m_test->expectBanner(QStringLiteral("检查更新需要连接 Halvra 服务，请联网后重试。"),
                             OperationTone::error);
        QVERIFY(m_service.requests().isEmpty());
    }

    // --- repair from the cache ---

    void repairFromCache_data()
    {
        QTest::addColumn<QByteArray>("versionJson"); // "-" for no cached package
        QTest::addColumn<QString>("banner");
        QTest::addColumn<OperationTone>("tone");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("addon");
        const QString start = QStringLiteral("开始用本机缓存修复 WPS 插件");
        const QString none =
            QStringLiteral("缓存修复失败：本机没有可用插件包缓存。请联网后点击安装或更新。");
        const QString tooOld = QStringLiteral(
            "缓存修复失败：插件 1.4.1 要求管理工具不低于 99.0，请联网后升级管理工具再安装。");
        // The cached folder is named for 1.4.0, but its version.json says 1.4.1. The repair
        // installs and reports 1.4.1, so the version comes from the file.
        QTest::newRow("cached package")
            << QByteArray(R"({"version":"1.4.1"})") << "已用本机缓存 1.4.1 修复，联网后请检查更新。"
            << OperationTone::warning << QStringList{start, "本机缓存修复完成（1.4.1）"}
            << QStringList{"HalvraAnalysis_1.4.1", "authaddin.json", "publish.xml"};
        QTest::newRow("no cache") << QByteArray("-") << none << OperationTone::error
                                  << QStringList{start, none} << QStringList{};
        QTest::newRow("needs a newer tool")
            << QByteArray(R"({"version":"1.4.1","minManagerVersion":"99.0"})") << tooOld
            << OperationTone::error << QStringList{start, tooOld} << QStringList{};
    }

    void repairFromCache()
    {
        QFETCH(QByteArray, versionJson);
        QFETCH(QString, banner);
        QFETCH(OperationTone, tone);
        QFETCH(QStringList, log);
        QFETCH(QStringList, addon);
        if (versionJson != "-") {
            // "-" rows place nothing in the cache.
            const QString package = cache() + QStringLiteral("/HalvraAnalysis_1.4.0");
            QVERIFY(makeSmallPackage(package));
            QVERIFY(writeFile(package + QStringLiteral("/version.json"), versionJson));
        }
        // Every row runs offline: the repair must not contact the service, which the empty request
        // record confirms.
        m_test->goOffline();
        QVERIFY(awaitTask(model().repairPluginFromCache()).succeeded());
        m_test->expectBanner(banner, tone);
        QCOMPARE(logLines(), log);
        QCOMPARE(entriesOf(addonDir()), addon);
        QVERIFY(!model().isInstalling());
        QVERIFY(m_service.requests().isEmpty());
        // Only the warning row, a successful repair, leaves a version installed.
        QCOMPARE(model().installedPluginVersionPublished(),
                 tone == OperationTone::warning ? std::optional<QString>("1.4.1") : std::nullopt);
        // The repair never changes the cache.
        QCOMPARE(entriesOf(cache()),
                 versionJson == "-" ? QStringList{} : QStringList{"HalvraAnalysis_1.4.0"});
    }

    void repairWhileWpsRuns()
    {
        // Nothing is cached, yet the running-application block comes before any start line or
        // cache lookup.
        m_wpsRunning = true;
        QVERIFY(awaitTask(model().repairPluginFromCache()).succeeded());
        m_test->expectBanner(QStringLiteral("请先完全退出 WPS 表格，再点击“用本机缓存修复”。"),
                             OperationTone::error);
        QCOMPARE(logLines(), QStringList{"用本机缓存修复已拦截：WPS 正在运行"});
        QVERIFY(!model().isInstalling());
    }

    // --- removal ---

    void removalConfirmed()
    {
        installEarlier(QStringLiteral("1.4.0"));
        if (QTest::currentTestFailed())
            return;
        // Another add-in beside ours, and a link named like ours that leads elsewhere.
        const QString elsewhere = m_work.filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/keep.txt"), "keep"));
        // A link named with the add-in's prefix: removal takes the link away but leaves the folder
        // it leads to.
        QVERIFY(QFile::link(elsewhere, addonDir() + QStringLiteral("/HalvraAnalysis_link")));
        QVERIFY(writeFile(addonDir() + QStringLiteral("/Other_1.0/ribbon.xml"), "<x/>"));
        // What a killed install left behind goes too.
        QVERIFY(writeFile(addonDir() + QStringLiteral("/.HalvraAnalysis_1.5.0-installing-"
                                                      "0F8E2A52-7C1D-4B8E-9A61-3D2C5B7E9F10/"
                                                      "ribbon.xml"),
                          "<x/>"));
        // Adds another add-in's entry to publish.xml, so the test can check that removal edits
        // only its own entries.
        QByteArray publish = readFile(publishXml());
        publish.replace("</jsplugins>",
                        "  <jsplugin name=\"Other\" type=\"et\" url=\"file://\"/>\n</jsplugins>");
        QVERIFY(writeFile(publishXml(), publish));

        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().uninstallPlugin()).succeeded());
        QCOMPARE(alerts.asked().size(), 1);
        QCOMPARE(alerts.asked()[0].messageText, QStringLiteral("卸载 WPS 数据分析？"));
        QCOMPARE(alerts.asked()[0].buttons, (QStringList{"卸载", "取消"}));
        m_test->expectBanner(QStringLiteral("WPS 数据分析已卸载。完全退出并重新打开 WPS 后生效。"),
                             OperationTone::success);
        QCOMPARE(logLines(), (QStringList{"开始卸载 WPS 数据分析", "WPS 数据分析卸载完成"}));
        // Everything named for the add-in is gone, including the link and the hidden install
        // leftover, while the other add-in's folder stays.
        QCOMPARE(entriesOf(addonDir()),
                 (QStringList{"Other_1.0", "authaddin.json", "publish.xml"}));
        QCOMPARE(entriesOf(elsewhere), QStringList{"keep.txt"});
        QVERIFY(!readFile(publishXml()).contains("HalvraAnalysis"));
        QVERIFY(readFile(publishXml()).contains("name=\"Other\""));
        QVERIFY(dataAnalysisRecord().isEmpty());
        QCOMPARE(model().installedPluginVersionPublished(), std::nullopt);
        QCOMPARE(model().pluginInstallState(), PluginInstallState::notInstalled);
        QVERIFY(!model().isUninstalling());
        // The package cache stays for a later repair.
        QCOMPARE(entriesOf(cache()), QStringList{"HalvraAnalysis_1.4.0"});
    }

    void removalNotDone_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QStringList>("log");
        // A declined confirmation leaves no banner and no log line.
        QTest::newRow("declined") << "declined" << QString() << QStringList{};
        QTest::newRow("WPS running")
            << "wps"
            << "请先完全退出 WPS 表格，再点击“卸载”。" << QStringList{"卸载已拦截：WPS 正在运行"};
    }

    void removalNotDone()
    {
        QFETCH(QString, case_);
        QFETCH(QString, banner);
        QFETCH(QStringList, log);
        installEarlier(QStringLiteral("1.4.0"));
        if (QTest::currentTestFailed())
            return;
        // Clears the install's banner, so an empty banner afterwards shows the declined removal
        // set none.
        model().set(model().operationMessage, QString());
        const QStringList addonBefore = entriesOf(addonDir());
        const QByteArray publishBefore = readFile(publishXml());
        const QByteArray authBefore = readFile(authAddinJson());
        m_wpsRunning = case_ == u"wps";

        // Index 1 picks the cancelling button.
        ScriptedAlerts alerts(1);
        QVERIFY(awaitTask(model().uninstallPlugin()).succeeded());
        // While the office application runs, the confirmation is never shown.
        QCOMPARE(alerts.asked().size(), m_wpsRunning ? 0 : 1);
        QCOMPARE(model().operationMessage(), banner);
        QCOMPARE(logLines(), log);
        QCOMPARE(entriesOf(addonDir()), addonBefore);
        QCOMPARE(readFile(publishXml()), publishBefore);
        QCOMPARE(readFile(authAddinJson()), authBefore);
        QVERIFY(!model().isUninstalling());
        QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.4.0"));
    }

    // An install that starts while the confirmation is open still keeps the removal out.
    void removalWaitsForAnInstallStartedDuringTheAlert()
    {
        installEarlier(QStringLiteral("1.4.0"));
        if (QTest::currentTestFailed())
            return;
        const QStringList addonBefore = entriesOf(addonDir());
        // Stands in for the alert: while the alert is "open" it marks an install as running by
        // setting isInstalling directly, then confirms with index 0.
        struct InstallMeanwhile final : platform::AlertPresenter
        {
            AuthToolModel *model = nullptr;
            platform::AlertPresenter *previous = nullptr;
            int runModal(const platform::Alert &) override
            {
                model->set(model->isInstalling, true);
                return 0;
            }
        } alerts;
        alerts.model = &model();
        // setAlertPresenter hands back the presenter it replaces, which is restored after the
        // removal.
        alerts.previous = platform::setAlertPresenter(&alerts);
        QVERIFY(awaitTask(model().uninstallPlugin()).succeeded());
        platform::setAlertPresenter(alerts.previous);
        // The running install is noticed after the confirmation, so nothing is deleted.
        m_test->expectBanner(QStringLiteral("WPS 数据分析正在安装或修复，请等待完成后再卸载。"),
                             OperationTone::error);
        QCOMPARE(logLines(), QStringList{"卸载已拦截：插件正在安装或修复"});
        QCOMPARE(entriesOf(addonDir()), addonBefore);
        QVERIFY(!model().isUninstalling());
    }

    void removalFails_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        // 0xff is never valid UTF-8, and the JSON stops in the middle of an object.
        QTest::newRow("publish.xml not UTF-8") << "publish.xml" << QByteArray("<jsplugins>\xff</jsplugins>");
        QTest::newRow("authaddin.json malformed") << "authaddin.json" << QByteArray("{\"et\": ");
    }

    // Both files are checked before anything goes: a removal that cannot edit one of them
    // leaves the add-in as it was.
    void removalFails()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        installEarlier(QStringLiteral("1.4.0"));
        if (QTest::currentTestFailed())
            return;
        // Spoils one file after a clean install, while the other stays valid.
        QVERIFY(writeFile(addonDir() + u'/' + file, bytes));
        const QStringList addonBefore = entriesOf(addonDir());
        const QByteArray publishBefore = readFile(publishXml());
        const QByteArray authBefore = readFile(authAddinJson());
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().uninstallPlugin()).succeeded());
        QVERIFY(model().operationMessage().startsWith(QStringLiteral("卸载失败：")));
        QCOMPARE(model().operationTone(), OperationTone::error);
        // The failure banner also appears as the second log line.
        QCOMPARE(logLines(), (QStringList{"开始卸载 WPS 数据分析", model().operationMessage()}));
        QCOMPARE(entriesOf(addonDir()), addonBefore);
        QCOMPARE(readFile(publishXml()), publishBefore);
        QCOMPARE(readFile(authAddinJson()), authBefore);
        QVERIFY(!model().isUninstalling());
        QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.4.0"));
    }

    void removalMeetsAnUndeletableFolder_data()
    {
        QTest::addColumn<bool>("grouping");
        QTest::newRow("data analysis") << false;
        QTest::newRow("grouping") << true;
    }

    // A folder of the add-in that cannot be deleted (a folder inside it is another user's):
    // both files stop naming it and the rest goes, then the data analysis add-in's removal
    // says why it failed, the grouping add-in's passes over it. The folder stays hidden
    // until a removal can delete it.
    void removalMeetsAnUndeletableFolder()
    {
        QFETCH(bool, grouping);
        // Skipped unless an ordinary user to act as is available; the skip message ties that to
        // running as root.
        if (!ActingAsOrdinaryUser::user())
            QSKIP("only root can make a folder of another user");
        // Both add-ins are installed, so each row can check that the other is left alone.
        model().setGroupingPluginResourceDir(groupingResources());
        installEarlier(QStringLiteral("1.4.0"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(awaitTask(model().installOrRepairGroupingPlugin()).succeeded());
        QFile::remove(LogFile::path());
        const QString name = grouping ? QStringLiteral("Halvra") : QStringLiteral("HalvraAnalysis");
        const QString folder =
            grouping ? QStringLiteral("Halvra_1.2.2") : QStringLiteral("HalvraAnalysis_1.4.0");
        const QString other =
            grouping ? QStringLiteral("HalvraAnalysis_1.4.0") : QStringLiteral("Halvra_1.2.2");
        // An older version folder of the add-in being removed; it must go along with the current
        // one.
        QVERIFY(writeFile(addonDir() + u'/' + name + QStringLiteral("_1.0.0/ribbon.xml"), "old"));
        // The home tree goes to the ordinary user before root creates the locked folder, which
        // stays root's.
        QVERIFY(ActingAsOrdinaryUser::giveTree(homeDir()));
        // Made by root in the user's folder: the user can neither empty nor open it up.
        QVERIFY(writeFile(addonDir() + u'/' + folder + QStringLiteral("/locked/file"), "root's"));
        // The removal runs as the ordinary user, who cannot delete the root-owned folder.
        const auto uninstall = [&] {
            const ActingAsOrdinaryUser user;
            QVERIFY(user.isActive());
            QVERIFY(
                awaitTask(grouping ? model().uninstallGroupingPlugin() : model().uninstallPlugin())
                    .succeeded());
        };
        const QString startLine = grouping ? QStringLiteral("开始移除 WPS 分组插件")
                                           : QStringLiteral("开始卸载 WPS 数据分析");
        const QString doneLine = grouping ? QStringLiteral("WPS 分组插件入口已移除")
                                          : QStringLiteral("WPS 数据分析卸载完成");
        const QString doneBanner =
            grouping ? QStringLiteral("WPS 分组插件入口已移除。完全退出并重新打开 WPS 后生效。")
                     : QStringLiteral("WPS 数据分析已卸载。完全退出并重新打开 WPS 后生效。");
        ScriptedAlerts alerts(0);

        uninstall();
        // The undeletable folder is renamed to a hidden name: a dot, the folder's name,
        // "-removing-" and a 36-character identifier of uppercase hex and dashes.
        const QStringList hidden =
            entriesOf(addonDir())
                .filter(QRegularExpression(QStringLiteral("^\\.") + folder +
                                           QStringLiteral("-removing-[0-9A-F-]{36}$")));
        QCOMPARE(hidden.size(), 1);
        // The grouping removal reports success despite the leftover. The data analysis removal
        // reports the errno description for the hidden path.
        if (grouping) {
            m_test->expectBanner(doneBanner, OperationTone::success);
            QCOMPARE(logLines(), (QStringList{startLine, doneLine}));
            QCOMPARE(model().groupingPluginVersionPublished(), std::nullopt);
        } else {
            const QString failure =
                QStringLiteral("卸载失败：") +
                PlatformError::fromErrno(EACCES, addonDir() + u'/' + hidden[0]).description();
            m_test->expectBanner(failure, OperationTone::error);
            QCOMPARE(logLines(), (QStringList{startLine, failure}));
            QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.4.0"));
            QVERIFY(!model().isUninstalling());
        }
        // Both rows leave the other add-in, the hidden folder and the two registration files.
        QStringList expected{other, hidden[0], "authaddin.json", "publish.xml"};
        expected.sort();
        QCOMPARE(entriesOf(addonDir()), expected);
        // Neither file names the removed add-in any more, while the other add-in's version is
        // still registered.
        QCOMPARE(WpsAddinFiles::registeredVersions(addonDir(), name), std::optional(QStringList()));
        QCOMPARE(
            WpsAddinFiles::registeredVersions(addonDir(), grouping ? "HalvraAnalysis" : "Halvra"),
            std::optional(QStringList{grouping ? "1.4.0" : "1.2.2"}));
        QCOMPARE(dataAnalysisRecord().isEmpty(), !grouping);

        // Giving the hidden tree to the user makes it deletable, so a second removal clears it and
        // succeeds.
        QVERIFY(ActingAsOrdinaryUser::giveTree(addonDir() + u'/' + hidden[0]));
        QFile::remove(LogFile::path());
        uninstall();
        m_test->expectBanner(doneBanner, OperationTone::success);
        QCOMPARE(logLines(), (QStringList{startLine, doneLine}));
        QCOMPARE(entriesOf(addonDir()), (QStringList{other, "authaddin.json", "publish.xml"}));
        if (!grouping)
            QCOMPARE(model().installedPluginVersionPublished(), std::nullopt);
    }

    void installMeetsUnusableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("readable");
        QTest::newRow("publish.xml cut off") << "publish.xml" << true;
        QTest::newRow("authaddin.json cut off") << "authaddin.json" << true;
        // readable=false rows put a folder where the file should be.
        QTest::newRow("publish.xml a folder") << "publish.xml" << false;
        QTest::newRow("authaddin.json a folder") << "authaddin.json" << false;
    }

    // A file that cannot be parsed is replaced after its backup, and the log says where
    // the old one went; one that cannot be read stops the update with the add-in whole.
    void installMeetsUnusableFiles()
    {
        QFETCH(QString, file);
        QFETCH(bool, readable);
        installEarlier(QStringLiteral("1.3.0"));
        if (QTest::currentTestFailed())
            return;
        const QString path = addonDir() + u'/' + file;
        QVERIFY(QFile::remove(path));
        // The same bytes are neither valid JSON nor valid XML, so they spoil either file.
        QVERIFY(readable ? writeFile(path, "{\"et\": <jsplugins") : QDir().mkpath(path));
        const QStringList addonBefore = entriesOf(addonDir());
        offerRelease(QStringLiteral("1.4.0"));

        QVERIFY(awaitTask(model().installOrRepairPlugin()).succeeded());
        QVERIFY(!model().isInstalling());
        // An unreadable file stops the update before anything changes, keeping 1.3.0.
        if (!readable) {
            const QString failure = QStringLiteral("安装失败：") + file +
                                    QStringLiteral(" 解析失败，请联系支持。");
            m_test->expectBanner(failure, OperationTone::error);
            QCOMPARE(logLines().last(), failure);
            QCOMPARE(entriesOf(addonDir()), addonBefore);
            QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.3.0"));
            return;
        }
        m_test->expectBanner(QStringLiteral("插件已从 1.3.0 更新到 1.4.0。请完全退出并重新打开 WPS 表格。"),
                             OperationTone::success);
        // Exactly one backup exists, holding the spoiled bytes unchanged.
        const QStringList backups = backupsOf(path);
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readFile(addonDir() + u'/' + backups.first()), QByteArray("{\"et\": <jsplugins"));
        const QStringList log = logLines();
        // The last two log lines say where the backup went, then report completion.
        QCOMPARE(log.mid(log.size() - 2),
                 (QStringList{file + QStringLiteral(" 无法解析，已重建；原文件备份在 ") + addonDir() +
                                  u'/' + backups.first(),
                              "WPS 插件安装完成（1.4.0）"}));
        QVERIFY(readFile(publishXml()).contains("version=\"1.4.0\""));
        QCOMPARE(dataAnalysisRecord().value(u"path").toString(),
                 addonDir() + QStringLiteral("/HalvraAnalysis_1.4.0"));
    }

    // The grouping add-in's flows say the same of a file they replaced.
    void groupingReplacesAnUnusableFile()
    {
        model().setGroupingPluginResourceDir(groupingResources());
        // Unparseable JSON with nothing installed before; the grouping flow backs it up and
        // rebuilds it.
        QVERIFY(writeFile(authAddinJson(), "[1, 2"));
        QVERIFY(awaitTask(model().installOrRepairGroupingPlugin()).succeeded());
        m_test->expectBanner(
            QStringLiteral("WPS 分组插件入口已添加。完全退出并重新打开 WPS 后生效。"),
            OperationTone::success);
        const QStringList backups = backupsOf(authAddinJson());
        QCOMPARE(backups.size(), 1);
        QCOMPARE(logLines(),
                 (QStringList{"开始添加或修复 WPS 分组插件",
                              QStringLiteral("authaddin.json 无法解析，已重建；原文件备份在 ") +
                                  addonDir() + u'/' + backups.first(),
                              "WPS 分组插件入口已添加"}));
    }

    // --- the grouping add-in ---

    void groupingAddAndRemove()
    {
        model().setGroupingPluginResourceDir(groupingResources());
        installEarlier(QStringLiteral("1.4.0"));
        if (QTest::currentTestFailed())
            return;

        QVERIFY(awaitTask(model().installOrRepairGroupingPlugin()).succeeded());
        m_test->expectBanner(
            QStringLiteral("WPS 分组插件入口已添加。完全退出并重新打开 WPS 后生效。"),
            OperationTone::success);
        QCOMPARE(logLines(),
                 (QStringList{"开始添加或修复 WPS 分组插件", "WPS 分组插件入口已添加"}));
        QCOMPARE(model().groupingPluginVersionPublished(), std::optional<QString>("1.2.2"));
        QCOMPARE(entriesOf(addonDir()), (QStringList{"HalvraAnalysis_1.4.0", "Halvra_1.2.2",
                                                     "authaddin.json", "publish.xml"}));
        QVERIFY(!model().isGroupingPluginBusy());

        QFile::remove(LogFile::path());
        // A declined removal logs nothing and keeps the version published.
        ScriptedAlerts declined(1);
        QVERIFY(awaitTask(model().uninstallGroupingPlugin()).succeeded());
        QCOMPARE(declined.asked().size(), 1);
        QVERIFY(logLines().isEmpty());
        QCOMPARE(model().groupingPluginVersionPublished(), std::optional<QString>("1.2.2"));

        ScriptedAlerts confirmed(0);
        QVERIFY(awaitTask(model().uninstallGroupingPlugin()).succeeded());
        // value(0) gives a default alert when nothing was asked, so the comparison fails instead
        // of crashing.
        QCOMPARE(confirmed.asked().value(0).messageText, QStringLiteral("移除 WPS 分组插件？"));
        QCOMPARE(confirmed.asked().value(0).buttons, (QStringList{"移除", "取消"}));
        m_test->expectBanner(
            QStringLiteral("WPS 分组插件入口已移除。完全退出并重新打开 WPS 后生效。"),
            OperationTone::success);
        QCOMPARE(logLines(), (QStringList{"开始移除 WPS 分组插件", "WPS 分组插件入口已移除"}));
        QCOMPARE(model().groupingPluginVersionPublished(), std::nullopt);
        // The data analysis add-in is untouched.
        QCOMPARE(entriesOf(addonDir()),
                 (QStringList{"HalvraAnalysis_1.4.0", "authaddin.json", "publish.xml"}));
        QVERIFY(readFile(publishXml()).contains("name=\"HalvraAnalysis\""));
        QVERIFY(!dataAnalysisRecord().isEmpty());
        QVERIFY(!model().isGroupingPluginBusy());
    }

    void groupingNotDone_data()
    {
        QTest::addColumn<bool>("wps");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QStringList>("log");
        const QString missing = QStringLiteral(
            "添加 WPS 分组插件失败：WPS 分组插件内置资源不完整，请重新安装管理工具。");
        QTest::newRow("WPS running")
            << true << "请先完全退出 WPS 表格，再点击“添加或修复 WPS 分组插件”。"
            << QStringList{"添加或修复 WPS 分组插件已拦截：WPS 正在运行"};
        QTest::newRow("resources missing")
            << false << missing << QStringList{"开始添加或修复 WPS 分组插件", missing};
    }

    void groupingNotDone()
    {
        QFETCH(bool, wps);
        QFETCH(QString, banner);
        QFETCH(QStringList, log);
        // A resource folder that does not exist. The running-application row shows that block
        // comes before the resource check.
        model().setGroupingPluginResourceDir(m_work.filePath(QStringLiteral("no-resources")));
        m_wpsRunning = wps;
        QVERIFY(awaitTask(model().installOrRepairGroupingPlugin()).succeeded());
        m_test->expectBanner(banner, OperationTone::error);
        QCOMPARE(logLines(), log);
        // Neither case creates the add-in folder.
        QVERIFY(!QFileInfo::exists(addonDir()));
        QVERIFY(!model().isGroupingPluginBusy());
        QCOMPARE(model().groupingPluginVersionPublished(), std::nullopt);
    }

    // --- start-up ---

    void bootstrapPublishesLocalStateThenAsksTheService()
    {
        installEarlier(QStringLiteral("1.3.0"));
        if (QTest::currentTestFailed())
            return;
        model().setGroupingPluginResourceDir(groupingResources());
        QVERIFY(awaitTask(model().installOrRepairGroupingPlugin()).succeeded());
        // A new model, as at a fresh start, reading the files the previous one wrote.
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        model().set(model().operationMessage, QString());
        offerRelease(QStringLiteral("1.4.0"));
        storeValidSession();
        m_service.on("GET", servicePaths::session,
                     FakeResponse::envelope({{"user", QJsonObject{{"name", "张三"}}}}));
        m_service.clearRequests();

        // bootstrap publishes the versions read from disk before returning, leaves the state
        // unknown and sends nothing yet; the service is asked later by the start-up task.
        model().bootstrap();
        QCOMPARE(model().installedPluginVersionPublished(), std::optional<QString>("1.3.0"));
        QCOMPARE(model().groupingPluginVersionPublished(), std::optional<QString>("1.2.2"));
        QCOMPARE(model().pluginInstallState(), PluginInstallState::unknown);
        QVERIFY(m_service.requests().isEmpty());
        // Polls until the start-up task has finished.
        QTRY_VERIFY(startupTaskEnded(model()));
        QCOMPARE(model().pluginInstallState(), PluginInstallState::updateAvailable);
        QCOMPARE(model().latestPluginVersion(), std::optional<QString>("1.4.0"));
        // The session check first, then the release; a valid session shows no banner.
        QStringList asked;
        for (const RecordedRequest &request : m_service.requests())
            if (request.path == servicePaths::session || request.path == releasePath)
                asked.append(request.path);
        QCOMPARE(asked, (QStringList{servicePaths::session, releasePath}));
        QVERIFY(model().hasManagerSession());
        QVERIFY(model().operationMessage().isEmpty());
        // Removes the stored session once the test is done with it.
        ManagerSessionStore::remove();
    }

    // The model goes while the session check waits: the release is never asked for.
    void bootstrapStopsWithTheModel()
    {
        offerRelease(QStringLiteral("1.4.0"));
        storeValidSession();
        // The session answer is delayed by one second.
        m_service.on("GET", servicePaths::session,
                     FakeResponse::envelope({{"user", QJsonObject{{"name", "张三"}}}}).after(1s));
        model().bootstrap();
        // Waits until the session request arrives, so the model is destroyed while its answer is
        // still pending.
        QTRY_COMPARE(m_service.requests(servicePaths::session).size(), 1);
        // cleanup() later resets the already empty pointer, which does nothing.
        m_test.reset();
        // Past the answer, and a little longer for a release query that must not come.
        QTest::qWait(1500);
        QVERIFY(m_service.requests(releasePath).isEmpty());
        // Not the offline analysis release either.
        QVERIFY(m_service.requests(servicePaths::offlineAnalysisRelease).isEmpty());
        ManagerSessionStore::remove();
    }
};

HALVRA_TEST_GUILESS_MAIN(PluginFlowsTest)
#include "tst_pluginflows.moc"
