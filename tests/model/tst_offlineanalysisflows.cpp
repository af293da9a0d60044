// The offline analysis flows end to end: the fake service offers releases and packages, the
// model installs, repairs, opens and removes the application under the temporary home
// folder, and a recording browser stands for the default one.

#include "AwaitTask.h"
#include "FakeService.h"
#include "LogLines.h"
#include "LoopbackExchange.h"
#include "OfflinePackageFixtures.h"
#include "ScriptedAlerts.h"
#include "ServicePaths.h"
#include "StartupTask.h"
#include "TestHome.h"
#include "TestModel.h"

#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "offline/OfflineAnalysisManager.h"
#include "platform/FileSystem.h"
#include "service/ManagerSessionStore.h"

#include <QRegularExpression>

using namespace std::chrono_literals;
using namespace OfflinePackageFixtures;

namespace {

// Texts and paths shared by several rows. unavailable is the reason the model gives when the
// service answers the release query with 503.
const QString releasePath = servicePaths::offlineAnalysisRelease;
const QString unavailable =
    QStringLiteral("授权服务暂时不可用，请稍后重试；如持续失败，请重新登录。");
const QString installFailed = QStringLiteral("离线分析安装失败：");
const QString opened =
    QStringLiteral("已在默认浏览器打开 DRG/DIP 离线分析；病例数据仍只在本机处理。");
const QString removed = QStringLiteral("DRG/DIP 离线分析已从本机卸载。");
const QString waitForInstall = QStringLiteral("离线分析正在安装或修复，请等待完成后再卸载。");

// Builds the download path for a version, e.g. "1.2.0" gives "/files/offline-analysis-1.2.0.zip".
// The same path is used both to serve the package and to count how often it was downloaded.
QString archivePath(const QString &version)
{
    return QStringLiteral("/files/offline-analysis-") + version + QStringLiteral(".zip");
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One fake service serves the whole test case. Each test function gets a fresh model, built in
// init and destroyed in cleanup. m_browser records every URL handed to the browser opener, and
// m_browserWorks is what that opener reports back.
class OfflineAnalysisFlowsTest final : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    // Held by pointer so a test can destroy the model mid-flow or replace it to act as the next
    // start of the tool.
    std::unique_ptr<TestModel> m_test;
    QList<QUrl> m_browser;
    bool m_browserWorks = true;

    // Only valid while m_test holds a model: after m_test.reset() it must not be called until
    // newModel runs again.
    AuthToolModel &model() { return *m_test->model; }

    void newModel()
    {
        m_test = std::make_unique<TestModel>(m_service.baseURL());
        // The opener reads m_browserWorks when it is called, not when it is installed, so a test
        // may change the flag after the model exists.
        model().setOfflineAnalysisBrowserOpener([this](const QUrl &url) {
            m_browser.append(url);
            return m_browserWorks;
        });
    }

    // The service offers `version` with this package (a valid one unless given).
    void offerRelease(const QString &version, const QJsonObject &extra = {},
                      std::optional<QByteArray> archive = std::nullopt,
                      std::chrono::milliseconds delay = 0ms)
    {
        // The digest is computed from the bytes actually served. A substituted archive therefore
        // still matches its digest, unless extra replaces sha256 on purpose.
        const QByteArray bytes = archive.value_or(zipOf(package(version)));
        QJsonObject release{{"version", version},
                            {"sha256", hexDigest(bytes)},
                            {"fileName", "offline-analysis-" + version + ".zip"},
                            {"downloadUrl", m_service.url(archivePath(version)).toString()}};
        // insert replaces keys that already exist. This lets extra override defaults such as
        // sha256 or downloadUrl, or add new keys such as minManagerVersion.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            release.insert(it.key(), it.value());
        m_service.on("GET", releasePath, FakeResponse::envelope(release));
        // The delay holds back only the package download, not the release query; tests use it to
        // keep an install running while they act.
        m_service.on("GET", archivePath(version),
                     FakeResponse::raw(200, bytes, "application/zip").after(delay));
    }

    // Installs `version` through the flow, as an earlier run would have; the log and the
    // recorded requests start empty afterwards.
    void installEarlier(const QString &version)
    {
        offerRelease(version);
        // A failing QVERIFY here returns from this helper only; the test is marked failed, but the
        // caller goes on.
        QVERIFY(awaitTask(model().installOrRepairOfflineAnalysis(), 60s).succeeded());
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>(version));
        // Clearing the log, the recorded requests and the banner means later assertions see only
        // what the flow under test produced.
        QFile::remove(LogFile::path());
        m_service.clearRequests();
        model().set(model().operationMessage, QString());
    }

