// The update as the user starts it from the window, end to end: the model is the running
// tool, the fake service serves the release and its image, and the staged installer really
// stops the installed tool, replaces it and starts the new version. It stops every running
// management tool of the user, so it runs alone.

#include "AwaitTask.h"
#include "FakeService.h"
#include "LogLines.h"
#include "SelfUpdateFixture.h"
#include "ServicePaths.h"
#include "TestHome.h"
#include "TestModel.h"

#include "core/LogFile.h"

using namespace std::chrono_literals;

class InstallManagerUpdateTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    void updateReplacesTheRunningTool();

private:
    FakeService m_service;
};

void InstallManagerUpdateTest::updateReplacesTheRunningTool()
{
    SelfUpdateFixture stage(m_service);
    stage.prepare();
    if (QTest::currentTestFailed())
        return;
    const ManagerRelease &release = stage.release();
    m_service.on("GET", servicePaths::managerRelease,
                 FakeResponse::envelope({{"version", release.version},
                                         {"sha256", release.sha256},
                                         {"fileName", release.fileName},
                                         {"fileSize", release.fileSize},
                                         {"downloadUrl", release.downloadURL.toString()}}));

    TestModel test(m_service.baseURL());
    AuthToolModel &model = *test.model;
    const ManagerUpdater::RunningTool tool = stage.runningTool();
    model.setRunningTool(tool);
    model.setBannerClearDelay(10min);
    const QString launched = QStringLiteral("管理工具更新器已启动：9.9.0");
    int quitCalls = 0;
    bool loggedBeforeQuit = false;
    model.setQuitApplication([&] {
        ++quitCalls;
        loggedBeforeQuit = logLines().contains(launched);
    });

    const auto outcome = awaitTask(model.installLatestManagerUpdate(), 60s);
    QVERIFY(outcome.succeeded());
    QCOMPARE(quitCalls, 1);
    QVERIFY(loggedBeforeQuit);
    QVERIFY(!model.isManagerUpdating());
    QCOMPARE(model.operationMessage(), QStringLiteral("正在下载并校验 Halvra 管理工具 9.9.0..."));

    stage.expectReplaced();
    if (QTest::currentTestFailed())
        return;
    // The tools themselves log too; ours come in this order.
    const QStringList log = logLines();
    const QStringList expected = {
        QStringLiteral("开始更新管理工具：") + tool.appVersion + QStringLiteral(" -> 9.9.0"),
        launched, QStringLiteral("安装器已覆盖安装并打开管理工具：") + stage.installed()};
    qsizetype previous = -1;
    for (const QString &line : expected) {
        const qsizetype at = log.indexOf(line, previous + 1);
        QVERIFY2(at > previous, qPrintable(line));
        previous = at;
    }
}

HALVRA_TEST_GUILESS_MAIN(InstallManagerUpdateTest)
#include "tst_installmanagerupdate.moc"
