// Requests per second of the offline analysis loopback server against nginx serving the same
// folder of small files on loopback, measured by wrk in one run, and the time to fetch a
// 10 MiB file from each. Goals: at least 50% of nginx's requests per second; 10 MiB in under
// 50 ms.
//
// Both sides get one request per connection (the server closes every connection by design,
// so wrk sends "Connection: close" to both) and one thread (the server runs on one serial
// thread, so nginx runs one worker process).
//
//   build/bench/bench_loopback_server [seconds per wrk run, default 5]
//
// Needs wrk and nginx (Debian: apt-get install wrk nginx); they are not part of the build.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace bench;

QTextStream out(stdout);

constexpr int smallFileCount = 200;
constexpr qint64 bigFileSize = 10 * 1024 * 1024;

void makeSite(const QString &site)
{
    QDir().mkpath(site);
    for (int i = 0; i < smallFileCount; ++i) {
        QByteArray page = "<!doctype html><title>page " + QByteArray::number(i) + "</title>";
        page.append(QByteArray(1024 + (i % 7) * 300, 'x'));
        writeFile(QStringLiteral("%1/page%2.html").arg(site).arg(i), page);
    }
    QByteArray big(bigFileSize, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    writeFile(site + QStringLiteral("/big.bin"), big);
}

struct WrkResult
{
    double requestsPerSecond = 0;
    QString problems;
};

WrkResult runWrk(const QString &wrk, const QString &script, quint16 port, int seconds)
{
    QProcess process;
    process.start(wrk, {QStringLiteral("-t2"), QStringLiteral("-c32"),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("-H"),
                        QStringLiteral("Connection: close"), QStringLiteral("-s"), script,
                        QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    process.waitForFinished(-1);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    WrkResult result;
    static const QRegularExpression rate(QStringLiteral("Requests/sec:\\s*([0-9.]+)"));
    result.requestsPerSecond = rate.match(text).captured(1).toDouble();
    static const QRegularExpression trouble(
        QStringLiteral("(Non-2xx or 3xx responses: \\d+|Socket errors: [^\\n]*)"));
    auto matches = trouble.globalMatch(text);
    while (matches.hasNext())
        result.problems += matches.next().captured(1) + u' ';
    return result;
}

// Milliseconds from connect to the end of a complete response for `path`.
double fetchMs(quint16 port, const QByteArray &path, qint64 expectedBody)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        qFatal("cannot connect");
    const QByteArray request = "GET " + path +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), 0) != request.size())
        qFatal("cannot send");
    static char buffer[1 << 20];
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        total += got;
    }
    ::close(fd);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (total < expectedBody)
        qFatal("short response: %lld bytes", total);
    return ms;
}

struct Timing
{
    double best = 1e9;
    double median = 0;
};

Timing bigFileTiming(quint16 port)
{
    QList<double> samples;
    for (int i = 0; i < 15; ++i)
        samples.append(fetchMs(port, "/big.bin", bigFileSize));
    std::sort(samples.begin(), samples.end());
    return {samples.first(), samples.at(samples.size() / 2)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    const QString nginx = findNginx();
    if (wrk.isEmpty() || nginx.isEmpty()) {
        out << "This benchmark needs wrk and nginx. On Debian: apt-get install wrk nginx\n";
        return 2;
    }

    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("site"));
    makeSite(site);

    const QString script = dir.filePath(QStringLiteral("pages.lua"));
    writeFile(script, "local i = 0\n"
                      "request = function()\n"
                      "  i = i % " +
                          QByteArray::number(smallFileCount) +
                          " + 1\n"
                          "  return wrk.format(\"GET\", \"/page\" .. (i - 1) .. \".html\")\n"
                          "end\n");

    OfflineAnalysisLocalServer ours(site, QJsonObject{{QStringLiteral("bench"), true}});
    const std::optional<QUrl> url = startOurs(ours);
    if (!url)
        return 1;
    const quint16 ourPort = quint16(url->port());

    Nginx nginxServer(nginx, site, dir.filePath(QStringLiteral("nginx")));
    if (!nginxServer.started()) {
        out << "nginx did not start\n";
        return 1;
    }
    const quint16 nginxPort = nginxServer.port();

    // Alternate the two, best of two runs each, so both see the same machine load.
    WrkResult oursBest;
    WrkResult nginxBest;
    for (int round = 0; round < 2; ++round) {
        const WrkResult o = runWrk(wrk, script, ourPort, seconds);
        const WrkResult n = runWrk(wrk, script, nginxPort, seconds);
        if (o.requestsPerSecond > oursBest.requestsPerSecond)
            oursBest = o;
        if (n.requestsPerSecond > nginxBest.requestsPerSecond)
            nginxBest = n;
    }
    const Timing oursBig = bigFileTiming(ourPort);
    const Timing nginxBig = bigFileTiming(nginxPort);

    out << "small files (" << smallFileCount << " files of 1-3 KiB, wrk -t2 -c32, " << seconds
        << " s, one request per connection):\n";
    out << "  loopback server: " << oursBest.requestsPerSecond << " requests/s "
        << oursBest.problems << "\n";
    out << "  nginx (1 worker): " << nginxBest.requestsPerSecond << " requests/s "
        << nginxBest.problems << "\n";
    const double ratio = oursBest.requestsPerSecond / nginxBest.requestsPerSecond;
    out << "  ratio: " << ratio * 100 << "% of nginx (goal >= 50%)\n";
    out << "10 MiB file (best / median of 15):\n";
    out << "  loopback server: " << oursBig.best << " / " << oursBig.median
        << " ms (goal < 50 ms)\n";
    out << "  nginx: " << nginxBig.best << " / " << nginxBig.median << " ms\n";
    return ratio >= 0.5 && oursBig.median < 50 ? 0 : 1;
}
