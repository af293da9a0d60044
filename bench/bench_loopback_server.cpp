// Requests per second of the offline analysis loopback server against nginx serving the same
// folder of small files on loopback, and the time to fetch a 10 MiB file from each. Goal: at
// least 90% of nginx's requests per second at 32 connections.
//
// Each side runs in a process of its own (ours is this executable started again with
// "--serve"), and the load comes from wrk, a third process. Both get one request per
// connection (the server closes every connection by design, so wrk sends "Connection: close"
// to both) and one thread (the server runs on one serial thread, so nginx runs one worker).
// The two are measured in turns, the order swapped each round; the ratio of each round is
// reported with the minimum, median and maximum over the rounds, and the CPU time each
// server spent per request, which a shared machine disturbs less than the rate.
//
//   build/bench/bench_loopback_server [seconds per wrk run, default 5] [rounds, default 5]
//
// Needs wrk and nginx (Debian: apt-get install wrk nginx-light); they are not part of the
// build.

#include "BenchSupport.h"
#include "LoopbackServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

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
constexpr int connectionCounts[] = {6, 32};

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

// CPU seconds used so far by a process and its children that are still running (nginx's
// worker is a child of its master).
double cpuSeconds(qint64 pid)
{
    double total = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13)
            total += double(fields[11].toLongLong() + fields[12].toLongLong()) /
                     double(::sysconf(_SC_CLK_TCK));
    }
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().simplified().split(' ')) {
            if (!child.isEmpty())
                total += cpuSeconds(child.toLongLong());
        }
    }
    return total;
}

struct WrkResult
{
    double requestsPerSecond = 0;
    double cpuMicrosecondsPerRequest = 0;
    QString problems;
};

WrkResult runWrk(const QString &wrk, const QString &script, quint16 port, qint64 serverPid,
                 int connections, int seconds)
{
    const double cpuBefore = cpuSeconds(serverPid);
    QProcess process;
    process.start(wrk, {QStringLiteral("-t2"), QStringLiteral("-c%1").arg(connections),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("-H"),
                        QStringLiteral("Connection: close"), QStringLiteral("-s"), script,
                        QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    process.waitForFinished(-1);
    const double cpu = cpuSeconds(serverPid) - cpuBefore;
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    WrkResult result;
    static const QRegularExpression rate(QStringLiteral("Requests/sec:\\s*([0-9.]+)"));
    result.requestsPerSecond = rate.match(text).captured(1).toDouble();
    static const QRegularExpression total(QStringLiteral("(\\d+) requests in"));
    const double requests = total.match(text).captured(1).toDouble();
    result.cpuMicrosecondsPerRequest = requests > 0 ? cpu * 1e6 / requests : 0;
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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double bigFileMedianMs(quint16 port)
{
    QList<double> samples;
    for (int i = 0; i < 15; ++i)
        samples.append(fetchMs(port, "/big.bin", bigFileSize));
    return median(samples);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> served = serveFolderIfAsked(argc, argv))
        return *served;
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 5;

    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    const QString nginx = findNginx();
    if (wrk.isEmpty() || nginx.isEmpty()) {
        out << "This benchmark needs wrk and nginx. On Debian: apt-get install wrk nginx-light\n";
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

    LoopbackServerProcess ours(site);
    if (!ours.started()) {
        out << "the loopback server did not start\n";
        return 1;
    }
    Nginx nginxServer(nginx, site, dir.filePath(QStringLiteral("nginx")));
    if (!nginxServer.started()) {
        out << "nginx did not start\n";
        return 1;
    }

    out << "small files (" << smallFileCount << " files of 1-3 KiB, wrk -t2, " << seconds
        << " s per run, one request per connection, " << rounds << " rounds)\n";
    bool goalMet = true;
    for (const int connections : connectionCounts) {
        QList<double> ratios;
        QList<double> oursCpu;
        QList<double> nginxCpu;
        out << "  " << connections << " connections, requests/s (ours / nginx / ratio):\n";
        for (int round = 0; round < rounds; ++round) {
            WrkResult o;
            WrkResult n;
            if (round % 2 == 0) {
                o = runWrk(wrk, script, ours.port(), ours.processId(), connections, seconds);
                n = runWrk(wrk, script, nginxServer.port(), nginxServer.processId(), connections,
                           seconds);
            } else {
                n = runWrk(wrk, script, nginxServer.port(), nginxServer.processId(), connections,
                           seconds);
                o = runWrk(wrk, script, ours.port(), ours.processId(), connections, seconds);
            }
            const double ratio = o.requestsPerSecond / n.requestsPerSecond;
            ratios.append(ratio);
            oursCpu.append(o.cpuMicrosecondsPerRequest);
            nginxCpu.append(n.cpuMicrosecondsPerRequest);
            out << "    " << qRound(o.requestsPerSecond) << " / " << qRound(n.requestsPerSecond)
                << " / " << QString::number(ratio, 'f', 2) << ' ' << o.problems << n.problems
                << "\n";
            out.flush();
        }
        out << "    ratio min / median / max: "
            << QString::number(*std::min_element(ratios.begin(), ratios.end()), 'f', 2) << " / "
            << QString::number(median(ratios), 'f', 2) << " / "
            << QString::number(*std::max_element(ratios.begin(), ratios.end()), 'f', 2) << "\n";
        out << "    server CPU per request, median (ours / nginx): "
            << QString::number(median(oursCpu), 'f', 1) << " / "
            << QString::number(median(nginxCpu), 'f', 1) << " us\n";
        if (connections == 32 && median(ratios) < 0.9)
            goalMet = false;
    }
    out << "10 MiB file, median of 15 (ours / nginx): "
        << QString::number(bigFileMedianMs(ours.port()), 'f', 1) << " / "
        << QString::number(bigFileMedianMs(nginxServer.port()), 'f', 1) << " ms\n";
    return goalMet ? 0 : 1;
}
