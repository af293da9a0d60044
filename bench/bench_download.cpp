// Downloads one large body over loopback with downloadToFile and with curl in the same run,
// from the same small HTTP server in a process of its own, and prints the time ratio and
// the peak memory the download added to the process. Goal: within 1.2x of curl, under
// 64 MiB above idle.
//
//   build/bench/bench_download [size in MiB, default 1024]

#include "BenchSupport.h"

#include "service/StreamingDownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Returns the number after field in /proc/self/status, in kB, or -1 when the file or the field is
// missing; "VmHWM:  81234 kB" gives 81234.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    return -1;
}

void resetPeakMemory()
{
    // Writing 5 to clear_refs resets the process's peak resident size, so VmHWM read afterwards
    // covers only this round.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Results go back through pointers to main()'s locals, which stay alive while main() waits in the
// loop. The downloaded file is deleted at once, so the folder never holds two large copies.
QCoro::Task<> fetch(QUrl url, QString folder, qint64 *size, QString *failure, QEventLoop *loop)
{
    try {
        const DownloadedFile file = co_await downloadToFile(url, folder);
        *size = file.size;
        QFile::remove(file.path);
    } catch (const std::exception &e) {
        *failure = QString::fromUtf8(e.what());
    }
    loop->quit();
}

} // namespace

int main(int argc, char **argv)
{
    // The server child runs this executable with --serve-blob and returns here once its parent
    // closes its standard input.
    if (bench::serveIfAsked(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    // 1024 MiB by default gives 1,073,741,824 bytes.
    const qint64 size = mebibytes * 1024 * 1024;
    const bench::ServerProcess server({QStringLiteral("--serve-blob"), QString::number(size)});
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/blob").arg(server.port()));
    QTemporaryDir folder;

    // Alternating rounds, best of each: the machine may be busy with other work.
    constexpr int rounds = 3;
    double curlSeconds = 1e9;
    double oursSeconds = 1e9;
    qint64 peakAboveIdleKiB = 0;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"),
                    folder.filePath(QStringLiteral("curl.bin")), url.toString()});
        // -1 waits without limit; curl's own start-up counts inside the measured time.
        if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
            qFatal("curl failed");
        const double curlRound = double(timer.nsecsElapsed()) / 1e9;
        curlSeconds = std::min(curlSeconds, curlRound);
        QFile::remove(folder.filePath(QStringLiteral("curl.bin")));

        // Read after curl's run and before each download, so the peak minus this value is what the
        // download itself added.
        const qint64 idleKiB = statusKiB("VmRSS:");
        resetPeakMemory();
        qint64 received = 0;
        QString failure;
        QEventLoop loop;
        timer.restart();
        // The coroutine may finish before fetch returns, so exec() is entered only when neither a
        // byte count nor a failure is set yet.
        fetch(url, folder.path(), &received, &failure, &loop);
        if (failure.isEmpty() && received == 0)
            loop.exec();
        const double oursRound = double(timer.nsecsElapsed()) / 1e9;
        oursSeconds = std::min(oursSeconds, oursRound);
        ratios.push_back(oursRound / curlRound);
        // The largest peak over all rounds is kept.
        peakAboveIdleKiB = std::max(peakAboveIdleKiB, statusKiB("VmHWM:") - idleKiB);
        // A short body fails the run just as an exception does.
        if (!failure.isEmpty() || received != size) {
            out << "download failed: " << failure << " (" << received << " bytes)\n";
            return 1;
        }
    }

    // ratios[1] is the median only because rounds is 3.
    std::sort(ratios.begin(), ratios.end());
    out << "size: " << mebibytes << " MiB, best of " << rounds << " rounds\n"
        << "curl: " << QString::number(curlSeconds, 'f', 3) << " s ("
        << QString::number(double(mebibytes) / curlSeconds, 'f', 0) << " MiB/s)\n"
        << "downloadToFile: " << QString::number(oursSeconds, 'f', 3) << " s ("
        << QString::number(double(mebibytes) / oursSeconds, 'f', 0) << " MiB/s)\n"
        << "ratio of the best: " << QString::number(oursSeconds / curlSeconds, 'f', 2)
        << "x of curl; per round min/median/max " << QString::number(ratios.front(), 'f', 2)
        << '/' << QString::number(ratios[1], 'f', 2) << '/'
        << QString::number(ratios.back(), 'f', 2) << "\n"
        << "peak memory above idle: " << QString::number(double(peakAboveIdleKiB) / 1024, 'f', 1)
        << " MiB\n";
    return 0;
}
