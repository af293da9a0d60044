// Acquires one large add-in package from a loopback HTTP server the way the tool does
// (download, SHA-256, entry listing, unpacking, move into the package cache) and, in the
// same run, with curl + sha256sum + unzip one after another; prints the time ratio and the
// longest stall of the main thread's event loop during the tool's acquisition.
// Goal: at most 1.0x, stall under 50 ms.
//
//   build/bench/bench_plugin_acquisition [package size in MiB, default 200]

#include "BenchSupport.h"

#include "addins/PluginPackages.h"
#include "core/Digest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

namespace {

void run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
}

// A package of `mebibytes` MiB of incompressible files plus many small pages.
QString makePackage(const QString &folder, qint64 mebibytes)
{
    const QString staging = folder + QStringLiteral("/staging");
    QDir().mkpath(staging + QStringLiteral("/app/assets"));
    QDir().mkpath(staging + QStringLiteral("/app/pages"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    };
    write(staging + QStringLiteral("/ribbon.xml"), "<customUI/>");
    write(staging + QStringLiteral("/app/index.html"), "<html></html>");
    write(staging + QStringLiteral("/version.json"), R"({"version":"9.9.9"})");
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 i = 0; i < mebibytes; ++i) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        write(staging + QStringLiteral("/app/assets/blob-%1.bin").arg(i), block);
    }
    for (int i = 0; i < 2000; ++i)
        write(staging + QStringLiteral("/app/pages/page-%1.html").arg(i),
              QByteArray("<p>page</p>\n").repeated(40));
    const QString archive = folder + QStringLiteral("/HalvraAnalysis_9.9.9.zip");
    run(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")}, staging);
    QDir(staging).removeRecursively();
    return archive;
}

struct Acquisition
{
    QString failure;
    qint64 longestStallMs = 0;
    bool done = false;
};

QCoro::Task<> acquire(FileLayout layout, QUrl url, PluginRelease release, Acquisition *result,
                      QEventLoop *loop)
{
    try {
        const QString archive =
            co_await PluginPackages::downloadPluginArchive(layout, url, release);
        co_await PluginPackages::extractPluginPackage(layout, archive, release,
                                                      [](const QString &) {});
    } catch (const std::exception &e) {
        result->failure = QString::fromUtf8(e.what());
    }
    result->done = true;
    loop->quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    QTemporaryDir work;
    const QString archive = makePackage(work.path(), mebibytes);
    const qint64 archiveSize = QFileInfo(archive).size();
    PluginRelease release;
    release.version = QStringLiteral("9.9.9");
    release.sha256 = sha256File(archive).toUpper();
    bench::LoopbackHttpServer server(
        [archive](int connection) { bench::sendFile(connection, archive); });
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/HalvraAnalysis_9.9.9.zip").arg(server.port()));
    const FileLayout layout{work.path() + QStringLiteral("/home"), false};

    // Alternating rounds, best of each: the machine may be busy with other work.
    constexpr int rounds = 3;
    double toolsSeconds = 1e9;
    double oursSeconds = 1e9;
    qint64 longestStallMs = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString manual = work.path() + QStringLiteral("/manual");
        QDir(manual).removeRecursively();
        QDir().mkpath(manual);
        QElapsedTimer timer;
        timer.start();
        run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                     manual + QStringLiteral("/p.zip"), url.toString()});
        run(QStringLiteral("sha256sum"), {manual + QStringLiteral("/p.zip")});
        run(QStringLiteral("unzip"), {QStringLiteral("-q"), manual + QStringLiteral("/p.zip"),
                                      QStringLiteral("-d"), manual + QStringLiteral("/out")});
        toolsSeconds = std::min(toolsSeconds, double(timer.nsecsElapsed()) / 1e9);
        QDir(manual).removeRecursively();

        QDir(layout.home).removeRecursively();
        Acquisition result;
        QEventLoop loop;
        // The event loop's longest gap between two ticks of a 1 ms timer.
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            result.longestStallMs = std::max(result.longestStallMs, sinceTick.restart());
        });
        timer.restart();
        sinceTick.start();
        ticker.start();
        acquire(layout, url, release, &result, &loop);
        if (!result.done)
            loop.exec();
        oursSeconds = std::min(oursSeconds, double(timer.nsecsElapsed()) / 1e9);
        ticker.stop();
        if (!result.failure.isEmpty()) {
            out << "acquisition failed: " << result.failure << "\n";
            return 1;
        }
        longestStallMs = std::max(longestStallMs, result.longestStallMs);
    }

    out << "archive: " << QString::number(double(archiveSize) / (1024 * 1024), 'f', 1)
        << " MiB, best of " << rounds << " rounds\n"
        << "curl + sha256sum + unzip: " << QString::number(toolsSeconds, 'f', 3) << " s\n"
        << "tool's acquisition: " << QString::number(oursSeconds, 'f', 3) << " s\n"
        << "ratio: " << QString::number(oursSeconds / toolsSeconds, 'f', 2) << "x\n"
        << "longest event-loop stall: " << longestStallMs << " ms (worst round)\n";
    return 0;
}
