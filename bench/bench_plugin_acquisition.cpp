// Acquires one large add-in package from a loopback HTTP server (a process of its own) the
// way the tool does (download, SHA-256, entry listing, unpacking, move into the package
// cache) and, in the same run, with curl + `openssl dgst -sha256` + unzip one after another;
// prints the time ratio and the longest stall of the main thread's event loop during the
// tool's acquisition. It stops at the package cache: bench_plugin_install_end_to_end
// follows the install to the success banner. Goal: at most 1.0x, stall under 50 ms.
//
//   build/bench/bench_plugin_acquisition [package size in MiB, default 200] [rounds, default 3]

#include "BenchSupport.h"
#include "StallProbe.h"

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

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace {

// Runs `program` in `folder` and waits with no time limit; an empty folder leaves QProcess in this
// process's working directory. A crash or a non-zero exit ends the benchmark with the program's
// standard error.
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
    // The files are assembled in a staging folder and zipped from inside it, so the archive's
    // entries are relative paths such as app/pages/page-0.html. The staging folder is then
    // deleted, leaving only the archive.
    const QString staging = folder + QStringLiteral("/staging");
    QDir().mkpath(staging + QStringLiteral("/app/assets"));
    QDir().mkpath(staging + QStringLiteral("/app/pages"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        // A failed open or a short write is fatal, so a full disk cannot produce a smaller package
        // that still gets timed.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    };
    write(staging + QStringLiteral("/ribbon.xml"), "<customUI/>");
    write(staging + QStringLiteral("/app/index.html"), "<html></html>");
    write(staging + QStringLiteral("/version.json"), R"({"version":"9.9.9"})");
    // One 1 MiB buffer is refilled from the seeded generator for each file. Every blob differs
    // from the others, the same seed gives the same package on every run, and the random bytes
    // keep zip from shrinking the `mebibytes` part.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 i = 0; i < mebibytes; ++i) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        write(staging + QStringLiteral("/app/assets/blob-%1.bin").arg(i), block);
    }
    // Each page is 40 copies of a 12-byte line, 480 bytes in all, so these 2000 entries compress
    // well and add per-entry cost rather than size.
    for (int i = 0; i < 2000; ++i)
        write(staging + QStringLiteral("/app/pages/page-%1.html").arg(i),
              QByteArray("<p>page</p>\n").repeated(40));
    const QString archive = folder + QStringLiteral("/HalvraAnalysis_9.9.9.zip");
    // The archive path lies outside the staging folder, so zip never adds the archive to itself.
    run(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")}, staging);
    QDir(staging).removeRecursively();
    return archive;
}

// `done` exists because quit() on an event loop that is not yet running does not stop a later
// exec(). If the coroutine finishes before main reaches exec(), main must skip exec() or it would
// wait forever.
struct Acquisition
{
    QString failure;
    bool done = false;
};

// The arguments are taken by value, so the coroutine keeps its own copies across its suspensions.
// Whether the download and extraction succeed or throw, `done` is set and the loop quits.
QCoro::Task<> acquire(FileLayout layout, QUrl url, PluginRelease release, Acquisition *result,
                      QEventLoop *loop)
{
    try {
        const QString archive =
            co_await PluginPackages::downloadPluginArchive(layout, url, release);
        // The callback is given an empty body, so any text passed to it is dropped.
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
    // When this executable is started again as the server process, it serves there and exits here.
    if (bench::serveIfAsked(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    QTemporaryDir work;
    const QString archive = makePackage(work.path(), mebibytes);
    const qint64 archiveSize = QFileInfo(archive).size();
    PluginRelease release;
    release.version = QStringLiteral("9.9.9");
    release.sha256 = sha256File(archive).toUpper();
    const bench::ServerProcess server({QStringLiteral("--serve-file"), archive});
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/HalvraAnalysis_9.9.9.zip").arg(server.port()));
    const FileLayout layout{work.path() + QStringLiteral("/home"), false};

    // Rounds alternate which side goes first: the machine may be busy with other work.
    const int rounds = argc > 2 ? std::max(3, QByteArray(argv[2]).toInt()) : 3;
    std::vector<double> ratios;
    double longestStallMs = 0;
    bench::StallProbe probe;
    for (int round = 0; round < rounds; ++round) {
        double toolsSeconds = 0;
        double oursSeconds = 0;
        // The manual folder is emptied before the timer starts and deleted after it stops, so
        // setup and cleanup are not timed.
        const auto byHand = [&] {
            const QString manual = work.path() + QStringLiteral("/manual");
            QDir(manual).removeRecursively();
            QDir().mkpath(manual);
            QElapsedTimer timer;
            timer.start();
            run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                         manual + QStringLiteral("/p.zip"), url.toString()});
            run(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                            manual + QStringLiteral("/p.zip")});
            run(QStringLiteral("unzip"), {QStringLiteral("-q"), manual + QStringLiteral("/p.zip"),
                                          QStringLiteral("-d"), manual + QStringLiteral("/out")});
            toolsSeconds = double(timer.nsecsElapsed()) / 1e9;
            QDir(manual).removeRecursively();
        };
        const auto ours = [&] {
            // The home folder is deleted before each run, so every round acquires into an empty
            // package cache.
            QDir(layout.home).removeRecursively();
            Acquisition result;
            QEventLoop loop;
            QElapsedTimer timer;
            probe.start();
            timer.start();
            acquire(layout, url, release, &result, &loop);
            if (!result.done)
                loop.exec();
            oursSeconds = double(timer.nsecsElapsed()) / 1e9;
            probe.stop();
            if (!result.failure.isEmpty())
                qFatal("acquisition failed: %s", qPrintable(result.failure));
            longestStallMs = std::max(longestStallMs, probe.longestStallMs());
        };
        if (round % 2 == 0) {
            byHand();
            ours();
        } else {
            ours();
            byHand();
        }
        // A ratio above 1 means the tool was slower than the three programs; the goal is at most
        // 1.0.
        ratios.push_back(oursSeconds / toolsSeconds);
        out << "round " << round + 1 << ": curl + openssl dgst + unzip "
            << QString::number(toolsSeconds, 'f', 3) << " s, tool's acquisition "
            << QString::number(oursSeconds, 'f', 3) << " s, ratio "
            << QString::number(ratios.back(), 'f', 2) << Qt::endl;
    }
    // After sorting, index size/2 is the median for an odd count, e.g. index 1 of 3. For an even
    // count it is the upper of the two middle values.
    std::sort(ratios.begin(), ratios.end());
    out << "archive: " << QString::number(double(archiveSize) / (1024 * 1024), 'f', 1)
        << " MiB; ratio min/median/max " << QString::number(ratios.front(), 'f', 2) << '/'
        << QString::number(ratios[ratios.size() / 2], 'f', 2) << '/'
        << QString::number(ratios.back(), 'f', 2) << "\n"
        << "longest event-loop stall: " << QString::number(longestStallMs, 'f', 1)
        << " ms (worst round)\n";
    // Exits with 0 whatever the ratio or the stall, so the goals are judged from the printed
    // figures.
    return 0;
}
