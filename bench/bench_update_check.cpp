// Checks a 100 MB update image the way the self-update does (size, SHA-256, attach, installer
// check, detach, on a worker thread) and compares the time with `openssl dgst -sha256` +
// unsquashfs of the same image run one after the other. Also prints the longest stall of the
// main thread's event loop while the checks run. Goal: within 1.1x of the reference, stalls
// under 50 ms.
//
//   build/bench/bench_update_check

#include "core/Configuration.h"
#include "core/Digest.h"
#include "update/ManagerUpdater.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The version written into both bundles' Info.plist files and passed to the installer check, so
// the check is given the version the image carries.
const QString version = QStringLiteral("9.9.0");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure as well as a failed open, so the image is never built from
    // a partly written tree.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeInfo(const QString &bundle, const QList<QPair<QString, QString>> &keys)
{
    // Keys and values are written as raw UTF-8 between the tags.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    for (const auto &[key, value] : keys)
        xml += "<key>" + key.toUtf8() + "</key><string>" + value.toUtf8() + "</string>\n";
    xml += "</dict></plist>\n";
    // Creating Contents/Resources also creates Contents, which the Info.plist write at the next
    // line needs.
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"), xml);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills size / 4 whole words. Both sizes used here, 5 MiB and 1024, are multiples of four.
    // Random bytes barely compress, so the squashfs image stays close to the tree's size.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          size / sizeof(quint32));
    return bytes;
}

// An installer bundle carrying the tool, 20 files of 5 MB and 2,000 small ones.
void makeImageTree(const QString &root, const Configuration &configuration)
{
    const QString installer = root + QStringLiteral("/HalvraManagerInstaller.app");
    writeInfo(
        installer,
        {{QStringLiteral("CFBundleIdentifier"), configuration.installerToolBundleId},
         {QStringLiteral("CFBundleShortVersionString"), version},
         {QStringLiteral("HalvraServiceBaseURL"), configuration.officialClientAuthBaseURL},
         {QStringLiteral("HalvraTargetEnvironment"), configuration.managerTargetEnvironment}});
    // The tool bundle sits inside the installer's Contents/Resources. It has its own Info.plist
    // with the tool's bundle id and the same version.
    const QString tool = installer + QStringLiteral("/Contents/Resources/") +
                         configuration.managementToolName + QStringLiteral(".app");
    writeInfo(tool, {{QStringLiteral("CFBundleIdentifier"), configuration.authToolBundleId},
                     {QStringLiteral("CFBundleShortVersionString"), version}});
    const QString resources = tool + QStringLiteral("/Contents/Resources");
    for (int i = 0; i < 20; ++i)
        writeFile(resources + QStringLiteral("/large-%1.bin").arg(i), randomBytes(5 << 20));
    // 20 folders × 100 files × 1024 bytes = 2,048,000 bytes spread over many small entries. These
    // weigh on unsquashfs's per-file work rather than on hashing.
    for (int folder = 0; folder < 20; ++folder) {
        const QString dir = resources + QStringLiteral("/small-%1").arg(folder);
        QDir().mkpath(dir);
        for (int i = 0; i < 100; ++i)
            writeFile(dir + QStringLiteral("/file-%1.txt").arg(i), randomBytes(1024));
    }
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // With standard input on the null device, a tool that reads its input gets end-of-file instead
    // of waiting. Standard output is discarded.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waits with no timeout. A program that fails to start, or exits with a nonzero code, gives
    // false.
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir work;
    // The configuration used to write the bundles is also the one passed to the installer check,
    // so the two agree.
    const Configuration configuration = Configuration::fromInfo({});
    const QString root = work.filePath(QStringLiteral("root"));
    const QString image = work.filePath(QStringLiteral("manager-BENCH.dmg"));
    makeImageTree(root, configuration);
    if (!run(QStringLiteral("/usr/bin/mksquashfs"),
             {root, image, QStringLiteral("-noappend"), QStringLiteral("-quiet"),
              QStringLiteral("-no-progress")}))
        qFatal("mksquashfs failed");
    // The size and digest are taken once, before timing. The worker compares against them, as the
    // self-update compares against its expected values.
    const qint64 size = QFileInfo(image).size();
    const QString digest = sha256File(image);
    // Cold caches would measure the disk, not the code: both sides read a warm image.
    run(QStringLiteral("/usr/bin/cat"), {image});

    // Ours, on a worker thread as the update runs it, with the main loop's stalls measured.
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    // The ticker fires every millisecond while the main loop is free. Each timeout records the gap
    // since the previous one, so a 40 ms block of the main thread shows up as a gap of about 40.
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    QElapsedTimer clock;
    clock.start();
    ticker.start();
    QFutureWatcher<QString> watcher;
    QEventLoop loop;
    // The finished signal quits the nested loop. Until then loop.exec() keeps the main thread's
    // event loop turning, so the ticker can measure it.
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&]() -> QString {
        // Any std::exception from the updater becomes its message. An empty string means every
        // step passed.
        try {
            // The size is compared first, so a wrong size skips reading the whole image for the
            // hash.
            if (QFileInfo(image).size() != size || sha256File(image) != digest)
                return QStringLiteral("size or digest differ");
            const QString volume = ManagerUpdater::attach(image);
            ManagerUpdater::findAndValidateInstaller(volume, version, configuration);
            ManagerUpdater::detach(volume);
            return {};
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }));
    loop.exec();
    ticker.stop();
    // The time includes starting the worker and waking the main loop after it finishes, not only
    // the checks.
    const double ours = clock.nsecsElapsed() / 1e9;
    if (!watcher.result().isEmpty())
        qFatal("the checks failed: %s", qPrintable(watcher.result()));

    clock.restart();
    const QString reference = work.filePath(QStringLiteral("reference"));
    // The reference runs one tool after the other. unsquashfs runs only if openssl succeeded, and
    // it extracts into a fresh directory under the work folder.
    if (!run(QStringLiteral("/usr/bin/openssl"),
             {QStringLiteral("dgst"), QStringLiteral("-sha256"), image}) ||
        !run(QStringLiteral("/usr/bin/unsquashfs"),
             {QStringLiteral("-no-xattrs"), QStringLiteral("-d"), reference, image}))
        qFatal("the reference tools failed");
    const double theirs = clock.nsecsElapsed() / 1e9;

    // Sizes are in decimal megabytes, as the 1.1x goal compares against.
    out << "image: " << QString::number(size / 1e6, 'f', 1) << " MB\n"
        << "size + SHA-256 + attach + installer check + detach: " << QString::number(ours, 'f', 3)
        << " s\n"
        << "openssl dgst + unsquashfs: " << QString::number(theirs, 'f', 3) << " s\n"
        << "ratio: " << QString::number(ours / theirs, 'f', 2) << "x (goal <= 1.10x)\n"
        << "longest main-thread stall: " << longestStall << " ms (goal < 50 ms)\n";
    return 0;
}
