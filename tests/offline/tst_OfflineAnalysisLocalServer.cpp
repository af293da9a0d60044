/*
 * Tests OfflineAnalysisLocalServer, a loopback HTTP server that serves one folder and a single-use
 * session endpoint that returns the launch data. initTestCase builds a site with ordinary files, a
 * FIFO, links that point inside and outside the site, a seeded 3 MiB random file and two sparse
 * files. Each test starts its own server through startServer, which awaits start and splits the
 * returned URL into its port and fragment token. Requests are written as templates, and filled
 * substitutes the host, origin, token variants and padding; answers are compared byte for byte
 * against expectedHead plus the body. Other tests use raw POSIX sockets, the Flood thread, signal
 * dispositions and descriptor limits to check start and stop, limits, time-outs, the release of
 * resources, and behaviour under many connections.
 */
#include "AwaitTask.h"
#include "LoopbackExchange.h"
#include "LoopbackPorts.h"
#include "TestHome.h"

#include "core/AuthToolError.h"
#include "offline/LoopbackConnection.h"
#include "offline/LoopbackServerCore.h"
#include "offline/OfflineAnalysisLocalServer.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected body of the session answer is these exact bytes, built from launchData.
const QByteArray indexHtml = "<!doctype html><h1>index</h1>\n";
const QByteArray appJs = "console.log('app');\n";
const QByteArray launchJson = "{\"expiresAt\":42,\"user\":\"张三\"}";

QJsonObject launchData()
{
    return QJsonObject{{QStringLiteral("user"), QStringLiteral("张三")},
                       {QStringLiteral("expiresAt"), 42}};
}

// A failed QVERIFY or QCOMPARE here only returns from this helper, although the failure is still
// recorded.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// The complete head the server must send, written out here independently of its code.
QByteArray expectedHead(const QByteArray &statusLine, const QByteArray &contentType,
                        qint64 contentLength)
{
    // The header order is fixed, and Content-Length is passed separately, so a HEAD answer can
    // state the file's length while carrying no body.
    return "HTTP/1.1 " + statusLine + "\r\n" +
           "Content-Length: " + QByteArray::number(contentLength) + "\r\n" +
           "Content-Type: " + contentType + "\r\n" +
           "Cache-Control: no-store, max-age=0\r\n"
           "Pragma: no-cache\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Cross-Origin-Opener-Policy: same-origin\r\n"
           "Cross-Origin-Resource-Policy: same-origin\r\n"
           "Permissions-Policy: camera=(), microphone=(), geolocation=()\r\n"
           "Content-Security-Policy: default-src 'self'; script-src 'self' 'unsafe-inline'; "
           "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' "
           "data:; connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
           "form-action 'none'\r\n"
           "Connection: close\r\n"
           "\r\n";
}

#ifdef MSG_NOSIGNAL
// With MSG_NOSIGNAL, a send to a closed peer fails with EPIPE instead of raising SIGPIPE.
constexpr int noSignal = MSG_NOSIGNAL;
#else
constexpr int noSignal = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

// A plain blocking socket connected to the server, for peers that must not read on their own.
int rawConnection(quint16 port)
{
    // Returns -1 if either socket or connect fails, so callers check for a non-negative
    // descriptor; close-on-exec keeps the socket out of child processes such as the browser.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    // Returns true only when a single send takes the whole buffer; a partial send counts as
    // failure.
    return ::send(fd, bytes.constData(), size_t(bytes.size()), noSignal) == bytes.size();
}

// Everything received until the server closes, over a plain socket: a Qt socket's first write
// would set SIGPIPE ignored for the whole process.
QByteArray rawExchange(quint16 port, const QByteArray &request)
{
    // Error markers are returned as text instead of failing, so the later comparison prints the
    // reason.
    const int fd = rawConnection(port);
    if (fd < 0)
        return "(no connection)";
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // The 10-second receive time-out stops the loop if the server never closes; the result is then
    // simply shorter than expected.
    const timeval receiveTimeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    if (!sendAll(fd, request))
        return "(not sent)";
    QByteArray received;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
        received.append(chunk, got);
    return received;
}

