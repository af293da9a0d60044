// Two writers of WPS's files at once: the installer on a worker thread and the grouping
// add-in on the main thread. Neither may lose the other's entry.

#include "AddinFixtures.h"
#include "TestHome.h"

#include "addins/GroupingPluginInstaller.h"
#include "addins/PluginInstaller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <atomic>

using namespace AddinFixtures;

namespace {

// Each writer makes this many changes; the main thread may keep going past it while the worker
// still runs.
constexpr int rounds = 150;

// Matches the exact attribute run for the analysis plug-in at the given version, so an entry left
// from an earlier round does not count.
bool listsDataAnalysis(const QByteArray &xml, const QString &version)
{
    return xml.contains(
        QStringLiteral(R"(name="HalvraAnalysis" type="et" url="file://" enable="enable_dev" )"
                       R"(install="null" customDomain="" version="%1")")
            .arg(version)
            .toUtf8());
}

bool listsGrouping(const QByteArray &xml)
{
    return xml.contains(R"(<jsplugin name="Halvra" )");
}

// The registration's path ends in the versioned folder name, e.g. "/HalvraAnalysis_1.0.7" for
// round 7.
bool registersDataAnalysis(const QString &version)
{
    const QJsonObject record = dataAnalysisRecord();
    return record.value(u"path").toString().endsWith(QStringLiteral("/HalvraAnalysis_") + version);
}

} // namespace

class WpsFilesLockTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void concurrentWritersLoseNoEntry();
};

void WpsFilesLockTest::concurrentWritersLoseNoEntry()
{
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("package"));
    QVERIFY(makeSmallPackage(package));
    // Both files start with a third-party entry, SumTool, which neither writer may drop.
    QVERIFY(writeFile(publishXml(),
                      "<jsplugins><jsplugin name=\"SumTool\" url=\"file://\"/></jsplugins>"));
    QVERIFY(writeFile(authAddinJson(), R"({"et": {"k": {"name": "SumTool", "path": "/x"}}})"));

    // Each writer checks right after its own change that the change is there; a writer
    // working from a stale read would have dropped the other's latest change.
    std::atomic<int> workerLosses = 0;
    QFuture<void> worker = QtConcurrent::run([&] {
        for (int round = 0; round < rounds; ++round) {
            const QString version = QStringLiteral("1.0.%1").arg(round);
            PluginInstaller::install(package, version);
            if (!listsDataAnalysis(readFile(publishXml()), version) ||
                !registersDataAnalysis(version))
                ++workerLosses;
        }
    });
    int mainLosses = 0;
    bool installed = false;
    // The main loop keeps toggling until it has done its own rounds and the worker has finished,
    // so the two overlap for the worker's whole run; even rounds install grouping, odd rounds
    // uninstall it.
    for (int round = 0; round < rounds || !worker.isFinished(); ++round) {
        installed = round % 2 == 0;
        if (installed)
            GroupingPluginInstaller::installOrRepair(groupingResources());
        else
            GroupingPluginInstaller::uninstall();
        if (listsGrouping(readFile(publishXml())) != installed)
            ++mainLosses;
    }
    worker.waitForFinished();
    // If the last main round uninstalled grouping, it is installed once more so the final checks
    // can expect it.
    if (!installed)
        GroupingPluginInstaller::installOrRepair(groupingResources());

    QCOMPARE(workerLosses.load(), 0);
    QCOMPARE(mainLosses, 0);
    const QByteArray xml = readFile(publishXml());
    const QString last = QStringLiteral("1.0.%1").arg(rounds - 1);
    QVERIFY(listsDataAnalysis(xml, last));
    QVERIFY(listsGrouping(xml));
    QVERIFY(xml.contains(R"(name="SumTool")"));
    // Exactly three entries, SumTool, the analysis plug-in and grouping, so no round left a
    // duplicate behind.
    QCOMPARE(xml.count("<jsplugin "), 3);
    QVERIFY(registersDataAnalysis(last));
    QVERIFY(readFile(authAddinJson()).contains("SumTool"));
}

HALVRA_TEST_GUILESS_MAIN(WpsFilesLockTest)
#include "tst_wpsfileslock.moc"
