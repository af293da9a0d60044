/*
 * Runs the servers that a folder-serving benchmark compares, and the plumbing around them.
 * startOurs drives OfflineAnalysisLocalServer's coroutine start to completion on a local event
 * loop. LoopbackHttpServer accepts one connection at a time on its own thread, drains the request
 * head and hands the socket to a callback built from writeHead, writeAll, sendBytes, sendBlob or
 * sendFile. ServerProcess runs the benchmark executable again, and that executable's main() must
 * call serveIfAsked first; the parent reads the port from the child's "ready <port>" line and ends
 * the child by closing its standard input. Nginx writes a one-worker configuration for a free port
 * and waits until that port accepts connections.
 */
#pragma once

// Helpers shared by the benchmarks that serve a folder from the loopback server and from
// nginx side by side.

#include "offline/OfflineAnalysisLocalServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

inline void writeFile(const QString &path, const QByteArray &content)
{
    // Creates any missing parent folders first, so callers can name files deep in a fresh tree;
    // failing to open the file, or to write every byte, aborts the benchmark.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Returns the server's URL, or nothing when start() throws; the error is printed rather than
// passed on.
inline std::optional<QUrl> startOurs(OfflineAnalysisLocalServer &server)
{
    std::optional<QUrl> url;
    QEventLoop loop;
    bool done = false;
    // The coroutine may finish before run() returns; done records that, so exec() is never entered
    // after quit() has already been called, which would leave the loop waiting for a quit that
    // never comes.
    auto run = [&]() -> QCoro::Task<> {
        try {
            url = co_await server.start();
        } catch (const std::exception &error) {
            QTextStream(stderr) << "server start failed: " << error.what() << "\n";
        }
        done = true;
        loop.quit();
    };
    // Held in a named variable for the rest of the function, so the task lives as long as the
    // event loop that resumes it.
    QCoro::Task<> running = run();
    if (!done)
        loop.exec();
    return url;
}

// Plain HTTP on 127.0.0.1, one connection at a time, on a thread of its own: reads each
// request's head, then `answer` writes the whole response to the socket, which is closed.
class LoopbackHttpServer final
{
public:
    explicit LoopbackHttpServer(std::function<void(int socket)> answer)
        : m_answer(std::move(answer))
    {
        // The address is value-initialised, so port 0 lets the kernel pick a free port, which
        // getsockname then reads back into m_port.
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
        // The thread starts last, after m_port is set, so serve() only ever sees a listening
        // socket.
        m_thread = std::thread([this] { serve(); });
    }
    // shutdown makes the accept() the thread is blocked in fail, which ends serve(), so join()
    // returns; a connection already being answered is finished first.
    ~LoopbackHttpServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    Q_DISABLE_COPY_MOVE(LoopbackHttpServer)

    quint16 port() const { return m_port; }

private:
    void serve()
    {
        // Reads until the blank line that ends the head, or until the peer stops sending; the
        // request is never parsed, so every request gets the same answer. A failed accept, as
        // after the destructor's shutdown, ends the loop.
        for (;;) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string request;
            char bytes[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = ::read(connection, bytes, sizeof bytes);
                if (count <= 0)
                    break;
                request.append(bytes, size_t(count));
            }
            // The callback writes the whole response; the socket is closed right after it, and
            // with Connection: close that marks the end of the response to the client.
            m_answer(connection);
            ::close(connection);
        }
    }

    std::function<void(int)> m_answer;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// Loops because write() may send fewer bytes than asked; it stops silently on an error or a closed
// peer, leaving the response short.
inline void writeAll(int connection, const char *data, size_t count)
{
    while (count > 0) {
        const ssize_t sent = ::write(connection, data, count);
        if (sent <= 0)
            return;
        data += sent;
        count -= size_t(sent);
    }
}

inline void writeHead(int connection, qint64 size, const char *contentType)
{
    // Every answer is a 200 with an exact Content-Length and Connection: close, so the client
    // reads exactly size bytes, one request per connection; size 5 gives "Content-Length: 5".
    const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + contentType +
                             "\r\nConnection: close\r\nContent-Length: " + std::to_string(size) +
                             "\r\n\r\n";
    writeAll(connection, head.data(), head.size());
}

// The answer to a GET: these bytes.
inline void sendBytes(int connection, const QByteArray &bytes, const char *contentType)
{
    writeHead(connection, bytes.size(), contentType);
    writeAll(connection, bytes.constData(), size_t(bytes.size()));
}

// The answer to a GET: `size` bytes of "x".
inline void sendBlob(int connection, qint64 size)
{
    writeHead(connection, size, "application/octet-stream");
    // One 1 MiB buffer of 'x' is reused for every write, so memory stays flat however large size
    // is; left drops by what write() actually sent, so partial writes are simply continued.
    std::vector<char> chunk(1 << 20, 'x');
    for (qint64 left = size; left > 0;) {
        const size_t count = size_t(std::min<qint64>(left, qint64(chunk.size())));
        const ssize_t sent = ::write(connection, chunk.data(), count);
        if (sent <= 0)
            return;
        left -= sent;
    }
}

// The answer to a GET: the file at `path`, sent by the kernel.
inline void sendFile(int connection, const QString &path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    struct stat status
    {
    };
    ::fstat(file, &status);
    // Content-Length comes from fstat, so it is the file's size at the moment of the request.
    writeHead(connection, status.st_size, "application/zip");
    off_t offset = 0;
    while (offset < status.st_size) {
        // sendfile advances offset by the bytes it copied, so the loop resumes where a partial
        // call stopped; an error or a zero count ends it.
        if (::sendfile(connection, file, &offset, size_t(status.st_size - offset)) <= 0)
            break;
    }
    ::close(file);
}

// A LoopbackHttpServer in a child process, so that serving costs the measured process
// nothing: the benchmark starts itself again with the arguments `--serve-file <path>` or
// `--serve-blob <bytes>`, which serveIfAsked() handles first thing in main(). The child
// lives until this object closes its standard input.
class ServerProcess final
{
public:
    explicit ServerProcess(const QStringList &arguments)
    {
        // The child's errors still reach this terminal, while its standard output stays readable
        // for the ready line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        // Waits up to 30 seconds for the child's first output. mid(6) skips "ready ", so "ready
        // 40123" gives port 40123, and any other line aborts.
        if (!m_process.waitForReadyRead(30000))
            qFatal("the server process did not start");
        const QByteArray ready = m_process.readLine().trimmed();
        m_port = quint16(ready.mid(6).toUInt());
        if (!ready.startsWith("ready ") || m_port == 0)
            qFatal("the server process did not start: %s", ready.constData());
    }
    ~ServerProcess()
    {
        // Closing the child's standard input makes its read() in serveIfAsked return 0, so it
        // exits; if it has not ended after 5 seconds it is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    Q_DISABLE_COPY_MOVE(ServerProcess)

    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// In the server's child process: serves until standard input ends and answers true.
inline bool serveIfAsked(int argc, char **argv)
{
    // Returns false for any other arguments, so main() goes on with the benchmark. For example,
    // "--serve-blob 1048576" answers every GET with 1 MiB of 'x'.
    if (argc < 3)
        return false;
    std::function<void(int)> answer;
    if (qstrcmp(argv[1], "--serve-file") == 0) {
        const QString path = QFile::decodeName(argv[2]);
        answer = [path](int connection) { sendFile(connection, path); };
    } else if (qstrcmp(argv[1], "--serve-blob") == 0) {
        const qint64 size = QByteArray(argv[2]).toLongLong();
        answer = [size](int connection) { sendBlob(connection, size); };
    } else {
        return false;
    }
    // The server lives in this frame, so it stops only after the loop below has ended.
    LoopbackHttpServer server(answer);
    const std::string ready = "ready " + std::to_string(server.port()) + "\n";
    // Written with write() straight to the descriptor, unbuffered, so the parent's readLine sees
    // the line at once.
    writeAll(STDOUT_FILENO, ready.data(), ready.size());
    char byte;
    // Blocks until the parent closes the pipe or the read fails; the bytes read are ignored.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return true;
}

inline quint16 freePort()
{
    // Listening on port 0 makes the kernel choose an unused port; the probe closes on return,
    // leaving the port for nginx to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool waitUntilListening(quint16 port)
{
    // Up to 100 attempts, each a 100 ms connect followed by a 50 ms pause, so it waits about 15
    // seconds at most before answering false.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

inline QString findNginx()
{
    // Searches PATH, then /usr/sbin/nginx; an empty result means neither was found.
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/sbin/nginx")))
        return QStringLiteral("/usr/sbin/nginx");
    return nginx;
}

// nginx with one worker serving `site` on 127.0.0.1:port(), its files under `prefix`.
class Nginx final
{
public:
    Nginx(const QString &nginx, const QString &site, const QString &prefix)
        : m_port(freePort())
    {
        // The temporary paths in the configuration are relative to the -p prefix, so prefix/tmp
        // must exist before nginx starts.
        QDir().mkpath(prefix + QStringLiteral("/tmp"));
        // The user directive is written only when running as root, the only case in which it has
        // an effect.
        const QByteArray user = ::geteuid() == 0 ? "user root;\n" : "";
        writeFile(prefix + QStringLiteral("/nginx.conf"),
                  user + "worker_processes 1;\ndaemon off;\npid " + QFile::encodeName(prefix) +
                      "/nginx.pid;\nerror_log " + QFile::encodeName(prefix) +
                      "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
                      "  include /etc/nginx/mime.types;\n"
                      "  access_log off;\n  sendfile on;\n  tcp_nodelay on;\n"
                      "  client_body_temp_path tmp;\n  proxy_temp_path tmp;\n"
                      "  fastcgi_temp_path tmp;\n  uwsgi_temp_path tmp;\n  scgi_temp_path tmp;\n"
                      "  server {\n    listen 127.0.0.1:" +
                      QByteArray::number(m_port) + ";\n    root " + QFile::encodeName(site) +
                      ";\n  }\n}\n");
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(nginx, {QStringLiteral("-p"), prefix + u'/', QStringLiteral("-e"),
                                prefix + QStringLiteral("/error.log"), QStringLiteral("-c"),
                                prefix + QStringLiteral("/nginx.conf")});
        // started() is true only when the process launched and the port accepted a connection
        // within waitUntilListening's limit.
        m_started = m_process.waitForStarted() && waitUntilListening(m_port);
    }
    ~Nginx()
    {
        // Sends SIGTERM and waits up to 5 seconds for the process to end.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    Q_DISABLE_COPY_MOVE(Nginx)

    bool started() const { return m_started; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }

private:
    // Declared first, so freePort() in the initializer has run before the constructor body writes
    // the port into the configuration.
    quint16 m_port;
    QProcess m_process;
    bool m_started = false;
};

} // namespace bench
