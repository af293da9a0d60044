// Start-up of the tool as the user waits for it: the built bundle's executable, started as
// a process of its own, until its window's first frame is on the screen, against the
// smallest Qt Widgets program that shows the same window with the same font (bare_window,
// built beside this benchmark). Each round starts both, in alternating order, with fresh
// home folders; the benchmark watches the screen's centre (where both windows lie) from
// outside until it changes, then reads the child's resident memory and terminates it.
// Neither program knows it is measured. Goal: within 1.2x of the bare window in time and
// memory. Needs an X server of its own, so that nothing else draws on the screen:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/bench_startup [rounds, default 15]

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int patchSide = 8;
constexpr qint64 giveUpMs = 30000;

QImage centrePatch(QScreen *screen)
{
    const QPoint centre = screen->geometry().center();
    return screen
        ->grabWindow(0, centre.x() - patchSide / 2, centre.y() - patchSide / 2, patchSide,
                     patchSide)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

qint64 residentKiB(qint64 pid)
{
    // /proc files report no size: read them whole rather than up to atEnd().
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

struct Sample
{
    double milliseconds = 0;
    double mebibytes = 0;
};

// Starts `program` and waits until the screen's centre shows something new.
std::optional<Sample> measure(QScreen *screen, const QString &program)
{
    const QImage before = centrePatch(screen);
    QTemporaryDir home;
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted())
        return std::nullopt;
    std::optional<Sample> sample;
    while (timer.elapsed() < giveUpMs && process.state() == QProcess::Running) {
        if (centrePatch(screen) != before) {
            const double elapsed = double(timer.nsecsElapsed()) / 1e6;
            sample = Sample{elapsed, double(residentKiB(process.processId())) / 1024.0};
            break;
        }
        QThread::usleep(500);
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    // The window is gone from the screen before the next program starts.
    for (int wait = 0; wait < 200 && centrePatch(screen) != before; ++wait)
        QThread::msleep(10);
    return sample;
}

struct Spread
{
    double min = 0;
    double median = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    return {values.front(), values[values.size() / 2], values.back()};
}

QString row(const QString &name, const Spread &spread, int precision)
{
    return QStringLiteral("%1 %2 %3 %4\n")
        .arg(name, -34)
        .arg(spread.min, 9, 'f', precision)
        .arg(spread.median, 9, 'f', precision)
        .arg(spread.max, 9, 'f', precision);
}

} // namespace

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "bench_startup watches an X screen of its own: run it under xvfb-run\n";
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    const QString tool = QStringLiteral(HALVRA_TOOL_EXECUTABLE);
    const QString bare = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("bare_window"));
    QScreen *screen = QGuiApplication::primaryScreen();

    std::vector<double> bareTime, toolTime, bareMemory, toolMemory, timeRatio, memoryRatio;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that neither program always runs on a warmer cache.
        std::optional<Sample> toolSample, bareSample;
        for (const bool isTool : {round % 2 == 0, round % 2 != 0}) {
            auto &sample = isTool ? toolSample : bareSample;
            sample = measure(screen, isTool ? tool : bare);
            if (!sample) {
                out << "no window appeared from " << (isTool ? tool : bare) << "\n";
                return 1;
            }
        }
        toolTime.push_back(toolSample->milliseconds);
        bareTime.push_back(bareSample->milliseconds);
        toolMemory.push_back(toolSample->mebibytes);
        bareMemory.push_back(bareSample->mebibytes);
        timeRatio.push_back(toolSample->milliseconds / bareSample->milliseconds);
        memoryRatio.push_back(toolSample->mebibytes / bareSample->mebibytes);
    }

    out << rounds << " rounds, first frame on the screen; min, median, max\n";
    out << row(QStringLiteral("bare Qt Widgets window, ms"), spreadOf(bareTime), 1);
    out << row(QStringLiteral("management tool, ms"), spreadOf(toolTime), 1);
    out << row(QStringLiteral("time ratio of each round"), spreadOf(timeRatio), 2);
    out << row(QStringLiteral("bare Qt Widgets window, MiB"), spreadOf(bareMemory), 1);
    out << row(QStringLiteral("management tool, MiB"), spreadOf(toolMemory), 1);
    out << row(QStringLiteral("memory ratio of each round"), spreadOf(memoryRatio), 2);
    return 0;
}
