// Start-up cost of the tool's main window against a bare Qt Widgets window with the same
// application attributes and window size, measured side by side in one run. Each round
// starts this binary twice as a child, once per mode, with a fresh home folder; the parent
// times the start until the child reports its first painted window, and the child reports
// its resident memory at that moment. Goal: both within 1.1x of the bare window.
//
//   build/bench/bench_startup [rounds, default 15]        (offscreen unless DISPLAY is set)

#include "BareWindow.h"
#include "app/AppDelegate.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

const QByteArray bareMode = QByteArrayLiteral("--bare");
const QByteArray toolMode = QByteArrayLiteral("--tool");

// Reports once the first window has painted and everything queued behind it has run.
class FirstPaint final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %lld\n", static_cast<long long>(bench::residentKiB()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

int child(int argc, char *argv[], bool tool)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    // The tool's font, as its entry point sets it.
    installApplicationFont();
    if (tool)
        return AppDelegate::run();

    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    bench::buildBareWindow(window);
    window.show();
    return app.exec();
}

struct Sample
{
    double milliseconds = 0;
    double mebibytes = 0;
};

std::optional<Sample> measure(const QByteArray &mode)
{
    QTemporaryDir home;
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    if (!environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    QByteArray output;
    while (!output.contains('\n') && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(30000);
    if (!output.startsWith("painted "))
        return std::nullopt;
    return Sample{elapsed, output.mid(8).trimmed().toDouble() / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && (argv[1] == bareMode || argv[1] == toolMode))
        return child(argc, argv, argv[1] == toolMode);

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    std::vector<double> bareTime, toolTime, bareMemory, toolMemory;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order so that neither mode always runs on a warmer cache.
        const bool bareFirst = round % 2 == 0;
        for (const bool tool : {!bareFirst, bareFirst}) {
            const auto sample = measure(tool ? toolMode : bareMode);
            if (!sample) {
                out << "a child did not report its first paint\n";
                return 1;
            }
            (tool ? toolTime : bareTime).push_back(sample->milliseconds);
            (tool ? toolMemory : bareMemory).push_back(sample->mebibytes);
        }
    }

    const double bareMs = median(bareTime), toolMs = median(toolTime);
    const double bareMiB = median(bareMemory), toolMiB = median(toolMemory);
    out << "medians of " << rounds << " rounds ("
        << (qEnvironmentVariableIsSet("DISPLAY") ? "display" : "offscreen") << ")\n";
    out << QStringLiteral("%1 %2 %3\n")
               .arg(QString(), -24)
               .arg("first paint ms", 16)
               .arg("resident MiB", 14);
    out << QStringLiteral("%1 %2 %3\n")
               .arg("bare Qt Widgets window", -24)
               .arg(bareMs, 16, 'f', 1)
               .arg(bareMiB, 14, 'f', 1);
    out << QStringLiteral("%1 %2 %3\n")
               .arg("management tool", -24)
               .arg(toolMs, 16, 'f', 1)
               .arg(toolMiB, 14, 'f', 1);
    out << QStringLiteral("%1 %2 %3\n")
               .arg("ratio", -24)
               .arg(toolMs / bareMs, 16, 'f', 2)
               .arg(toolMiB / bareMiB, 14, 'f', 2);
    return 0;
}
