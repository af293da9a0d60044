// Headless Chromium loads an offline analysis application of 300 files (20 MiB of scripts,
// styles and images) from the loopback server and from nginx serving the same folder, in
// the same run, and reports the time from navigation start to the load event (median of
// the rounds, a fresh browser profile each time). Goal: within 1.2x of nginx. Each server
// runs in a process of its own (ours is this executable started again with "--serve").
//
//   build/bench/bench_offline_page_load [rounds, default 7]
//
// Needs chromium and nginx (Debian: apt-get install chromium nginx-light).

#include "BenchSupport.h"
#include "LoopbackServerProcess.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using namespace bench;

constexpr int scriptCount = 100; // 40 KiB each
constexpr int styleCount = 50;   // 20 KiB each
constexpr int imageCount = 149;  // about 100 KiB each; with index.html, 300 files

// The page notes the time of its load event where --dump-dom shows it.
void makeApplication(const QString &site)
{
    QRandomGenerator random(5);
    QByteArray index =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>offline</title>\n";
    for (int i = 0; i < styleCount; ++i) {
        QByteArray style;
        while (style.size() < 20 * 1024)
            style += ".c" + QByteArray::number(i) + "-" + QByteArray::number(style.size()) +
                     "{margin:" + QByteArray::number(random.generate() % 40) + "px}\n";
        writeFile(QStringLiteral("%1/css/s%2.css").arg(site).arg(i), style);
        index += "<link rel=\"stylesheet\" href=\"css/s" + QByteArray::number(i) + ".css\">\n";
    }
    index += "</head><body><p id=\"load\">none</p>\n";
    for (int i = 0; i < imageCount; ++i) {
        QByteArray image(100 * 1024 + int(random.generate() % 4096), Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
        writeFile(QStringLiteral("%1/img/i%2.png").arg(site).arg(i), image);
        index += "<img src=\"img/i" + QByteArray::number(i) + ".png\" width=\"1\" height=\"1\">\n";
    }
    for (int i = 0; i < scriptCount; ++i) {
        QByteArray script = "window.loaded" + QByteArray::number(i) + " = true;\n";
        while (script.size() < 40 * 1024)
            script += "function f" + QByteArray::number(i) + "_" +
                      QByteArray::number(script.size()) + "(a){return a+" +
                      QByteArray::number(random.generate() % 1000) + ";}\n";
        writeFile(QStringLiteral("%1/js/j%2.js").arg(site).arg(i), script);
        index += "<script src=\"js/j" + QByteArray::number(i) + ".js\"></script>\n";
    }
    index += "<script>window.addEventListener('load', function () {\n"
             "  document.getElementById('load').textContent = 'load:' + performance.now();\n"
             "});</script>\n</body></html>\n";
    writeFile(site + QStringLiteral("/index.html"), index);
}

// Milliseconds from navigation start to the load event; negative when the page did not load.
double loadTime(const QString &chromium, const QString &url)
{
    QTemporaryDir profile;
    QProcess browser;
    browser.setStandardInputFile(QProcess::nullDevice());
    browser.start(chromium,
                  {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                   QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                   QStringLiteral("--disable-background-networking"),
                   QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                   QStringLiteral("--user-data-dir=") + profile.path(),
                   QStringLiteral("--dump-dom"), url});
    if (!browser.waitForFinished(120000))
        return -1;
    static const QRegularExpression load(QStringLiteral("<p id=\"load\">load:([0-9.]+)</p>"));
    const auto match = load.match(QString::fromUtf8(browser.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> served = serveFolderIfAsked(argc, argv))
        return *served;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString nginx = findNginx();
    if (chromium.isEmpty() || nginx.isEmpty()) {
        out << "This benchmark needs chromium and nginx. On Debian: apt-get install chromium "
               "nginx-light\n";
        return 2;
    }

    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("app"));
    makeApplication(site);

    LoopbackServerProcess ours(site);
    if (!ours.started()) {
        out << "the loopback server did not start\n";
        return 1;
    }
    const std::optional<QUrl> url = ours.url();
    Nginx nginxServer(nginx, site, dir.filePath(QStringLiteral("nginx")));
    if (!nginxServer.started()) {
        out << "nginx did not start\n";
        return 1;
    }
    const QString nginxUrl = QStringLiteral("http://127.0.0.1:%1/").arg(nginxServer.port());

    // Alternating, so that both see the same machine load.
    QList<double> oursTimes;
    QList<double> nginxTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.append(loadTime(chromium, url->toString()));
        nginxTimes.append(loadTime(chromium, nginxUrl));
        if (oursTimes.last() < 0 || nginxTimes.last() < 0) {
            out << "a page did not load\n";
            return 1;
        }
    }
    const double oursMedian = median(oursTimes);
    const double nginxMedian = median(nginxTimes);
    out << "application: " << (scriptCount + styleCount + imageCount + 1)
        << " files, time to the load event, median of " << rounds << " rounds:\n"
        << "  loopback server: " << QString::number(oursMedian, 'f', 1) << " ms\n"
        << "  nginx (1 worker): " << QString::number(nginxMedian, 'f', 1) << " ms\n"
        << "  ratio: " << QString::number(oursMedian / nginxMedian, 'f', 2)
        << "x of nginx (goal <= 1.2x)\n";
    return oursMedian <= 1.2 * nginxMedian ? 0 : 1;
}