    static QByteArray servedIndex(const QUrl &url)
    {
        // loopbackGet returns the whole HTTP answer. The body starts after the first blank line,
        // so the four characters of "\r\n\r\n" are skipped.
        const QByteArray answer = loopbackGet(url);
        return answer.mid(answer.indexOf("\r\n\r\n") + 4);
    }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    // Resets the service's routes and recorded requests, removes the whole support folder and the
    // log, and builds a new model. Each test therefore starts with nothing installed and nothing
    // logged.
    void init()
    {
        m_service.reset();
        platform::removeEntry(offlineAnalysisSupportDir());
        QFile::remove(LogFile::path());
        m_browser.clear();
        m_browserWorks = true;
        newModel();
    }

    void cleanup() { m_test.reset(); }

    // --- state ---

    void installStateRule_data()
    {
        // The rows fix the rule. Both versions are trimmed and compared ignoring letter case.
        // Equal versions are up to date; any difference is an available update, even when the
        // installed version is newer. An absent or blank latest version gives unknown, and an
        // absent or blank installed version gives not installed.
        QTest::addColumn<std::optional<QString>>("installed");
        QTest::addColumn<std::optional<QString>>("latest");
        QTest::addColumn<PluginInstallState>("state");
        using V = std::optional<QString>;
        QTest::newRow("trimmed on both sides")
            << V("1.2.0") << V(" 1.2.0\n") << PluginInstallState::upToDate;
        QTest::newRow("letter case ignored")
            << V("V1.2.0") << V("v1.2.0") << PluginInstallState::upToDate;
        QTest::newRow("installed newer")
            << V("1.3.0") << V("1.2.0") << PluginInstallState::updateAvailable;
        QTest::newRow("installed older")
            << V("1.1.0") << V("1.2.0") << PluginInstallState::updateAvailable;
        QTest::newRow("latest absent") << V("1.2.0") << V() << PluginInstallState::unknown;
        QTest::newRow("latest blank") << V("1.2.0") << V(" \n") << PluginInstallState::unknown;
        QTest::newRow("installed absent") << V() << V("1.2.0") << PluginInstallState::notInstalled;
        QTest::newRow("installed blank")
            << V("\t") << V("1.2.0") << PluginInstallState::notInstalled;
    }
    void installStateRule()
    {
        QFETCH(std::optional<QString>, installed);
        QFETCH(std::optional<QString>, latest);
        QFETCH(PluginInstallState, state);
        // The fields are set directly and the state is recomputed, so no service call is involved.
        model().set(model().offlineAnalysisInstalledVersion, installed);
        model().set(model().offlineAnalysisLatestVersion, latest);
        model().recomputeOfflineAnalysisInstallState();
        QCOMPARE(model().offlineAnalysisInstallState(), state);
        // The fields keep their texts.
        QCOMPARE(model().offlineAnalysisLatestVersion(), latest);
    }

    // --- check ---

