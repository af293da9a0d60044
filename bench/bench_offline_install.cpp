// Installs a 200 MiB offline analysis package from a loopback HTTP server with
// OfflineAnalysisManager::install (download, SHA-256, listing check, unpacking, tree checks,
// swap-in) and, in the same run, does the same by hand with curl, `openssl dgst -sha256` and unzip one
// after another. Prints both times, their ratio (goal: at most 1.1x) and the longest stall
// of the main thread's event loop during our install (goal: under 50 ms).
//
//   build/bench/bench_offline_install [package size in MiB, default 200]
//
// Works in a temporary home folder; needs /usr/bin/zip, curl, openssl and unzip.

#include "BenchSupport.h"

#include "core/FileLayout.h"
#include "offline/OfflineAnalysisManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::writeFile;

// A web application whose archive is about `mebibytes`: media that does not compress, and
// 16 MiB of scripts that do, in folders as a bundler lays them out.
QString makePackage(const QString &folder, qint64 mebibytes)
{
    const QString tree = folder + QStringLiteral("/tree");
    writeFile(tree + QStringLiteral("/index.html"), "<!doctype html><script src=app.js></script>");
    writeFile(tree + QStringLiteral("/encrypted.js"), "var sealed = 1;\n");
    writeFile(tree + QStringLiteral("/version.json"),
              "{\"productCode\":\"drg_dip_offline_analysis\",\"version\":\"2.0.0\"}");
    QRandomGenerator random(11);
    const qint64 mediaFiles = std::max<qint64>(1, (mebibytes - 4) / 2); // 2 MiB each
    for (qint64 i = 0; i < mediaFiles; ++i) {
        QByteArray media(2 * 1024 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(media.data()), media.size() / 4);
        writeFile(tree + QStringLiteral("/assets/media/m%1.bin").arg(i), media);
    }
    const qint64 scriptFiles = 64; // 256 KiB each
    for (qint64 i = 0; i < scriptFiles; ++i) {
        QByteArray script;
        while (script.size() < 256 * 1024)
            script += "function f" + QByteArray::number(random.generate() % 100000) +
                      "(a,b){return a*b+" + QByteArray::number(random.generate() % 1000) + ";}\n";
        writeFile(tree + QStringLiteral("/assets/js/chunk-%1.js").arg(i), script);
    }
    const QString archive = folder + QStringLiteral("/package.zip");
    QProcess zip;
    zip.setWorkingDirectory(tree);
    zip.start(QStringLiteral("/usr/bin/zip"),
              {QStringLiteral("-q"), QStringLiteral("-r"), archive, QStringLiteral(".")});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
        qFatal("zip failed");
    QDir(tree).removeRecursively();
    return archive;
}

QString fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the package");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

void run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}

// Seconds for curl, openssl dgst and unzip of the package, one after another.
double byHand(const QUrl &url, const QString &folder)
{
    const QString archive = folder + QStringLiteral("/hand.zip");
    const QString target = folder + QStringLiteral("/hand");
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    run(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-o"), archive, url.toString()});
    run(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), archive});
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), target});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(archive);
    QDir(target).removeRecursively();
    return seconds;
}

QCoro::Task<> installInto(PluginRelease release, QString *failure, QEventLoop *loop)
{
    try {
        co_await OfflineAnalysisManager::install(release);
    } catch (const std::exception &error) {
        *failure = QString::fromUtf8(error.what());
    }
    loop->quit();
}

struct OurRun
{
    double seconds = 0;
    qint64 longestStallMs = 0;
};

OurRun ours(const PluginRelease &release)
{
    OurRun result;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        result.longestStallMs = std::max(result.longestStallMs, sinceTick.restart() - 1);
    });
    QString failure;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    installInto(release, &failure, &loop);
    loop.exec();
    ticker.stop();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!failure.isEmpty())
        qFatal("install failed: %s", qPrintable(failure));
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;

    QTemporaryDir work;
    const QString archive = makePackage(work.path(), mebibytes);
    bench::LoopbackHttpServer server(
        [archive](int connection) { bench::sendFile(connection, archive); });
    PluginRelease release;
    release.version = QStringLiteral("2.0.0");
    release.sha256 = fileDigest(archive);
    release.downloadURL =
        QUrl(QStringLiteral("http://127.0.0.1:%1/package.zip").arg(server.port()));

    // Alternating rounds, best of each: the machine may be busy with other work.
    constexpr int rounds = 3;
    double handSeconds = 1e9;
    OurRun best{1e9, 0};
    qint64 longestStall = 0;
    for (int round = 0; round < rounds; ++round) {
        handSeconds = std::min(handSeconds, byHand(release.downloadURL.value(), work.path()));
        const OurRun run = ours(release);
        longestStall = std::max(longestStall, run.longestStallMs);
        if (run.seconds < best.seconds)
            best = run;
        if (OfflineAnalysisManager::installedVersion() != release.version)
            qFatal("not installed");
    }

    out << "package: " << QString::number(double(QFileInfo(archive).size()) / 1048576.0, 'f', 1)
        << " MiB, best of " << rounds << " rounds\n"
        << "curl + openssl dgst + unzip: " << QString::number(handSeconds, 'f', 3) << " s\n"
        << "OfflineAnalysisManager::install: " << QString::number(best.seconds, 'f', 3) << " s\n"
        << "ratio: " << QString::number(best.seconds / handSeconds, 'f', 2) << "x\n"
        << "longest main-thread stall: " << longestStall << " ms\n";
    return 0;
}