qsizetype entriesIn(const char *folder)
{
    // System entries are counted too, so that /proc/self/fd and /proc/self/task give the number of
    // open descriptors and of threads.
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

struct RunningServer
{
    std::unique_ptr<OfflineAnalysisLocalServer> server;
    // token is the URL's fragment, which the session endpoint expects in the x-halvra-launch-token
    // header.
    QUrl url;
    quint16 port = 0;
    QString token;
};

RunningServer startServer(const QString &root)
{
    RunningServer running;
    running.server = std::make_unique<OfflineAnalysisLocalServer>(root, launchData());
    const auto outcome = awaitTask(running.server->start());
    // A failed start aborts the whole run, because the code below would otherwise read an empty
    // value.
    if (!outcome.succeeded())
        qFatal("start failed: %s", qPrintable(outcome.errorText()));
    running.url = *outcome.value;
    running.port = quint16(running.url.port());
    running.token = running.url.fragment();
    return running;
}

QString startError(OfflineAnalysisLocalServer &server)
{
    const auto outcome = awaitTask(server.start());
    // Returns the error text of a failed start, or "(started)" if the start succeeded.
    return outcome.error ? outcome.errorText() : QStringLiteral("(started)");
}

QByteArray get(const QByteArray &target)
{
    // {host} is filled in per server by filled().
    return "GET " + target + " HTTP/1.1\r\nHost: {host}\r\n\r\n";
}

QByteArray session(const QByteArray &headers)
{
    // Builds a POST to the session path with the given header lines and an empty body.
    return "POST /__halvra/session HTTP/1.1\r\nHost: {host}\r\n" + headers +
           "Content-Length: 0\r\n\r\n";
}

QByteArray withHeaderOfSize(qsizetype total)
{
    // The {fill:N} placeholder makes the complete request exactly N bytes long; see filled.
    return "GET /index.html HTTP/1.1\r\nHost: {host}\r\nX-Pad: {fill:" + QByteArray::number(total) +
           "}\r\n\r\n";
}


// A hostile local process: `holders` connections to the server, each in one state, each
// replaced by a new one as soon as it ends. Runs on a thread of its own until stop().
class Flood
{
public:
    enum Load {
        idle,        // sends nothing
        slowReaders, // asks for a large file and reads 4 KiB four times a second
        lingering,   // reads its answer and does not close (half of them announce a body)
        requests,    // asks for a small file, reads the answer, closes
    };

    // Builds the three requests once through fill, then starts the thread in the constructor body,
    // after every member has been initialised.
    Flood(Load load, quint16 port, int holders,
          const std::function<QByteArray(const QByteArray &)> &fill)
        : m_load(load)
        , m_port(port)
        , m_slots(size_t(holders))
        , m_plain(fill("GET /app.js HTTP/1.1\r\nHost: {host}\r\n\r\n"))
        , m_withBody(fill("GET /app.js HTTP/1.1\r\nHost: {host}\r\nContent-Length: 100\r\n\r\n"
                          "body"))
        , m_large(fill("GET /large.bin HTTP/1.1\r\nHost: {host}\r\n\r\n"))
    {
        m_thread = std::thread([this] { run(); });
    }
    // Stopping in the destructor keeps the thread from outliving the object.
    ~Flood() { stop(); }
    Q_DISABLE_COPY_MOVE(Flood)

    // Ends the flood; the number of connections it opened.
    int stop()
    {
        // run checks m_stop after each poll round, which lasts at most 50 ms, so join returns soon
        // after this point.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // Includes the first socket in every slot and every replacement, so a value above holders
        // shows that connections ended and were reopened.
        return m_opened;
    }

private:
    // Each slot holds one live socket and, in lingering mode, one earlier socket that was answered
    // and kept open.
    struct Slot
    {
        int fd = -1;
        int held = -1;       // answered, kept open
        bool connected = false;
        qint64 nextRead = 0; // slow readers: not before this time (ms)
    };

    void open(Slot &slot)
    {
        // The socket is non-blocking, so connect returns at once; run then waits for POLLOUT to
        // learn that the connection is ready. m_opened counts the attempt even if socket() failed.
        slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        slot.connected = false;
        slot.nextRead = 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(slot.fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ++m_opened;
    }

    void reopen(Slot &slot, bool keep)
    {
        // Keeping moves the current socket to held and closes any earlier held one, so a slot has
        // at most two open descriptors.
        if (keep) {
            if (slot.held >= 0)
                ::close(slot.held);
            slot.held = slot.fd;
        } else {
            ::close(slot.fd);
        }
        open(slot);
    }

    const QByteArray &request(size_t index) const
    {
        switch (m_load) {
        case slowReaders:
            return m_large;
        case lingering:
            // Odd slots announce a 100-byte body but send only four bytes of it.
            return index % 2 == 1 ? m_withBody : m_plain;
        default:
            return m_plain;
        }
    }

    void run()
    {
        for (size_t i = 0; i < m_slots.size(); ++i)
            open(m_slots[i]);
        std::vector<pollfd> polled(m_slots.size());
        QElapsedTimer clock;
        clock.start();
        while (!m_stop) {
            const qint64 now = clock.elapsed();
            for (size_t i = 0; i < m_slots.size(); ++i) {
                const Slot &slot = m_slots[i];
                // Idle sockets wait only for input, which means the server has closed them;
                // sockets that are not yet connected wait for POLLOUT; slow readers ask for no
                // events until nextRead, although poll still reports errors and hang-ups.
                short events = POLLIN;
                if (m_load != idle && !slot.connected)
                    events = POLLOUT;
                else if (m_load == slowReaders && now < slot.nextRead)
                    events = 0;
                polled[i] = pollfd{slot.fd, events, 0};
            }
            // The 50 ms time-out lets the loop see m_stop; a round with no events or an error
            // simply polls again.
            if (::poll(polled.data(), polled.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < m_slots.size(); ++i) {
                if (polled[i].revents != 0)
                    step(m_slots[i], i, polled[i].revents, clock.elapsed());
            }
        }
        for (const Slot &slot : m_slots) {
            ::close(slot.fd);
            if (slot.held >= 0)
                ::close(slot.held);
        }
    }

    void step(Slot &slot, size_t index, short revents, qint64 now)
    {
        if (m_load == idle) {
            // In idle mode any event means the server has ended the connection, so it is replaced
            // at once.
            reopen(slot, false);
            return;
        }
        if (!slot.connected) {
            // The first event decides whether the connection succeeded: SO_ERROR, an error or
            // hang-up flag, or a request that does not go out in one send all mean the slot is
            // replaced.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(slot.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            const QByteArray &bytes = request(index);
            if (error != 0 || (revents & (POLLERR | POLLHUP)) ||
                ::send(slot.fd, bytes.constData(), size_t(bytes.size()), noSignal) !=
                    bytes.size()) {
                reopen(slot, false);
                return;
            }
            slot.connected = true;
            return;
        }
        char chunk[65536];
        // Slow readers take 4096 bytes and then pause for 250 ms, which is 16 KiB a second; the
        // other modes read up to 64 KiB at a time.
        const size_t want = m_load == slowReaders ? 4096 : sizeof chunk;
        const ssize_t got = ::recv(slot.fd, chunk, want, 0);
        if (got > 0) {
            slot.nextRead = now + 250;
            return;
        }
        // EAGAIN and EINTR are not the end of the stream; the read is retried in the next round.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // End of stream or a hard error: lingering slots keep the socket open as held, and the
        // other modes close it.
        reopen(slot, m_load == lingering);
    }

    const Load m_load;
    const quint16 m_port;
    std::vector<Slot> m_slots;
    const QByteArray m_plain;
    const QByteArray m_withBody;
    const QByteArray m_large;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_opened = 0;
    std::thread m_thread;
};
} // namespace

class TestOfflineAnalysisLocalServer : public QObject
{
    Q_OBJECT

private:
    QByteArray filled(QByteArray request, const RunningServer &running) const
    {
        // {port} is not handled here; rawRequests replaces it separately.
        request.replace("{host}", "127.0.0.1:" + QByteArray::number(running.port));
        request.replace("{origin}", "http://127.0.0.1:" + QByteArray::number(running.port));
        request.replace("{token}", running.token.toUtf8());
        // {token-1} drops the token's last character, and {wrong-token} swaps the character at
        // index 10 between A and B, so the result has the same length but is wrong.
        request.replace("{token-1}", running.token.chopped(1).toUtf8());
        QByteArray wrong = running.token.toUtf8();
        wrong[10] = wrong[10] == 'A' ? 'B' : 'A';
        request.replace("{wrong-token}", wrong);
        // The padding is the target size minus the request without its placeholder. For example,
        // {fill:32768} is 12 characters long; in a 100-byte request it becomes 32680 a's, which
        // makes the request exactly 32768 bytes. Only the first placeholder is filled.
        static const QRegularExpression fill(QStringLiteral("\\{fill:(\\d+)\\}"));
        const auto match = fill.match(QString::fromLatin1(request));
        if (match.hasMatch()) {
            const qsizetype total = match.captured(1).toLongLong();
            const qsizetype padding = total - (request.size() - match.capturedLength());
            request.replace(match.captured().toLatin1(), QByteArray(padding, 'a'));
        }
        return request;
    }

    // Holds the site folder plus secret.txt beside it, which the links try to reach.
    QTemporaryDir m_dir;
    QString m_root;
    // Keeps the bytes written to big.bin, so streamed answers can be compared with them.
    QByteArray m_bigFile;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/sub")));
        writeFile(m_root + QStringLiteral("/index.html"), indexHtml);
        writeFile(m_root + QStringLiteral("/app.js"), appJs);
        writeFile(m_root + QStringLiteral("/IMAGE.PNG"), "png");
        writeFile(m_root + QStringLiteral("/noext"), "plain");
        writeFile(m_root + QStringLiteral("/sub/inner.txt"), "inner");
        writeFile(m_dir.filePath(QStringLiteral("secret.txt")), "secret");
        // A FIFO is not a regular file, and the FIFO row expects it to be refused with 404.
        QCOMPARE(::mkfifo(QFile::encodeName(m_root + QStringLiteral("/pipe")).constData(), 0600),
                 0);
        // Links that lead out of the served folder, and one that stays inside it.
        QVERIFY(QFile::link(QStringLiteral("../secret.txt"), m_root + QStringLiteral("/out.txt")));
        QVERIFY(QFile::link(QStringLiteral(".."), m_root + QStringLiteral("/up")));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("secret.txt")),
                            m_root + QStringLiteral("/sub/absolute.txt")));
        QVERIFY(QFile::link(QStringLiteral("inner.txt"), m_root + QStringLiteral("/sub/same.txt")));
        // Larger than one chunk, odd-sized, so the streamed tail is checked byte for byte.
        m_bigFile.resize(3 * 1024 * 1024 + 5);
        // A fixed seed makes the content the same on every run; the generator fills size/4 =
        // 786433 words, which is 3145732 of the 3145733 bytes.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(m_bigFile.data()),
                                      m_bigFile.size() / 4);
        writeFile(m_root + QStringLiteral("/big.bin"), m_bigFile);
        // Files without blocks on disk, more than the system buffers for a peer that does
        // not read: 1 GiB for peers that read slowly, 64 MiB for peers that stop.
        for (const auto &[name, size] : {std::pair{"/large.bin", qint64(1) << 30},
                                         std::pair{"/medium.bin", qint64(64) << 20}}) {
            // Resizing an empty file extends it without writing any data.
            QFile sparse(m_root + QLatin1StringView(name));
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
        }
    }

    void rawRequests_data()
    {
        // before lists requests sent first, each on its own connection; contentLength falls back
        // to the body's size, and HEAD rows pass the file's length with an empty body.
        QTest::addColumn<QByteArrayList>("before");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("contentLength");

        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray js = "text/javascript; charset=utf-8";
        const QByteArray octets = "application/octet-stream";
        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray plain = "text/plain";
        const QByteArrayList none;
        auto row = [&](const char *name, const QByteArrayList &before, const QByteArray &request,
                       const QByteArray &status, const QByteArray &type, const QByteArray &body,
                       qint64 length = -1) {
            QTest::newRow(name) << before << request << status << type << body
                                << (length < 0 ? qint64(body.size()) : length);
        };
        const QByteArray ok = "200 OK";
        const QByteArray notFound = "404 Not Found";
        const QByteArray bad = "400 Bad Request";
        const QByteArray forbidden = "403 Forbidden";
        const QByteArray notAllowed = "405 Method Not Allowed";

        row("GET a file", none, get("/index.html"), ok, html, indexHtml);
        row("HEAD a file", none, "HEAD /index.html HTTP/1.1\r\nHost: {host}\r\n\r\n", ok, html, {},
            indexHtml.size());
        row("/ is index.html", none, get("/"), ok, html, indexHtml);
        row("only slashes are index.html", none, get("///"), ok, html, indexHtml);
        row("lower-case method, two spaces", none, "get /app.js  HTTP/1.1\r\nHost: {host}\r\n\r\n",
            ok, js, appJs);
        row("query is not part of the path", none, get("/app.js?v=2"), ok, js, appJs);
        row("head split from a short body", none,
            "GET /app.js HTTP/1.1\r\nHost: {host}\r\nContent-Length: 4\r\n\r\nbody", ok, js, appJs);
        row("extension in capitals", none, get("/IMAGE.PNG"), ok, "image/png", "png");
        row("no extension", none, get("/noext"), ok, octets, "plain");
        row("file in a sub-folder", none, get("/sub/inner.txt"), ok, octets, "inner");
        row("escaped slash splits the path", none, get("/sub%2Finner.txt"), ok, octets, "inner");
        row("escaped dot-dot", none, get("/%2e%2e/secret.txt"), notFound, plain, {});
        row("dot-dot", none, get("/../secret.txt"), notFound, plain, {});
        row("dot-dot behind an escaped slash", none, get("/sub%2F..%2F..%2Fsecret.txt"), notFound,
            plain, {});
        row("dot segment", none, get("/./index.html"), notFound, plain, {});
        row("doubled slash inside", none, get("/sub//inner.txt"), notFound, plain, {});
        row("escaped NUL", none, get("/index.html%00"), notFound, plain, {});
        row("escaped backslash", none, get("/sub%5Cinner.txt"), notFound, plain, {});
        row("backslash", none, get("/sub\\inner.txt"), notFound, plain, {});
        row("invalid escape", none, get("/index%zz.html"), notFound, plain, {});
        row("escape that is not UTF-8", none, get("/%ff.html"), notFound, plain, {});
        row("folder", none, get("/sub"), notFound, plain, {});
        row("folder with slash", none, get("/sub/"), notFound, plain, {});
        row("FIFO", none, get("/pipe"), notFound, plain, {});
        row("link to a file outside", none, get("/out.txt"), notFound, plain, {});
        row("link to a folder outside", none, get("/up/secret.txt"), notFound, plain, {});
        row("absolute link outside", none, get("/sub/absolute.txt"), notFound, plain, {});
        row("HEAD on a link outside", none, "HEAD /out.txt HTTP/1.1\r\nHost: {host}\r\n\r\n",
            notFound, plain, {});
        row("link that stays inside", none, get("/sub/same.txt"), ok, octets, "inner");
        row("missing file", none, get("/missing.html"), notFound, plain, {});
        row("head not UTF-8", none, "GET / HTTP/1.1\r\nHost: {host}\r\nX-A: \xff\xfe\r\n\r\n", bad,
            plain, {});
        row("bytes after the head not UTF-8", none, get("/") + "\xff", bad, plain, {});
        row("HTTP/2 request line", none, "GET / HTTP/2\r\nHost: {host}\r\n\r\n", bad, plain, {});
        row("absolute-URL target", none,
            "GET http://{host}/index.html HTTP/1.1\r\nHost: {host}\r\n\r\n", bad, plain, {});
        row("request line of two pieces", none, "GET /\r\nHost: {host}\r\n\r\n", bad, plain, {});
        row("OPTIONS", none, "OPTIONS / HTTP/1.1\r\nHost: {host}\r\n\r\n", notAllowed, plain, {});
        row("PUT", none, "PUT /index.html HTTP/1.1\r\nHost: {host}\r\n\r\n", notAllowed, plain, {});
        row("DELETE", none, "DELETE /index.html HTTP/1.1\r\nHost: {host}\r\n\r\n", notAllowed,
            plain, {});
        row("POST on a file", none, "POST /index.html HTTP/1.1\r\nHost: {host}\r\n\r\n", notAllowed,
            plain, {});
        // A request of exactly 32768 bytes is served, while one byte more is answered with 431.
        row("buffer of exactly 32768 bytes", none, withHeaderOfSize(32768), ok, html, indexHtml);
        row("buffer of 32769 bytes", none, withHeaderOfSize(32769),
            "431 Request Header Fields Too Large", plain, {});
        row("40 KiB head", none, withHeaderOfSize(40 * 1024), "431 Request Header Fields Too Large",
            plain, {});
        // Only the numeric address with the right port is accepted as Host; a host name, a foreign
        // host or a missing Host header gets 403.
        row("host name instead of the address", none,
            "GET / HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n", forbidden, plain, {});
        row("foreign host (rebinding)", none, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n",
            forbidden, plain, {});
        row("no host", none, "GET / HTTP/1.1\r\n\r\n", forbidden, plain, {});

        const QByteArray right = session("x-halvra-launch-token: {token}\r\n");
        row("session: right token", none, right, ok, json, launchJson);
        row("session: header name in capitals", none,
            session("X-Halvra-Launch-Token:   {token}  \r\n"), ok, json, launchJson);
        row("session: query", none,
            "POST /__halvra/session?from=page HTTP/1.1\r\nHost: {host}\r\n"
            "x-halvra-launch-token: {token}\r\n\r\n",
            ok, json, launchJson);
        row("session: own origin", none,
            session("Origin: {origin}\r\nx-halvra-launch-token: {token}\r\n"), ok, json,
            launchJson);
        // The launch data can be taken only once; a second correct request gets 410.
        row("session: second time", {right}, right, "410 Gone", plain, {});
        row("session: no token", none, session({}), forbidden, plain, {});
        row("session: one character wrong", none,
            session("x-halvra-launch-token: {wrong-token}\r\n"), forbidden, plain, {});
        row("session: one character short", none, session("x-halvra-launch-token: {token-1}\r\n"),
            forbidden, plain, {});
        // Refused attempts, whether from a wrong token or a foreign origin, do not use up the
        // launch data.
        row("session: wrong tokens do not use it up",
            {session("x-halvra-launch-token: {wrong-token}\r\n"), session({})}, right, ok, json,
            launchJson);
        row("session: foreign origin", none,
            session("Origin: http://evil.example\r\nx-halvra-launch-token: {token}\r\n"), forbidden,
            plain, {});
        row("session: foreign origin does not use it up",
            {session("Origin: http://evil.example\r\nx-halvra-launch-token: {token}\r\n")}, right,
            ok, json, launchJson);
        row("session: GET", none, get("/__halvra/session"), notAllowed, plain, {});
        row("session: trailing slash is not it", none,
            "POST /__halvra/session/ HTTP/1.1\r\nHost: {host}\r\nx-halvra-launch-token: "
            "{token}\r\n\r\n",
            notAllowed, plain, {});
        // The session path matches case-sensitively, so this request is treated as a file lookup
        // and gets 404.
        row("session: other letter case is not it", none, get("/__HALVRA/session"), notFound, plain,
            {});
        row("files after the session was served", {right}, get("/app.js"), ok, js, appJs);
    }

    void rawRequests()
    {
        QFETCH(QByteArrayList, before);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(qint64, contentLength);

        RunningServer running = startServer(m_root);
        // Earlier requests are only required to get some HTTP answer.
        for (const QByteArray &earlier : before)
            QVERIFY(
                loopbackExchange(running.port, filled(earlier, running)).startsWith("HTTP/1.1 "));
        request.replace("{port}", QByteArray::number(running.port));
        const QByteArray response = loopbackExchange(running.port, filled(request, running));
        // The full response must equal one head plus the body, which also shows the server closes
        // after a single answer.
        QCOMPARE(response, expectedHead(statusLine, contentType, contentLength) + body);
    }

    void headInSmallChunksAndPipelinedRequest()
    {
        RunningServer running = startServer(m_root);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, running.port);
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray request = filled(get("/app.js"), running);
        // Sending one byte per write, with 1 ms pauses, makes the head arrive in many small
        // pieces.
        for (char byte : request) {
            socket.write(&byte, 1);
            QVERIFY(socket.waitForBytesWritten(5000));
            QTest::qSleep(1);
        }
        // A second request on the same connection is never answered.
        socket.write(filled(get("/index.html"), running));
        QByteArray received;
        // Reads until five seconds pass without data or the connection closes; exactly one answer
        // must have arrived.
        while (socket.waitForReadyRead(5000))
            received += socket.readAll();
        received += socket.readAll();
        QCOMPARE(received,
                 expectedHead("200 OK", "text/javascript; charset=utf-8", appJs.size()) + appJs);
    }

    void incompleteHeadGetsNoAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        // A head ended with bare line feeds, or without its blank line, is never complete, so it
        // gets no answer.
        QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: x\n\n");
        QTest::newRow("cut short") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n");
    }

    void incompleteHeadGetsNoAnswer()
    {
        QFETCH(QByteArray, request);
        RunningServer running = startServer(m_root);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, running.port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        // The write shutdown below sends end-of-stream while the head is still incomplete.
        QVERIFY(socket.waitForBytesWritten(5000));
        // Finishing our side makes the server give up on the head and close.
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
        QVERIFY(socket.state() == QAbstractSocket::UnconnectedState ||
                socket.waitForDisconnected(5000));
        // The connection ends without a single byte sent back.
        QCOMPARE(socket.readAll(), QByteArray());
    }

    void largeFileIsStreamedWhole_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::newRow("head only") << QByteArray();
        // More than the head: the answer must still arrive whole, not cut by a reset.
        QTest::newRow("head and a body") << QByteArray(256 * 1024, 'b');
    }

    void largeFileIsStreamedWhole()
    {
        QFETCH(QByteArray, extra);
        RunningServer running = startServer(m_root);
        // big.bin is larger than 3 MiB, so it has to be sent in many pieces.
        const QByteArray head =
            expectedHead("200 OK", "application/octet-stream", m_bigFile.size());
        const QByteArray response =
            loopbackExchange(running.port, filled(get("/big.bin"), running) + extra);
        QCOMPARE(response.size(), head.size() + m_bigFile.size());
        QCOMPARE(response.left(head.size()), head);
        QVERIFY(response.mid(head.size()) == m_bigFile);
        // A HEAD request for the same file returns the same head and no body.
        QCOMPARE(
            loopbackExchange(running.port,
                             filled("HEAD /big.bin HTTP/1.1\r\nHost: {host}\r\n\r\n", running)),
            head);
    }

    // A peer that goes away while a file larger than the socket buffers is being sent must
    // not end the process with SIGPIPE, even where the signal still has its default action
    // (a tool that is offline has never written to a Qt socket, which would ignore it).
    void peerGoneDuringFileRaisesNoSignal_data()
    {
        QTest::addColumn<bool>("halfClose");
        QTest::addColumn<int>("readBeforeClose"); // bytes; -1: whatever has arrived

        // Covers half-closing before reading, reading a fixed amount, reading nothing, and
        // draining only what has already arrived.
        QTest::newRow("half-closed, reads 256 KiB") << true << 256 * 1024;
        QTest::newRow("half-closed, leaves bytes unread") << true << 0;
        QTest::newRow("leaves bytes unread") << false << 0;
        QTest::newRow("half-closed, reads what has arrived") << true << -1;
        QTest::newRow("reads what has arrived") << false << -1;
    }

    void peerGoneDuringFileRaisesNoSignal()
    {
        QFETCH(bool, halfClose);
        QFETCH(int, readBeforeClose);
        // SIGPIPE is reset to its default action and the old disposition is saved; the guard
        // restores it on every exit, so a SIGPIPE raised by the server's writes would end the
        // process here.
        struct sigaction found {};
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        QCOMPARE(::sigaction(SIGPIPE, &byDefault, &found), 0);
        const auto restore = qScopeGuard([&found] { ::sigaction(SIGPIPE, &found, nullptr); });

        RunningServer running = startServer(m_root);
        int peer = rawConnection(running.port);
        QVERIFY(peer >= 0);
        const auto closePeer = qScopeGuard([&peer] {
            if (peer >= 0)
                ::close(peer);
        });
        // medium.bin is 64 MiB, far more than the socket buffers hold, so the server is still
        // writing when the peer closes.
        QVERIFY(sendAll(peer, filled(get("/medium.bin"), running)));
        if (halfClose)
            QCOMPARE(::shutdown(peer, SHUT_WR), 0);
        pollfd arrival{peer, POLLIN, 0};
        // Waits until the first bytes of the answer have arrived.
        QCOMPARE(::poll(&arrival, 1, 5000), 1);
        char chunk[65536];
        if (readBeforeClose > 0) {
            // Reads exactly readBeforeClose bytes, in pieces of at most 64 KiB.
            for (int received = 0; received < readBeforeClose;) {
                const ssize_t got = ::recv(peer, chunk,
                                           std::min<size_t>(sizeof chunk,
                                                            size_t(readBeforeClose - received)),
                                           0);
                QVERIFY(got > 0);
                received += int(got);
            }
        } else if (readBeforeClose < 0) {
            // Non-blocking reads drain only what is already buffered and stop with EAGAIN; the
            // connection is then closed with data still unread, and the descriptor is set to -1 so
            // the guard does not close it again.
            while (::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
            }
            QVERIFY(errno == EAGAIN || errno == EWOULDBLOCK);
        }
        ::close(std::exchange(peer, -1));

        // The server goes on: the next answer, sent the same way, arrives whole.
        const QByteArray head =
            expectedHead("200 OK", "application/octet-stream", m_bigFile.size());
        // A raw socket is used here, as for the peer, so the default SIGPIPE action stays in
        // force.
        const QByteArray response = rawExchange(running.port, filled(get("/big.bin"), running));
        QCOMPARE(response.size(), head.size() + m_bigFile.size());
        QVERIFY(response == head + m_bigFile);
    }

    void resolveStaticFile_data()
    {
        QTest::addColumn<QString>("requestPath");
        // The rows show that percent escapes are decoded exactly once, that + is kept as it is,
        // that a trailing slash is trimmed, and that dot segments or a truncated escape are
        // refused.
        QTest::addColumn<QString>("relative"); // empty: refused
        QTest::newRow("root") << "/"
                              << "index.html";
        QTest::newRow("nested") << "/a/b.js"
                                << "a/b.js";
        QTest::newRow("trailing slash trimmed") << "/sub/"
                                                << "sub";
        QTest::newRow("plus stays") << "/a+b.txt"
                                    << "a+b.txt";
        QTest::newRow("escaped space") << "/a%20b.txt"
                                       << "a b.txt";
        QTest::newRow("UTF-8 escape") << "/%E6%95%B0.html"
                                      << "数.html";
        QTest::newRow("escape decoded once") << "/%252e%252e"
                                             << "%2e%2e";
        QTest::newRow("dot-dot") << "/a/../b"
                                 << "";
        QTest::newRow("escaped dot") << "/%2E/b"
                                     << "";
        QTest::newRow("truncated escape") << "/a%2"
                                          << "";
    }

    void resolveStaticFile()
    {
        QFETCH(QString, requestPath);
        QFETCH(QString, relative);
        // The root is written with x/.. and a trailing slash, yet the result must start with the
        // plain m_root, so the root is normalised before the relative path is joined to it.
        const QString root = m_dir.filePath(QStringLiteral("x/../site/"));
        const std::optional<QString> resolved =
            OfflineAnalysisLocalServer::resolveStaticFile(root, requestPath);
        if (relative.isEmpty())
            QCOMPARE(resolved, std::nullopt);
        else
            QCOMPARE(resolved, m_root + u'/' + relative);
    }

    void creationNeedsAFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "nothing-here";
        QTest::newRow("regular file") << "secret.txt";
    }

    void creationNeedsAFolder()
    {
        QFETCH(QString, name);
        // The constructor throws AuthToolError when the root is missing or is not a folder; QFAIL
        // is reached only if nothing was thrown.
        try {
            OfflineAnalysisLocalServer server(m_dir.filePath(name), launchData());
            QFAIL("created");
        } catch (const AuthToolError &error) {
            QCOMPARE(error.text(), QStringLiteral("离线分析安装目录不存在，请先安装或修复。"));
        }
    }

    void tokenFormAndUniqueness()
    {
        // 43 characters of the base64url alphabet is the unpadded encoding of 32 bytes.
        static const QRegularExpression form(
            QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/#([A-Za-z0-9_-]{43})$"));
        // All eight run at once: the system may hand a freed port out again.
        std::vector<RunningServer> running;
        QSet<QString> tokens;
        QSet<int> ports;
        // Eight servers must yield eight distinct tokens and eight distinct ports, and each URL's
        // port must match the parsed port.
        for (int i = 0; i < 8; ++i) {
            running.push_back(startServer(m_root));
            const auto match = form.match(running.back().url.toString());
            QVERIFY2(match.hasMatch(), qPrintable(running.back().url.toString()));
            QCOMPARE(match.captured(1).toInt(), int(running.back().port));
            tokens.insert(match.captured(2));
            ports.insert(running.back().port);
        }
        QCOMPARE(tokens.size(), 8);
        QCOMPARE(ports.size(), 8);
    }

    void listensOnLoopbackOnly()
    {
        RunningServer running = startServer(m_root);
        int tried = 0;
        // Connecting through every non-loopback IPv4 address of the machine, and through IPv6
        // loopback, must fail, so the server is reachable only on 127.0.0.1.
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            ++tried;
            QTcpSocket socket;
            socket.connectToHost(address, running.port);
            QVERIFY2(!socket.waitForConnected(2000), qPrintable(address.toString()));
        }
        QTcpSocket ipv6;
        ipv6.connectToHost(QHostAddress::LocalHostIPv6, running.port);
        QVERIFY(!ipv6.waitForConnected(2000));
        if (tried == 0)
            qInfo("no address besides loopback to try");
    }

    void startTwice()
    {
        OfflineAnalysisLocalServer server(m_root, launchData());
        // A second start, made while the first is still pending, fails at once, and the first
        // start still succeeds and serves.
        QCoro::Task<QUrl> first = server.start();
        QCOMPARE(startError(server), QStringLiteral("离线分析本地服务已经启动。"));
        const auto outcome = awaitTask(std::move(first));
        QVERIFY(outcome.succeeded());
        const QUrl url = *outcome.value;
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(loopbackExchange(quint16(url.port()), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                          QByteArray::number(url.port()) +
                                                          "\r\n\r\n")
                    .startsWith("HTTP/1.1 200 OK\r\n"));
    }

    void stopWhileStarting()
    {
        OfflineAnalysisLocalServer server(m_root, launchData());
        // Hold the server's thread so that the start and the stop queue up behind each other
        // before the listener can report that it is ready.
        QSemaphore gate;
        // The queued call blocks the server's thread until the gate opens, so start and stop are
        // queued behind it; the other thread opens the gate after 200 ms.
        QMetaObject::invokeMethod(
            server.m_core, [&gate] { gate.acquire(); }, Qt::QueuedConnection);
        QCoro::Task<QUrl> starting = server.start();
        std::thread opener([&gate] {
            QThread::msleep(200);
            gate.release();
        });
        server.stop();
        opener.join();
        // The pending start fails with the stopped error, and any later start is refused, so a
        // server starts at most once.
        QCOMPARE(awaitTask(std::move(starting)).errorText(),
                 QStringLiteral("离线分析本地服务已停止。"));
        QCOMPARE(startError(server), QStringLiteral("离线分析本地服务已经启动。"));
    }

    void stopTwiceThenStart()
    {
        RunningServer running = startServer(m_root);
        // Calling stop a second time is harmless; the port stops listening, and a later start is
        // refused with the already-started error.
        running.server->stop();
        running.server->stop();
        QVERIFY(!listensOnPort(running.port));
        QCOMPARE(startError(*running.server), QStringLiteral("离线分析本地服务已经启动。"));
    }

    void startAfterStopWithoutStart()
    {
        OfflineAnalysisLocalServer server(m_root, launchData());
        // Stopping before any start makes a later start fail with the cancelled error.
        server.stop();
        QCOMPARE(startError(server), QStringLiteral("离线分析本地服务已取消。"));
    }

    void connectionOpenBeforeStopIsAnswered()
    {
        RunningServer running = startServer(m_root);
        QTcpSocket early;
        early.connectToHost(QHostAddress::LocalHost, running.port);
        QVERIFY(early.waitForConnected(5000));
        // Only the request line is sent before stop; the rest of the head, with a correct token,
        // follows after stop.
        early.write("POST /__halvra/session HTTP/1.1\r\n");
        QVERIFY(early.waitForBytesWritten(5000));
        // Connections are accepted in order: once a later one is answered, this one is open.
        QVERIFY(
            loopbackExchange(running.port, filled(get("/"), running)).startsWith("HTTP/1.1 200"));
        running.server->stop();
        early.write(filled("Host: {host}\r\nx-halvra-launch-token: {token}\r\n\r\n", running));
        QByteArray received;
        while (early.waitForReadyRead(5000))
            received += early.readAll();
        received += early.readAll();
        // The connection that was open before stop is still answered, but with 410 and an empty
        // body instead of the launch data.
        QCOMPARE(received, expectedHead("410 Gone", "text/plain", 0));
    }

    // A peer that streams a body without end after its head: the server answers, then
    // discards what still comes in while it closes. That must neither stall the other
    // connections nor the owner's stop().
    void endlessBodyDoesNotHoldTheServer()
    {
        RunningServer running = startServer(m_root);
        const int flooder = rawConnection(running.port);
        QVERIFY(flooder >= 0);
        // The one-second send time-out makes a blocked send return within a second, so each thread
        // checks its clock at least that often.
        const timeval sendTimeout{1, 0};
        ::setsockopt(flooder, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        // The head announces an enormous body; the three threads below keep sending 1 MiB blocks
        // into the same socket for up to 12 seconds.
        QVERIFY(sendAll(flooder, filled("POST /index.html HTTP/1.1\r\nHost: {host}\r\n"
                                        "Content-Length: 999999999999\r\n\r\n",
                                        running)));
        std::atomic<bool> dropped = false;
        auto floodBody = [flooder, &dropped] {
            const QByteArray block(1024 * 1024, 'x');
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 12000) {
                // A time-out or an interrupted send is not an error; any other error means the
                // server has dropped the connection.
                if (::send(flooder, block.constData(), size_t(block.size()), noSignal) < 0 &&
                    errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    dropped = true;
                    break;
                }
            }
        };
        std::vector<std::thread> floods;
        for (int i = 0; i < 3; ++i)
            floods.emplace_back(floodBody);
        // Gives the flood time to fill the buffers before the timed part starts.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        // Both the other request's answer and the return from stop are measured from the same
        // clock.
        const QByteArray other =
            loopbackExchange(running.port, filled(get("/app.js"), running), 5000);
        const qint64 answeredAfter = clock.elapsed();
        running.server->stop();
        const qint64 stoppedAfter = clock.elapsed();
        // The closing connection is dropped once it has waited long enough for its peer.
        QTRY_VERIFY_WITH_TIMEOUT(dropped, 10000);
        for (std::thread &flood : floods)
            flood.join();
        ::close(flooder);
        QVERIFY(other.startsWith("HTTP/1.1 200 OK\r\n"));
        // Well before the closing connection's 5 s of discarding end, even on a busy machine.
        QVERIFY2(answeredAfter < 2500, qPrintable(QString::number(answeredAfter)));
        QVERIFY2(stoppedAfter < 2500, qPrintable(QString::number(stoppedAfter)));
    }

    // Destroying the server with connections in every state closes them all and leaves no
    // descriptor and no thread behind.
    void destroyedWithConnectionsOpen()
    {
        // The counts are taken before the server exists, so whatever it opens must be gone after
        // it is destroyed.
        const qsizetype descriptorsBefore = entriesIn("/proc/self/fd");
        const qsizetype threadsBefore = entriesIn("/proc/self/task");
        RunningServer running = startServer(m_root);
        // The three connections are left in different states: a head still incomplete, a large
        // answer that is never read, and a small answer that is never closed.
        const int waitingForHead = rawConnection(running.port);
        const int notReading = rawConnection(running.port);
        const int lingering = rawConnection(running.port);
        QVERIFY(waitingForHead >= 0 && notReading >= 0 && lingering >= 0);
        QVERIFY(sendAll(waitingForHead, "GET / HTTP/1.1\r\n"));
        QVERIFY(sendAll(notReading, filled(get("/big.bin"), running)));
        QVERIFY(sendAll(lingering, filled(get("/app.js"), running)));
        // Connections are served in order: once a later one is answered, these are open.
        QVERIFY(loopbackExchange(running.port, filled(get("/"), running))
                    .startsWith("HTTP/1.1 200 OK"));
        // Destroying the server must close all three connections.
        running.server.reset();
        for (const int fd : {waitingForHead, notReading, lingering}) {
            // Each sees the end of the stream (after what was sent to it) or a reset.
            const timeval receiveTimeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
            char discard[65536];
            ssize_t got = 0;
            while ((got = ::recv(fd, discard, sizeof discard, 0)) > 0) {
            }
            // errno is consulted only when recv failed; a return of zero is a clean end of stream.
            QVERIFY2(got == 0 || errno == ECONNRESET, qPrintable(QString::number(errno)));
            ::close(fd);
        }
        QCOMPARE(entriesIn("/proc/self/fd"), descriptorsBefore);
        // At most as many: an idle pool thread of an earlier test may expire meanwhile.
        QTRY_VERIFY(entriesIn("/proc/self/task") <= threadsBefore);
    }

    // Slow: waits out the 15-second head time-out.
    void connectionLimitAndHeadTimeout()
    {
        // The clock starts before the first connection, so the later check of at least 14 seconds
        // is measured against the 15-second time-out.
        RunningServer running = startServer(m_root);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Fills every connection place with sockets that never send anything.
        for (qsizetype i = 0; i < LoopbackServerCore::maxConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, running.port);
            QVERIFY(idle.back()->waitForConnected(5000));
        }
        // One more is answered: it takes the place of the oldest idle one, which is closed
        // without an answer.
        QVERIFY(loopbackExchange(running.port, filled(get("/"), running), 5000)
                    .startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(idle.front()->waitForDisconnected(5000));
        QCOMPARE(idle.front()->readAll(), QByteArray());
        // Making room for the new connection happened well before any time-out.
        QVERIFY(clock.elapsed() < 10000);
        // Only the oldest connection was closed; the second one is still connected.
        QCOMPARE(idle[1]->state(), QAbstractSocket::ConnectedState);

        // The others meet the head time-out.
        QVERIFY(idle[1]->waitForDisconnected(60000));
        QVERIFY2(clock.elapsed() >= 14000, qPrintable(QString::number(clock.elapsed())));
        // A connection closed by the head time-out also receives no bytes.
        QCOMPARE(idle[1]->readAll(), QByteArray());
    }

    // Answers that their peers do not read hold at most the places for answers: a page
    // request is still answered at once, and once they have stalled for a while, an answer
    // that cannot go out at once takes the place of the oldest of them. Those that keep
    // their place still get the whole file.
    void stalledAnswersYieldTheirPlaces()
    {
        RunningServer running = startServer(m_root);
        std::vector<int> stalled;
        const auto closeAll = qScopeGuard([&stalled] {
            for (const int fd : stalled)
                ::close(fd);
        });
        // Every place is taken by a connection that asked for 64 MiB and never reads; the 300 ms
        // wait lets the server fill their buffers.
        for (qsizetype i = 0; i < LoopbackServerCore::maxConnections; ++i) {
            const int fd = rawConnection(running.port);
            QVERIFY(fd >= 0);
            QVERIFY(sendAll(fd, filled(get("/medium.bin"), running)));
            stalled.push_back(fd);
        }
        QTest::qWait(300);
        QVERIFY(loopbackExchange(running.port, filled(get("/"), running), 5000)
                    .startsWith("HTTP/1.1 200 OK\r\n"));

        // Waits past the slow-writer grace period, so the stalled answers are old enough to give
        // up their places.
        QTest::qWait(int(LoopbackConnection::slowWriterGraceMs) + 300);
        const qint64 size = qint64(64) << 20;
        const qsizetype whole =
            expectedHead("200 OK", "application/octet-stream", size).size() + size;
        // A new request for the same large file must arrive whole within ten seconds.
        QCOMPARE(loopbackExchange(running.port, filled(get("/medium.bin"), running), 10000).size(),
                 whole);
        // Reads until end of stream or the five-second time-out, and returns the number of bytes
        // received.
        const auto receiveAll = [](int fd) {
            const timeval receiveTimeout{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
            qsizetype received = 0;
            char chunk[65536];
            ssize_t got = 0;
            while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
                received += got;
            return received;
        };
        // The oldest stalled connection was closed with its file unfinished, while the next one
        // still receives the whole file.
        QVERIFY(receiveAll(stalled[0]) < whole);
        QCOMPARE(receiveAll(stalled[1]), whole);
    }

    // A flood that uses up the process's descriptors only delays accepting: once there are
    // descriptors again, the waiting connection is accepted and answered.
    void acceptingResumesAfterDescriptorsRanOut()
    {
        RunningServer running = startServer(m_root);
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        std::vector<int> fillers;
        int client = -1;
        {
            const auto restore = qScopeGuard([&] {
                for (const int fd : fillers)
                    ::close(fd);
                ::setrlimit(RLIMIT_NOFILE, &saved);
            });
            rlimit lowered = saved;
            // The soft limit is lowered to 64 above the current descriptor count, and never
            // raised; the dup loop then takes every free descriptor.
            lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, entriesIn("/proc/self/fd") + 64);
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
            // Duplicating descriptor 0 stops at the first failure, once the limit has been
            // reached.
            for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
                fillers.push_back(fd);
            QVERIFY(!fillers.empty());
            // One place left: the client's socket; the server finds none for its end.
            ::close(fillers.back());
            // Frees one descriptor so the client's socket fits; the server then has none left to
            // accept the connection.
            fillers.pop_back();
            client = rawConnection(running.port);
            QVERIFY(client >= 0);
            // Gives the server time to fail at accepting while no descriptor is free; the end of
            // the block closes the fillers and restores the limit.
            QTest::qWait(300);
        }
        // The client outlives the block, so it is closed by its own guard.
        const auto closeClient = qScopeGuard([client] { ::close(client); });
        // Once descriptors are free again, the waiting connection must be accepted and fully
        // answered within the five-second receive time-out.
        QVERIFY(sendAll(client, filled(get("/"), running)));
        const timeval receiveTimeout{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
        QByteArray received;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::recv(client, chunk, sizeof chunk, 0)) > 0)
            received.append(chunk, got);
        QCOMPARE(received, expectedHead("200 OK", "text/html; charset=utf-8", indexHtml.size()) +
                               indexHtml);
    }

    // A hostile local process holds 1,000 connections in one state and opens a new one as
    // soon as one of them ends; a page (its document and its script) loaded twice a second
    // still succeeds at least 95 % of the time.
    void floodDoesNotLockThePageOut_data()
    {
        QTest::addColumn<int>("load");
        QTest::newRow("idle before the head") << int(Flood::idle);
        QTest::newRow("reading a large file slowly") << int(Flood::slowReaders);
        QTest::newRow("lingering after the answer") << int(Flood::lingering);
        QTest::newRow("reconnecting at once") << int(Flood::requests);
    }

    void floodDoesNotLockThePageOut()
    {
        QFETCH(int, load);
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        // Raises the soft limit to 8192, capped at the hard limit, and skips when fewer than 4096
        // descriptors are available; lingering slots can hold two descriptors each.
        if (files.rlim_cur < 8192) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur < 4096)
            QSKIP("too few file descriptors for 1,000 connections");

        RunningServer running = startServer(m_root);
        Flood flood(Flood::Load(load), running.port, 1000, [&](const QByteArray &request) {
            return filled(request, running);
        });
        // Gives the flood half a second to open its connections before measuring.
        QTest::qWait(500);

        constexpr int loads = 20;
        int succeeded = 0;
        qint64 slowest = 0;
        QByteArray failure;
        // Each of the 20 rounds fetches the page and its script, with five seconds allowed for
        // each, and rounds are spaced 500 ms apart.
        for (int i = 0; i < loads; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray page =
                loopbackExchange(running.port, filled(get("/"), running), 5000);
            const QByteArray script =
                loopbackExchange(running.port, filled(get("/app.js"), running), 5000);
            slowest = std::max(slowest, clock.elapsed());
            if (page.startsWith("HTTP/1.1 200 OK\r\n") && page.endsWith(indexHtml) &&
                script.startsWith("HTTP/1.1 200 OK\r\n") && script.endsWith(appJs))
                ++succeeded;
            else
                failure = page.left(100) + " / " + script.left(100);
            // Sleeps for the rest of the 500 ms round, or not at all if the round took longer.
            QTest::qWait(int(std::max<qint64>(0, 500 - clock.elapsed())));
        }
        const int opened = flood.stop();
        qInfo() << "page loads:" << succeeded << "of" << loads << "; slowest:" << slowest
                << "ms; connections opened by the flood:" << opened;
        // With 20 loads, the 95 % bar means at least 19 must succeed; the last failure's opening
        // bytes become the message.
        QVERIFY2(succeeded * 100 >= loads * 95, failure.constData());
        // Each slot opens exactly one socket at first, so more than 1000 shows that connections
        // were ended and replaced.
        QVERIFY2(opened > 1000, "the flood was not under way");
    }

    void pageLoadsInHeadlessChromium()
    {
        const QString chromium = QStringLiteral("/usr/bin/chromium");
        if (!QFileInfo::exists(chromium))
            QSKIP("/usr/bin/chromium is not installed");
        const QString site = m_dir.filePath(QStringLiteral("browser"));
        QVERIFY(QDir().mkpath(site));
        // The page's script posts the URL fragment as the launch token and writes either the
        // returned user and expiry or the error into the state paragraph.
        writeFile(site + QStringLiteral("/index.html"), R"(<!doctype html>
<html><head><meta charset="utf-8"><title>offline</title></head><body>
<p id="state">waiting</p>
<script src="app.js"></script>
</body></html>
)");
        writeFile(site + QStringLiteral("/app.js"), R"(
const state = document.getElementById('state');
fetch('/__halvra/session', {
    method: 'POST',
    headers: {'x-halvra-launch-token': location.hash.slice(1)}
}).then(function (response) {
    if (!response.ok)
        throw new Error('status ' + response.status);
    return response.json();
}).then(function (data) {
    state.textContent = 'launch:' + data.user + ':' + data.expiresAt;
}).catch(function (error) {
    state.textContent = 'failed:' + error.message;
});
)");
        RunningServer running = startServer(site);
        QTemporaryDir profile;
        QProcess browser;
        // Keeping the channels separate lets the tail of stderr be added to the failure message.
        browser.setProcessChannelMode(QProcess::SeparateChannels);
        browser.setStandardInputFile(QProcess::nullDevice());
        // --dump-dom prints the DOM after the virtual time budget, so the state paragraph shows
        // the script's result.
        browser.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                 QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                                 QStringLiteral("--no-first-run"),
                                 QStringLiteral("--disable-background-networking"),
                                 QStringLiteral("--disable-component-update"),
                                 QStringLiteral("--disable-sync"),
                                 QStringLiteral("--user-data-dir=") + profile.path(),
                                 QStringLiteral("--virtual-time-budget=10000"),
                                 QStringLiteral("--dump-dom"), running.url.toString()});
        QVERIFY(browser.waitForFinished(120000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        QVERIFY2(dom.contains(QStringLiteral("<p id=\"state\">launch:张三:42</p>")),
                 qPrintable(dom + QString::fromUtf8(browser.readAllStandardError()).right(2000)));
        // The page used up the launch data.
        QCOMPARE(loopbackExchange(running.port,
                                  filled(session("x-halvra-launch-token: {token}\r\n"), running))
                     .left(20),
                 QByteArray("HTTP/1.1 410 Gone\r\nC"));
    }
};

HALVRA_TEST_GUILESS_MAIN(TestOfflineAnalysisLocalServer)
#include "tst_OfflineAnalysisLocalServer.moc"
