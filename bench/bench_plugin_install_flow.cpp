// Installs a 200 MB data analysis add-in package (5,000 files) through the model's flow,
// from loopback servers in child processes that play the release query and the archive
// download, into WPS's add-in folder under a temporary home folder; then repairs it from the
// package cache and removes it (the removal runs on the main thread by design, its stall is
// shown too).
// Prints each run's time and the longest stall of the main thread's event loop (the gap
// between two ticks of a 1 ms timer). Goal: stall under 50 ms.
//
//   build/bench/bench_plugin_install_flow [rounds, default 3]

#include "BenchSupport.h"

#include "core/FileLayout.h"
#include "model/AuthToolModel.h"
#include "platform/Alerts.h"
#include "platform/PathMonitor.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace {

constexpr int fileCount = 5000;
constexpr qint64 totalBytes = 200LL * 1000 * 1000;
constexpr int filesPerFolder = 100;

// The network counts as usable from the start.
class SteadyNetwork final : public platform::PathMonitor
{
public:
    void start() override {}
};

// The removal's confirmation, answered "卸载".
class ConfirmingAlerts final : public platform::AlertPresenter
{
public:
    int runModal(const platform::Alert &) override { return 0; }
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The package, zipped without compression (its files are random bytes anyway).
QString makeArchive(const QString &folder)
{
    const QString staging = folder + QStringLiteral("/staging");
    writeFile(staging + QStringLiteral("/ribbon.xml"), "<customUI/>\n");
    writeFile(staging + QStringLiteral("/app/index.html"), "<!DOCTYPE html>\n");
    writeFile(staging + QStringLiteral("/version.json"), R"({"version":"9.9.9"})");
    QByteArray block(int(totalBytes / fileCount), Qt::Uninitialized);
    QRandomGenerator generator(9);
    generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    for (int i = 0; i < fileCount - 3; ++i)
        writeFile(staging +
                      QStringLiteral("/app/assets/%1/file-%2.bin").arg(i / filesPerFolder).arg(i),
                  block);
    const QString archive = folder + QStringLiteral("/HalvraAnalysis_9.9.9.zip");
    QProcess zip;
    zip.setWorkingDirectory(staging);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-0qr"), archive, QStringLiteral(".")});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
        qFatal("zip failed");
    QDir(staging).removeRecursively();
    return archive;
}

QString digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        qFatal("cannot hash the archive");
    return QString::fromLatin1(hash.result().toHex());
}

struct Run
{
    double seconds = 0;
    qint64 longestStallMs = 0;
    QString banner;
};

// Runs one flow to its end while a 1 ms timer measures the loop's longest gap.
Run measure(AuthToolModel &model, QCoro::Task<> (AuthToolModel::*flow)())
{
    Run run;
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestStallMs = std::max(run.longestStallMs, sinceTick.restart());
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    bool done = false;
    [](QCoro::Task<> task, bool *done, QEventLoop *loop) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
        loop->quit();
    }((model.*flow)(), &done, &loop);
    if (!done)
        loop.exec();
    ticker.stop();
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.banner = model.operationMessage();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (bench::serveIfAsked(argc, argv))
        return 0;
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;

    const QString archive = makeArchive(work.path());
    const bench::ServerProcess archiveServer({QStringLiteral("--serve-file"), archive});
    const QJsonObject release{
        {"version", "9.9.9"},
        {"sha256", digestOf(archive)},
        {"downloadUrl",
         QStringLiteral("http://127.0.0.1:%1/HalvraAnalysis_9.9.9.zip").arg(archiveServer.port())}};
    const QString answer = work.filePath(QStringLiteral("release.json"));
    writeFile(answer,
              QJsonDocument(QJsonObject{{"code", 0}, {"data", release}}).toJson(QJsonDocument::Compact));
    const bench::ServerProcess service({QStringLiteral("--serve-file"), answer});

    out << "package: " << fileCount << " files, "
        << QString::number(double(QFileInfo(archive).size()) / 1e6, 'f', 1) << " MB archive\n";
    ConfirmingAlerts alerts;
    platform::setAlertPresenter(&alerts);
    qint64 worstInstall = 0;
    qint64 worstRepair = 0;
    qint64 worstRemoval = 0;
    for (int round = 1; round <= rounds; ++round) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        AuthToolModel model(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.port())),
                            std::make_unique<SteadyNetwork>());
        const Run install = measure(model, &AuthToolModel::installOrRepairPlugin);
        const Run repair = measure(model, &AuthToolModel::repairPluginFromCache);
        const Run removal = measure(model, &AuthToolModel::uninstallPlugin);
        out << "round " << round << ": install flow " << QString::number(install.seconds, 'f', 2)
            << " s, longest stall " << install.longestStallMs << " ms (" << install.banner
            << "); cache repair " << QString::number(repair.seconds, 'f', 2) << " s, longest stall "
            << repair.longestStallMs << " ms; removal " << QString::number(removal.seconds, 'f', 2)
            << " s (" << removal.banner << ")\n";
        out.flush();
        worstInstall = std::max(worstInstall, install.longestStallMs);
        worstRepair = std::max(worstRepair, repair.longestStallMs);
        worstRemoval = std::max(worstRemoval, qint64(removal.seconds * 1000));
    }
    out << "longest event-loop stall, worst round: install flow " << worstInstall
        << " ms, cache repair " << worstRepair << " ms (goal under 50 ms); removal, all on the "
        << "main thread: " << worstRemoval << " ms\n";
    return 0;
}