    void checkPublishesTheRelease_data()
    {
        // Each installed state has its own banner and tone. A blank latest version gives unknown
        // and a generic completion text. With showResult false the state still updates, but no
        // banner is set.
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<PluginInstallState>("state");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<OperationTone>("tone");
        QTest::newRow("up to date") << "1.2.0"
                                    << "1.2.0" << true << PluginInstallState::upToDate
                                    << "离线分析已是最新版 1.2.0。" << OperationTone::success;
        QTest::newRow("newer") << "1.2.0"
                               << "1.3.0" << true << PluginInstallState::updateAvailable
                               << "发现离线分析新版本 1.3.0。" << OperationTone::info;
        QTest::newRow("not installed")
            << ""
            << "1.3.0" << true << PluginInstallState::notInstalled
            << "离线分析尚未安装，最新版为 1.3.0。" << OperationTone::info;
        QTest::newRow("blank version") << "1.2.0"
                                       << " " << true << PluginInstallState::unknown
                                       << "离线分析更新检查完成。" << OperationTone::info;
        QTest::newRow("quiet") << "1.2.0"
                               << "1.3.0" << false << PluginInstallState::updateAvailable << ""
                               << OperationTone::info;
    }
    void checkPublishesTheRelease()
    {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(bool, showResult);
        QFETCH(PluginInstallState, state);
        QFETCH(QString, banner);
        QFETCH(OperationTone, tone);
        // An empty installed value means nothing is installed before the check.
        if (!installed.isEmpty())
            installEarlier(installed);
        offerRelease(latest);

        QVERIFY(awaitTask(model().checkLatestOfflineAnalysisRelease(showResult)).succeeded());
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::optional<QString>(latest));
        QCOMPARE(model().offlineAnalysisInstallState(), state);
        if (showResult)
            m_test->expectBanner(banner, tone);
        else
            QVERIFY(model().operationMessage().isEmpty());
        // A successful check writes nothing to the log. It sends exactly one release query, which
        // carries platform=macos.
        QVERIFY(logLines().isEmpty());
        const auto requests = m_service.requests(releasePath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().query.queryItemValue(QStringLiteral("platform")),
                 QStringLiteral("macos"));
    }

    // The check reads the installed version again: a change on disk shows after it.
    void checkRereadsTheInstalledVersion()
    {
        // Uninstalling through the manager bypasses the model, so the model keeps the stale
        // "1.2.0" until the check reads the disk again.
        installEarlier(QStringLiteral("1.2.0"));
        OfflineAnalysisManager::uninstall();
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.2.0"));
        offerRelease(QStringLiteral("1.2.0"));
        QVERIFY(awaitTask(model().checkLatestOfflineAnalysisRelease(false)).succeeded());
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::nullopt);
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::notInstalled);
    }

    void checkOfflineAsksNothing_data()
    {
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<QString>("banner");
        QTest::newRow("shown") << true << QStringLiteral("当前离线，无法检查离线分析更新。");
        QTest::newRow("quiet") << false << QString();
    }
    // When offline, the check sends no request at all. The latest version stays absent, so the
    // state is unknown. A warning banner appears only when showResult is true.
    void checkOfflineAsksNothing()
    {
        QFETCH(bool, showResult);
        QFETCH(QString, banner);
        offerRelease(QStringLiteral("1.3.0"));
        m_test->goOffline();
        QVERIFY(awaitTask(model().checkLatestOfflineAnalysisRelease(showResult)).succeeded());
        QVERIFY(m_service.requests().isEmpty());
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::nullopt);
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::unknown);
        QCOMPARE(model().operationMessage(), banner);
        if (showResult)
            QCOMPARE(model().operationTone(), OperationTone::warning);
        QVERIFY(logLines().isEmpty());
    }

    void checkFailureKeepsTheState_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("showResult");
        QTest::addColumn<QString>("reason");
        // An envelope with no "version" key.
        const auto noVersion = FakeResponse::envelope({{"sha256", "ab"}});
        QTest::newRow("service down, shown") << FakeResponse::raw(503, {}) << true << unavailable;
        QTest::newRow("service down, quiet") << FakeResponse::raw(503, {}) << false << unavailable;
        QTest::newRow("record without version, shown")
            << noVersion << true << QStringLiteral("插件发布信息缺少版本号。");
    }
    // After a failed check, the earlier latest version and state are kept. The failure is always
    // logged, even in quiet mode; only the banner depends on showResult.
    void checkFailureKeepsTheState()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, showResult);
        QFETCH(QString, reason);
        installEarlier(QStringLiteral("1.2.0"));
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::upToDate);
        m_service.on("GET", releasePath, response);

        QVERIFY(awaitTask(model().checkLatestOfflineAnalysisRelease(showResult)).succeeded());
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::optional<QString>("1.2.0"));
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::upToDate);
        QCOMPARE(logLines(), QStringList{QStringLiteral("查询离线分析版本失败：") + reason});
        if (showResult)
            m_test->expectBanner(QStringLiteral("检查离线分析更新失败：") + reason,
                                 OperationTone::error);
        else
            QVERIFY(model().operationMessage().isEmpty());
    }

    // --- install, update, repair ---

    void installPublishesTheNewVersion_data()
    {
        // An empty before value means a first install; the same version before and after means a
        // repair.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("version");
        QTest::newRow("first install") << QString() << "1.2.0";
        QTest::newRow("update") << "1.2.0"
                                << "1.3.0";
        QTest::newRow("repair") << "1.3.0"
                                << "1.3.0";
    }
    void installPublishesTheNewVersion()
    {
        QFETCH(QString, before);
        QFETCH(QString, version);
        if (!before.isEmpty())
            installEarlier(before);
        // The package comes late enough that the checks below find the install still running.
        offerRelease(version, {}, std::nullopt, 1s);

        // The task is started but not awaited, so the busy flag must already be up when the call
        // returns.
        auto task = model().installOrRepairOfflineAnalysis();
        QVERIFY(model().isOfflineAnalysisBusy());
        // QTRY_COMPARE is needed because the version in this message is only known once the
        // release query has been answered.
        QTRY_COMPARE(model().operationMessage(),
                     QStringLiteral("正在下载、校验并安装离线分析 ") + version + "...");
        QCOMPARE(model().operationTone(), OperationTone::info);
        // A second press while it runs has no visible effect.
        QVERIFY(awaitTask(model().installOrRepairOfflineAnalysis()).succeeded());
        QVERIFY(model().isOfflineAnalysisBusy());
        QVERIFY(awaitTask(std::move(task), 60s).succeeded());

        QVERIFY(!model().isOfflineAnalysisBusy());
        QCOMPARE(m_service.requests(releasePath).size(), 1);
        QCOMPARE(m_service.requests(archivePath(version)).size(), 1);
        m_test->expectBanner(QStringLiteral("DRG/DIP 离线分析 ") + version + " 已安装/修复。",
                             OperationTone::success);
        QCOMPARE(logLines(), QStringList{QStringLiteral("离线分析已安装：") + version});
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>(version));
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::optional<QString>(version));
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::upToDate);
        // The installed index.html must hold the new package's content, not only the new version
        // number.
        QCOMPARE(fileBytes(offlineAnalysisInstallDir() + "/index.html"), indexFor(version));
    }

    // An offline install is refused before any request is sent, and the busy flag never goes up.
    void installOfflineIsRefused()
    {
        offerRelease(QStringLiteral("1.2.0"));
        m_test->goOffline();
        QVERIFY(awaitTask(model().installOrRepairOfflineAnalysis()).succeeded());
        QVERIFY(!model().isOfflineAnalysisBusy());
        QVERIFY(m_service.requests().isEmpty());
        m_test->expectBanner(QStringLiteral("当前离线，无法下载或修复离线分析。"),
                             OperationTone::warning);
        QVERIFY(logLines().isEmpty());
    }

    // Every failure: the same banner and log line, the flag down, the fields and the
    // installed application as they were.
    void installFailureKeepsTheInstallation_data()
    {
        // downloads tells whether the failure comes after the package was fetched. A manager that
        // is too old or an unusable address fails before the download; a digest or content
        // mismatch fails after it.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("downloads");
        const QByteArray good = zipOf(package(QStringLiteral("1.3.0")));
        QTest::newRow("tool too old")
            << "1.3.0" << QJsonObject{{"minManagerVersion", "999.0"}} << good
            << "离线分析 1.3.0 要求管理工具不低于 999.0。" << false;
        QTest::newRow("digest differs")
            << "1.3.0" << QJsonObject{{"sha256", QString(64, u'0')}} << good
            << "离线分析安装包 SHA-256 校验失败，已拒绝安装。" << true;
        // The package claims 1.3.1 while the release says 1.3.0. The digest still matches the
        // served bytes, so the refusal must come from checking the package content.
        QTest::newRow("wrong version in package")
            << "1.3.0" << QJsonObject{} << zipOf(package(QStringLiteral("1.3.1")))
            << "离线分析安装包的产品或版本不匹配。" << true;
        // An ftp address is treated the same as no download address.
        QTest::newRow("no download address")
            << "1.3.0" << QJsonObject{{"downloadUrl", "ftp://x/y.zip"}} << good
            << "授权服务未返回离线分析下载地址。" << false;
    }
    void installFailureKeepsTheInstallation()
    {
        QFETCH(QString, version);
        QFETCH(QJsonObject, extra);
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QFETCH(bool, downloads);
        // A 1.2.0 install comes first so the test can check that it survives the failure.
        installEarlier(QStringLiteral("1.2.0"));
        offerRelease(version, extra, archive);

        QVERIFY(awaitTask(model().installOrRepairOfflineAnalysis(), 60s).succeeded());
        m_test->expectBanner(installFailed + reason, OperationTone::error);
        QCOMPARE(logLines(), QStringList{installFailed + reason});
        QVERIFY(!model().isOfflineAnalysisBusy());
        QCOMPARE(m_service.requests(archivePath(version)).size(), downloads ? 1 : 0);
        // Nothing from the failed release is published: the latest and installed fields and the
        // files on disk all still say 1.2.0.
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::optional<QString>("1.2.0"));
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.2.0"));
        QCOMPARE(OfflineAnalysisManager::installedVersion(), std::optional<QString>("1.2.0"));
    }

    void installFailsWhenTheServiceDoes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("release query") << releasePath << unavailable;
        QTest::newRow("package download")
            << archivePath(QStringLiteral("1.3.0")) << QStringLiteral("离线分析下载失败。");
    }
    void installFailsWhenTheServiceDoes()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        offerRelease(QStringLiteral("1.3.0"));
        // Only the route under test is overridden: 503 for the release query, 404 for the
        // download. The other route stays as offerRelease set it.
        m_service.on("GET", path, FakeResponse::raw(path == releasePath ? 503 : 404, {}));
        QVERIFY(awaitTask(model().installOrRepairOfflineAnalysis(), 60s).succeeded());
        m_test->expectBanner(installFailed + reason, OperationTone::error);
        QCOMPARE(logLines(), QStringList{installFailed + reason});
        QVERIFY(!model().isOfflineAnalysisBusy());
        // With nothing installed before, both fields stay absent after the failure.
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::nullopt);
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::nullopt);
    }

    // The model goes while the package downloads: the install ends without touching it.
    void installOutlivesTheModel()
    {
        offerRelease(QStringLiteral("1.2.0"), {}, std::nullopt, 1s);
        auto task = model().installOrRepairOfflineAnalysis();
        // Waits until the download has been requested, so the model is destroyed while the install
        // waits for the delayed package. The task must still succeed and leave no log line.
        QTRY_COMPARE(m_service.requests(archivePath(QStringLiteral("1.2.0"))).size(), 1);
        m_test.reset();
        QVERIFY(awaitTask(std::move(task), 60s).succeeded());
        QVERIFY(logLines().isEmpty());
    }

    // --- open ---

    void openHandsTheAddressToTheBrowser()
    {
        // Opening works offline and sends nothing to the service. The browser gets a loopback http
        // address with a port and a non-empty fragment, and that address serves the installed
        // index page.
        installEarlier(QStringLiteral("1.2.0"));
        m_test->goOffline();
        QVERIFY(awaitTask(model().openOfflineAnalysis()).succeeded());
        m_test->expectBanner(opened, OperationTone::success);
        QVERIFY(logLines().isEmpty());
        QCOMPARE(m_browser.size(), 1);
        const QUrl url = m_browser.first();
        static const QRegularExpression form(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/#.+$"));
        QVERIFY2(form.match(url.toString()).hasMatch(), qPrintable(url.toString()));
        QCOMPARE(servedIndex(url), indexFor(QStringLiteral("1.2.0")));
        QVERIFY(m_service.requests().isEmpty());
    }

    void openFailureShowsTheReason_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("browserWorks");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("handedOver");
        // The browser mode needs version 1.1.2 or later, and "未安装" takes the version's place when
        // nothing is installed. When the browser cannot be called, handedOver of 1 shows that the
        // address was still passed to the opener.
        QTest::newRow("nothing installed")
            << QString() << true
            << "当前离线分析 未安装 不支持浏览器模式，请先更新到 1.1.2 或更高版本。" << 0;
        QTest::newRow("too old for the browser")
            << "1.1.1" << true
            << "当前离线分析 1.1.1 不支持浏览器模式，请先更新到 1.1.2 或更高版本。" << 0;
        QTest::newRow("browser cannot be called")
            << "1.2.0" << false << "无法调用默认浏览器。" << 1;
    }
    void openFailureShowsTheReason()
    {
        QFETCH(QString, installed);
        QFETCH(bool, browserWorks);
        QFETCH(QString, reason);
        QFETCH(int, handedOver);
        if (!installed.isEmpty())
            installEarlier(installed);
        m_browserWorks = browserWorks;
        QVERIFY(awaitTask(model().openOfflineAnalysis()).succeeded());
        m_test->expectBanner(QStringLiteral("无法打开离线分析：") + reason, OperationTone::error);
        QVERIFY(logLines().isEmpty());
        QCOMPARE(m_browser.size(), handedOver);
    }

    // Opening stays allowed while an install runs; the page of the earlier version opens.
    void openWhileInstalling()
    {
        // The 2s delay keeps the new package away long enough that the open below is served by
        // 1.2.0. The install then finishes and 1.3.0 is in place.
        installEarlier(QStringLiteral("1.2.0"));
        // Late enough that the earlier version is still the one served below.
        offerRelease(QStringLiteral("1.3.0"), {}, std::nullopt, 2s);
        auto installing = model().installOrRepairOfflineAnalysis();
        QTRY_COMPARE(m_service.requests(archivePath(QStringLiteral("1.3.0"))).size(), 1);
        QVERIFY(awaitTask(model().openOfflineAnalysis()).succeeded());
        m_test->expectBanner(opened, OperationTone::success);
        // value(0) yields an empty QUrl when nothing was recorded, so a missing hand-over fails
        // the comparison instead of indexing out of range.
        QCOMPARE(servedIndex(m_browser.value(0)), indexFor(QStringLiteral("1.2.0")));
        QVERIFY(awaitTask(std::move(installing), 60s).succeeded());
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.3.0"));
    }

    // --- remove ---

    void removalAsksFirst_data()
    {
        // The answer is the index of the button pressed: 0 is 卸载, 1 is 取消, and -1 means the alert
        // was dismissed without a button.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removes");
        QTest::newRow("卸载") << 0 << true;
        QTest::newRow("取消") << 1 << false;
        QTest::newRow("dismissed") << -1 << false;
    }
    void removalAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, removes);
        installEarlier(QStringLiteral("1.2.0"));
        // Removal is done offline, which shows it needs no connection.
        m_test->goOffline();
        ScriptedAlerts alerts(answer);
        QVERIFY(awaitTask(model().uninstallOfflineAnalysis()).succeeded());

        QCOMPARE(alerts.asked().size(), 1);
        const platform::Alert &alert = alerts.asked().first();
        QCOMPARE(alert.messageText, QStringLiteral("卸载 DRG/DIP 离线分析？"));
        QVERIFY(alert.informativeText.contains(QStringLiteral("删除")));
        QCOMPARE(alert.buttons, (QStringList{QStringLiteral("卸载"), QStringLiteral("取消")}));
        QVERIFY(logLines().isEmpty());
        // The latest known version is kept whether or not the removal goes ahead.
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::optional<QString>("1.2.0"));
        if (removes) {
            m_test->expectBanner(removed, OperationTone::success);
            QVERIFY(!QFileInfo::exists(offlineAnalysisInstallDir()));
            QCOMPARE(model().offlineAnalysisInstalledVersion(), std::nullopt);
            QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::notInstalled);
        } else {
            QVERIFY(model().operationMessage().isEmpty());
            QCOMPARE(OfflineAnalysisManager::installedVersion(), std::optional<QString>("1.2.0"));
            QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.2.0"));
            QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::upToDate);
        }
    }

    // A backup an earlier install left behind goes with the removal, so the next start
    // cannot bring the removed version back.
    void removalLeavesNoVersionToComeBack()
    {
        installEarlier(QStringLiteral("1.2.0"));
        // A leftover backup is mimicked by copying the install folder to a name in the
        // "app.backup-" form beside it.
        const QString backup = offlineAnalysisSupportDir() +
                               QStringLiteral("/app.backup-0D1E9D5B-6E63-4C22-9E1D-3E2F1A0B4C5D");
        platform::copyTree(offlineAnalysisInstallDir(), backup);
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().uninstallOfflineAnalysis()).succeeded());
        m_test->expectBanner(removed, OperationTone::success);

        // A new model plus bootstrap acts as the next start: the removed version must not be
        // restored from the backup.
        newModel();
        model().bootstrap();
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::nullopt);
        QVERIFY(!platform::entryExists(offlineAnalysisInstallDir()));
        QVERIFY(logLines().isEmpty());
        // The test waits for the start-up work to finish before it ends.
        QTRY_VERIFY(startupTaskEnded(model()));
    }

    // Removing the folder an install is about to swap into would leave neither version.
    void removalRefusedWhileInstalling()
    {
        installEarlier(QStringLiteral("1.2.0"));
        // The 300ms package delay keeps the install busy while the removal is attempted; the
        // removal is refused without showing the confirmation.
        offerRelease(QStringLiteral("1.3.0"), {}, std::nullopt, 300ms);
        auto installing = model().installOrRepairOfflineAnalysis();
        QVERIFY(model().isOfflineAnalysisBusy());
        ScriptedAlerts alerts(0);
        QVERIFY(awaitTask(model().uninstallOfflineAnalysis()).succeeded());
        QVERIFY(alerts.asked().isEmpty());
        m_test->expectBanner(waitForInstall, OperationTone::warning);
        QVERIFY(logLines().isEmpty());
        QCOMPARE(OfflineAnalysisManager::installedVersion(), std::optional<QString>("1.2.0"));
        QVERIFY(awaitTask(std::move(installing), 60s).succeeded());
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.3.0"));
    }

    // An install that begins while the confirmation is open wins: the removal stops.
    void removalRefusedWhenAnInstallBeganDuringTheQuestion()
    {
        installEarlier(QStringLiteral("1.2.0"));
        offerRelease(QStringLiteral("1.3.0"), {}, std::nullopt, 300ms);
        // An alert presenter that installs itself on construction and puts back the previous one
        // on destruction. Its runModal starts an install and answers 卸载, so an install begins
        // while the question is open. The removal must therefore check again for a running install
        // after the answer comes back.
        class StartsInstall final : public platform::AlertPresenter
        {
        public:
            explicit StartsInstall(AuthToolModel &model)
                : m_model(model)
                , m_previous(platform::setAlertPresenter(this))
            {}
            ~StartsInstall() override { platform::setAlertPresenter(m_previous); }
            int runModal(const platform::Alert &) override
            {
                // The task is only stored here, not awaited, so runModal returns while the install
                // keeps running.
                installing.emplace(m_model.installOrRepairOfflineAnalysis());
                return 0;
            }
            std::optional<QCoro::Task<>> installing;

        private:
            AuthToolModel &m_model;
            platform::AlertPresenter *m_previous;
        } alerts(model());
        QVERIFY(awaitTask(model().uninstallOfflineAnalysis()).succeeded());
        m_test->expectBanner(waitForInstall, OperationTone::warning);
        QCOMPARE(OfflineAnalysisManager::installedVersion(), std::optional<QString>("1.2.0"));
        // Shows that runModal really was called, so the refusal came after the question rather
        // than before it.
        QVERIFY(alerts.installing);
        QVERIFY(awaitTask(std::move(*alerts.installing), 60s).succeeded());
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.3.0"));
    }

    // --- start-up ---

    // An install killed exactly at its swap left the previous version at its backup name
    // only: the next start puts it back and says so in the log.
    void startupPutsBackAnInstallKilledAtTheSwap()
    {
        installEarlier(QStringLiteral("1.2.0"));
        QDir support(offlineAnalysisSupportDir());
        // Renaming app to its backup name reproduces the disk after an install killed at the swap:
        // no app folder, and the earlier version only under the backup name.
        QVERIFY(support.rename(QStringLiteral("app"),
                               QStringLiteral("app.backup-0D1E9D5B-6E63-4C22-9E1D-3E2F1A0B4C5D")));
        newModel();

        model().bootstrap();
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.2.0"));
        QCOMPARE(logLines(),
                 QStringList{QStringLiteral("离线分析上次安装被中断，已恢复原有版本 1.2.0。")});
        // The restore is reported in the log only; no banner is shown.
        QVERIFY(model().operationMessage().isEmpty());
        QVERIFY(platform::isRealDirectory(offlineAnalysisInstallDir()));
        QTRY_VERIFY(startupTaskEnded(model()));
        // Opening after the restore serves the 1.2.0 index, so the restored folder works and is
        // not just present.
        QVERIFY(awaitTask(model().openOfflineAnalysis()).succeeded());
        QCOMPARE(servedIndex(m_browser.value(0)), indexFor(QStringLiteral("1.2.0")));
    }

    // The local state at once; then the four quiet checks, one after another, with no banner.
    void bootstrapChecksQuietlyInOrder()
    {
        installEarlier(QStringLiteral("1.2.0"));
        newModel();
        // A stored session valid for one more day, so bootstrap also runs the session check. The
        // manager and plugin release queries fail with 503, and the offline analysis release
        // offers 1.3.0.
        ManagerSessionStore::write(ManagerSessionRecord::fromData(
            {{"token", "tok"},
             {"expiresAt", QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)},
             {"user", QJsonObject{{"name", "张三"}}}}));
        m_service.on("GET", servicePaths::session,
                     FakeResponse::envelope({{"user", QJsonObject{{"name", "张三"}}}}));
        m_service.on("GET", servicePaths::managerRelease, FakeResponse::raw(503, {}));
        m_service.on("GET", servicePaths::pluginRelease, FakeResponse::raw(503, {}));
        offerRelease(QStringLiteral("1.3.0"));
        // Only the requests that bootstrap sends are counted.
        m_service.clearRequests();

        model().bootstrap();
        // Right after bootstrap returns, the installed version has already been read from disk. No
        // latest version is known yet, so the state is unknown, and no request has been sent yet.
        QCOMPARE(model().offlineAnalysisInstalledVersion(), std::optional<QString>("1.2.0"));
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::unknown);
        QVERIFY(m_service.requests().isEmpty());
        QTRY_VERIFY(startupTaskEnded(model()));

        QStringList asked;
        for (const RecordedRequest &request : m_service.requests())
            asked.append(request.path);
        // The full list is compared, so the order is fixed and no extra request may appear.
        QCOMPARE(asked, (QStringList{servicePaths::managerRelease, servicePaths::session,
                                     servicePaths::pluginRelease, releasePath}));
        // The failed manager and plugin checks do not stop the offline analysis check, which still
        // publishes 1.3.0 without a banner.
        QCOMPARE(model().offlineAnalysisLatestVersion(), std::optional<QString>("1.3.0"));
        QCOMPARE(model().offlineAnalysisInstallState(), PluginInstallState::updateAvailable);
        QVERIFY(model().operationMessage().isEmpty());
        // The stored session is removed so it does not reach later test functions; init does not
        // clear it.
        ManagerSessionStore::remove();
    }
};

HALVRA_TEST_GUILESS_MAIN(OfflineAnalysisFlowsTest)
#include "tst_offlineanalysisflows.moc"
