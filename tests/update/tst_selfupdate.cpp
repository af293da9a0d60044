// The self-update end to end with the built bundles and real processes: a running tool, an
// update image served by the fake service, the staged installer that stops the tool,
// replaces it and starts the new version. It stops every running management tool of the
// user, so it runs alone.

#include "AwaitTask.h"
#include "FakeService.h"
#include "SelfUpdateFixture.h"
#include "TestHome.h"

#include "update/ManagerUpdater.h"

using namespace std::chrono_literals;

class TestSelfUpdate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    void updateReplacesTheRunningTool();

private:
    FakeService m_service;
};

void TestSelfUpdate::updateReplacesTheRunningTool()
{
    SelfUpdateFixture stage(m_service);
    stage.prepare();
    if (QTest::currentTestFailed())
        return;

    const auto outcome =
        awaitTask(ManagerUpdater::downloadAndLaunch(stage.release(), stage.runningTool()), 60s);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));

    // The staged installer stops the old tool, replaces the bundle and starts the new one.
    stage.expectReplaced();
}

HALVRA_TEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
