// Acquires one large add-in package from a loopback HTTP server the way the tool does
// (download, SHA-256, entry listing, unpacking, move into the package cache) and, in the
// same run, with curl + sha256sum + unzip one after another; prints the time ratio and the
// longest stall of the main thread's event loop during the tool's acquisition.
// Goal: at most 1.0x, stall under 50 ms.
//
//   build/bench/bench_plugin_acquisition [package size in MiB, default 200]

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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Serves one file to every GET, one connection at a time, on a thread of its own.
class FileServer final
{
public:
    explicit FileServer(const QString &path)
        : m_path(QFile::encodeName(path).toStdString())
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            qFatal("cannot listen on loopback");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~FileServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    quint16 port() const { return m_port; }

private:
    void serve()
    {
        std::vector<char> chunk(1 << 20);
        while (!m_stop) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string request;
            char byte[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = ::read(connection, byte, sizeof byte);
                if (count <= 0)
                    break;
                request.append(byte, size_t(count));
            }
            FILE *file = std::fopen(m_path.c_str(), "rb");
            std::fseek(file, 0, SEEK_END);
            const long size = std::ftell(file);
            std::fseek(file, 0, SEEK_SET);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n"
                                     "Connection: close\r\nContent-Length: " +
                                     std::to_string(size) + "\r\n\r\n";
            ::write(connection, head.data(), head.size());
            size_t count = 0;
            while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
                size_t sent = 0;
                while (sent < count) {
                    const ssize_t written = ::write(connection, chunk.data() + sent, count - sent);
                    if (written <= 0)
                        break;
                    sent += size_t(written);
                }
                if (sent < count)
                    break;
            }
            std::fclose(file);
            ::close(connection);
        }
    }

    std::string m_path;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
    const QString staging = folder + QStringLiteral("/staging");
    QDir().mkpath(staging + QStringLiteral("/app/assets"));
    QDir().mkpath(staging + QStringLiteral("/app/pages"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    };
    write(staging + QStringLiteral("/ribbon.xml"), "<customUI/>");
    write(staging + QStringLiteral("/app/index.html"), "<html></html>");
    write(staging + QStringLiteral("/version.json"), R"({"version":"9.9.9"})");
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qint64 i = 0; i < mebibytes; ++i) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        write(staging + QStringLiteral("/app/assets/blob-%1.bin").arg(i), block);
    }
    for (int i = 0; i < 2000; ++i)
        write(staging + QStringLiteral("/app/pages/page-%1.html").arg(i),
              QByteArray("<p>page</p>\n").repeated(40));
    const QString archive = folder + QStringLiteral("/HalvraAnalysis_9.9.9.zip");
    run(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")}, staging);
    QDir(staging).removeRecursively();
    return archive;
}

struct Acquisition
{
    QString failure;
    qint64 longestStallMs = 0;
    bool done = false;
};

QCoro::Task<> acquire(FileLayout layout, QUrl url, PluginRelease release, Acquisition *result,
                      QEventLoop *loop)
{
    try {
        const QString archive =
            co_await PluginPackages::downloadPluginArchive(layout, url, release);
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
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    QTemporaryDir work;
    const QString archive = makePackage(work.path(), mebibytes);
    const qint64 archiveSize = QFileInfo(archive).size();
    PluginRelease release;
    release.version = QStringLiteral("9.9.9");
    release.sha256 = sha256File(archive).toUpper();
    FileServer server(archive);
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/HalvraAnalysis_9.9.9.zip").arg(server.port()));
    const FileLayout layout{work.path() + QStringLiteral("/home"), false};

    // Alternating rounds, best of each: the machine may be busy with other work.
    constexpr int rounds = 3;
    double toolsSeconds = 1e9;
    double oursSeconds = 1e9;
    qint64 longestStallMs = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString manual = work.path() + QStringLiteral("/manual");
        QDir(manual).removeRecursively();
        QDir().mkpath(manual);
        QElapsedTimer timer;
        timer.start();
        run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                     manual + QStringLiteral("/p.zip"), url.toString()});
        run(QStringLiteral("sha256sum"), {manual + QStringLiteral("/p.zip")});
        run(QStringLiteral("unzip"), {QStringLiteral("-q"), manual + QStringLiteral("/p.zip"),
                                      QStringLiteral("-d"), manual + QStringLiteral("/out")});
        toolsSeconds = std::min(toolsSeconds, double(timer.nsecsElapsed()) / 1e9);
        QDir(manual).removeRecursively();

        QDir(layout.home).removeRecursively();
        Acquisition result;
        QEventLoop loop;
        // The event loop's longest gap between two ticks of a 1 ms timer.
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            result.longestStallMs = std::max(result.longestStallMs, sinceTick.restart());
        });
        timer.restart();
        sinceTick.start();
        ticker.start();
        acquire(layout, url, release, &result, &loop);
        if (!result.done)
            loop.exec();
        oursSeconds = std::min(oursSeconds, double(timer.nsecsElapsed()) / 1e9);
        ticker.stop();
        if (!result.failure.isEmpty()) {
            out << "acquisition failed: " << result.failure << "\n";
            return 1;
        }
        longestStallMs = std::max(longestStallMs, result.longestStallMs);
    }

    out << "archive: " << QString::number(double(archiveSize) / (1024 * 1024), 'f', 1)
        << " MiB, best of " << rounds << " rounds\n"
        << "curl + sha256sum + unzip: " << QString::number(toolsSeconds, 'f', 3) << " s\n"
        << "tool's acquisition: " << QString::number(oursSeconds, 'f', 3) << " s\n"
        << "ratio: " << QString::number(oursSeconds / toolsSeconds, 'f', 2) << "x\n"
        << "longest event-loop stall: " << longestStallMs << " ms (worst round)\n";
    return 0;
}
