// Installs a package of 5,000 files (200 MB) into WPS's add-in folder with
// PluginInstaller::install and copies the same tree with `cp -a` in the same run, in
// alternating order; prints the median of each and the ratio. Goal: within 1.2x of cp -a.
// Runs in a temporary home folder.
//
//   build/bench/bench_plugin_install [rounds, default 5]

#include "addins/PluginInstaller.h"
#include "core/FileLayout.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Two of the 5,000 files are small fixed text files; the other 4,998 each get totalBytes /
// fileCount = 40,000 bytes, so the package holds about 199.9 MB.
constexpr int fileCount = 5000;
constexpr qint64 totalBytes = 200LL * 1000 * 1000;
// File i goes into assets folder i / 100, so the 4,998 payload files fill folders 0 to 49.
constexpr int filesPerFolder = 100;

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value: four sorted times pick index 2. Every
    // vector holds one value per round, and there is at least one round.
    return values[values.size() / 2];
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // section(u'/', 0, -2) drops the last path component, so the parent folders exist before the
    // file is opened.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool makePackage(const QString &root)
{
    // The 40,000-byte block is divisible by 4, so fillRange's size / 4 = 10,000 words cover it
    // exactly. The fixed seed gives the same bytes on every run.
    QByteArray block(int(totalBytes / fileCount), Qt::Uninitialized);
    QRandomGenerator generator(9);
    generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    if (!writeFile(root + QStringLiteral("/ribbon.xml"), "<customUI/>\n") ||
        !writeFile(root + QStringLiteral("/app/index.html"), "<!DOCTYPE html>\n"))
        return false;
    for (int i = 0; i < fileCount - 2; ++i) {
        block[0] = char(i); // no two files alike
        const QString path =
            QStringLiteral("%1/app/assets/%2/file-%3.bin").arg(root).arg(i / filesPerFolder).arg(i);
        if (!writeFile(path, block))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric or zero argument converts to 0 and is raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTextStream out(stdout);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/bench-plugin-install-XXXXXX"));
    // HOME is set before addonDir() is called below, so the install target is computed with the
    // temporary home in place.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString package = home.filePath(QStringLiteral("package"));
    if (!makePackage(package)) {
        out << "cannot create the package\n";
        return 1;
    }
    const QString copyTarget = home.filePath(QStringLiteral("cp-copy"));
    const QString installed = addonDir() + QStringLiteral("/HalvraAnalysis_1.0.0");

    std::vector<double> copies;
    std::vector<double> installs;
    const auto copy = [&] {
        // Removing the last round's copy keeps the removal out of the timing. Without it, `cp -a`
        // into an existing folder would nest the package inside that folder.
        platform::removeEntry(copyTarget);
        copies.push_back(secondsOf([&] {
            QProcess::execute(QStringLiteral("/bin/cp"),
                              {QStringLiteral("-a"), package, copyTarget});
        }));
    };
    const auto install = [&] {
        platform::removeEntry(installed);
        installs.push_back(
            secondsOf([&] { PluginInstaller::install(package, QStringLiteral("1.0.0")); }));
    };
    for (int round = 0; round < rounds; ++round) {
        // Even rounds copy first and odd rounds install first, so neither side always runs second
        // on a warmer cache.
        if (round % 2 == 0) {
            copy();
            install();
        } else {
            install();
            copy();
        }
    }

    const double copySeconds = median(copies);
    const double installSeconds = median(installs);
    out << "package: " << fileCount << " files, " << totalBytes / 1000000
        << " MB; rounds: " << rounds << "\n";
    out << "cp -a:                      " << QString::number(copySeconds * 1000, 'f', 0) << " ms\n";
    out << "PluginInstaller::install:   " << QString::number(installSeconds * 1000, 'f', 0)
        << " ms\n";
    // This is a ratio of medians, not a median of per-round ratios: 2.4 s against 2.0 s prints
    // 1.20.
    out << "ratio install / cp -a:      " << QString::number(installSeconds / copySeconds, 'f', 2)
        << " (goal <= 1.20)\n";
    return 0;
}
