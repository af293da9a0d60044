/*
 * Serves scripted HTTPS answers on a loopback port for tests. The Listener passes each accepted
 * descriptor to accept(), which wraps it in a QSslSocket using the shared self-signed certificate;
 * readFrom() buffers bytes per socket, splits complete requests out with takeRequest(), records
 * each and lets answer() look up a handler under "METHOD path". FakeResponse values describe the
 * answer, plain or chunked, compressed, delayed, a hang-up, a stall, an endless body or a
 * compression bomb, and answer() turns them into bytes, feeding large bodies as the socket drains.
 * Clients trust the server through clientConfiguration() or trustInSession().
 */
#include "FakeService.h"

#include "service/NetworkSession.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <QPointer>

#include <algorithm>
#include <memory>

#include <zlib.h>

namespace {

// Size of each slice of a large body; four times this is the most kept queued on the socket, and
// bodies up to this size go out in one write.
constexpr qsizetype streamedBodyChunk = 256 * 1024;

// A deflate stream in gzip or zlib framing (HTTP's "deflate"), at zlib's best ratio.
class Deflater final
{
public:
    explicit Deflater(const QByteArray &encoding)
    {
        // zlib picks gzip framing when 16 is added to the window bits; plain MAX_WBITS gives the
        // zlib header and checksum that HTTP calls "deflate".
        const int windowBits = encoding == "gzip" ? MAX_WBITS + 16 : MAX_WBITS;
        // Memory level 9 is zlib's highest; a stream that cannot start ends the test run through
        // qFatal.
        if (deflateInit2(&m_stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            qFatal("zlib cannot start a deflate stream");
    }
    // deflateEnd frees zlib's state; copying is disabled so it runs once per stream.
    ~Deflater() { deflateEnd(&m_stream); }
    Q_DISABLE_COPY_MOVE(Deflater)

    // The compressed bytes ready after input; `last` ends the stream.
    QByteArray add(const QByteArray &input, bool last)
    {
        QByteArray output;
        char block[16 * 1024];
        // zlib's input pointer is not const, but deflate only reads through it.
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        m_stream.avail_in = uInt(input.size());
        // A block deflate fills completely may mean more output is waiting, so the loop repeats; a
        // partly filled block ends it. Example: 40 KiB of output comes out as blocks of 16, 16 and
        // 8 KiB.
        do {
            m_stream.next_out = reinterpret_cast<Bytef *>(block);
            m_stream.avail_out = sizeof block;
            deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            // Only the filled part is kept: the block size less the space deflate left unused.
            output.append(block, qsizetype(sizeof block - m_stream.avail_out));
        } while (m_stream.avail_out == 0);
        return output;
    }

private:
    z_stream m_stream{};
};

// The method is upper-cased, so "get" and "GET" reach the same route; the query is no part of the
// key because takeRequest() strips it from the path.
QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + u' ' + path;
}

// Only the phrase depends on this; any other code is still sent with its own number and the word
// "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Whether buffer holds one complete request; if so, fills it in and removes it.
bool takeRequest(QByteArray &buffer, RecordedRequest &request)
{
    // The header block ends at the first blank line; until it has arrived the bytes wait in the
    // buffer for the next read.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    QHash<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Names are lower-cased so lookups ignore case; a repeated header keeps only its last
        // value, since insert replaces.
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // A request without Content-Length is taken to have no body.
    const qint64 length = headers.value("content-length", "0").toLongLong();
    // Waits for the whole body: the +4 skips the blank line. Example: a blank line found at offset
    // 100 with Content-Length 10 needs at least 114 bytes buffered.
    if (buffer.size() < headerEnd + 4 + length)
        return false;

    // value() yields an empty array for a missing part of the request line.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
    // rawQuery keeps the query as sent and query holds it parsed; a target without '?' leaves both
    // empty.
    request.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
    request.query = QUrlQuery(request.rawQuery);
    request.headers = headers;
    request.body = buffer.mid(headerEnd + 4, length);
    // Removing exactly this request leaves any pipelined next one at the buffer's start for the
    // caller's loop.
    buffer.remove(0, headerEnd + 4 + length);
    return true;
}

} // namespace

// A body that is not a JSON object gives an empty object.
QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// Status 200 with {"code": 0, "data": data}.
FakeResponse FakeResponse::envelope(const QJsonObject &data)
{
    return json(200, QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), data}});
}

FakeResponse FakeResponse::json(int status, const QJsonObject &object)
{
    return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The base that json(), redirect() and endless() build on.
FakeResponse FakeResponse::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeResponse response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    return response;
}

FakeResponse FakeResponse::redirect(int status, const QUrl &to)
{
    // An empty content type means no Content-Type header is sent; the target goes out in its
    // encoded form.
    FakeResponse response = raw(status, {}, {});
    response.headers.append({"Location", to.toEncoded()});
    return response;
}

// Built on endless(), so the redirect carries a body that never ends; the Location bytes are sent
// unchanged, letting tests give targets no URL parser accepts.
FakeResponse FakeResponse::endlessRedirect(int status, const QByteArray &location)
{
    FakeResponse response = endless(status);
    response.headers.append({"Location", location});
    return response;
}

// answer() aborts the connection without writing anything.
FakeResponse FakeResponse::hangUp()
{
    FakeResponse response;
    response.action = Action::hangUp;
    return response;
}

// answer() writes nothing and leaves the connection open.
FakeResponse FakeResponse::stall()
{
    FakeResponse response;
    response.action = Action::stall;
    return response;
}

// The body is generated in answer(); with no announced length and no chunking, no length header is
// sent.
FakeResponse FakeResponse::endless(int status)
{
    FakeResponse response = raw(status, {}, "application/octet-stream");
    response.action = Action::endless;
    return response;
}

// The body stays empty here: answer() generates inflatedSize bytes and compresses them as it
// sends, always chunked.
FakeResponse FakeResponse::compressionBomb(const QByteArray &encoding, qint64 inflatedSize)
{
    FakeResponse response;
    response.action = Action::compressionBomb;
    response.chunked = true;
    response.contentEncoding = encoding;
    response.inflatedSize = inflatedSize;
    return response;
}

// The whole body is compressed at once as one finished stream, with a fresh Deflater per call.
FakeResponse FakeResponse::compressed(const QByteArray &encoding) const
{
    FakeResponse response = *this;
    response.contentEncoding = encoding;
    response.body = Deflater(encoding).add(body, true);
    return response;
}

// Overrides the Content-Length sent, so the header can disagree with the body.
FakeResponse FakeResponse::announcing(qint64 length) const
{
    FakeResponse response = *this;
    response.announcedLength = length;
    return response;
}

FakeResponse FakeResponse::inChunks() const
{
    FakeResponse response = *this;
    response.chunked = true;
    return response;
}

// The delay comes before anything is sent, a hang-up or stall included.
FakeResponse FakeResponse::after(std::chrono::milliseconds wait) const
{
    FakeResponse response = *this;
    response.delay = wait;
    return response;
}

const TestCertificate &TestCertificate::shared()
{
    static const TestCertificate made = [] {
        // The temporary folder and its PEM files are removed when the lambda returns, after both
        // have been read.
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.setStandardInputFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       keyPath, QStringLiteral("-out"), certPath});
        // Any failure to make or load the certificate ends the test run through qFatal.
        if (!openssl.waitForFinished(-1) || openssl.exitCode() != 0)
            qFatal("openssl could not make the test certificate: %s",
                   openssl.readAllStandardError().constData());
        QFile certFile(certPath);
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            qFatal("cannot read the test certificate");
        TestCertificate result{QSslCertificate(certFile.readAll(), QSsl::Pem),
                               QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
        if (result.certificate.isNull() || result.key.isNull())
            qFatal("the test certificate does not load");
        return result;
    }();
    return made;
}

// Hands every accepted descriptor to the service, which wraps it in a TLS socket.
class FakeService::Listener final : public QTcpServer
{
public:
    // Keeps a plain pointer back to the service, which owns the listener through m_listener.
    explicit Listener(FakeService *service)
        : m_service(service)
    {}

protected:
    // Replaces QTcpServer's own socket creation, so the bare descriptor can become a TLS server
    // socket.
    void incomingConnection(qintptr descriptor) override { m_service->accept(descriptor); }

private:
    FakeService *m_service;
};

FakeService::FakeService()
    : m_listener(std::make_unique<Listener>(this))
{
    // Makes the certificate before listening, so the first connection does not wait on openssl.
    TestCertificate::shared();
    // Port 0 lets the system choose a free port; baseURL() reads it back.
    if (!m_listener->listen(QHostAddress::LocalHost, 0))
        qFatal("the fake service cannot listen");
}

FakeService::~FakeService()
{
    // Stops accepting; open sockets are QObject children of the service and go with it.
    m_listener->close();
}

QUrl FakeService::baseURL() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_listener->serverPort()));
}

QUrl FakeService::url(const QString &path) const
{
    // Plain concatenation, so `path` should begin with '/'.
    return QUrl(baseURL().toString() + path);
}

// The same port with the http scheme; the server there still expects a TLS handshake.
QUrl FakeService::insecureURL(const QString &path) const
{
    QUrl result = url(path);
    result.setScheme(QStringLiteral("http"));
    return result;
}

QSslConfiguration FakeService::clientConfiguration() const
{
    // Adds the test certificate to the default trusted ones instead of replacing them.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(TestCertificate::shared().certificate);
    return configuration;
}

void FakeService::trustInSession() const
{
    // Changes the shared session, so every later request through it trusts the test certificate.
    NetworkSession::shared().setSslConfiguration(clientConfiguration());
}

void FakeService::on(const QByteArray &method, const QString &path, const FakeResponse &response)
{
    // Every matching request gets the same response.
    onHandler(method, path, [response](const RecordedRequest &) { return response; });
}

void FakeService::onSequence(const QByteArray &method, const QString &path,
                             const QList<FakeResponse> &responses)
{
    // A counter shared by the handler's copies; once the list is used up the last answer repeats.
    // Example: with two responses, requests 1, 2 and 3 get the first, the second and the second.
    auto next = std::make_shared<qsizetype>(0);
    onHandler(method, path, [responses, next](const RecordedRequest &) {
        const qsizetype index = std::min(*next, responses.size() - 1);
        ++*next;
        return responses.at(index);
    });
}

void FakeService::onHandler(const QByteArray &method, const QString &path, Handler handler)
{
    // A later registration for the same method and path replaces the earlier one.
    m_handlers.insert(routeKey(method, path), std::move(handler));
}

// Example: count 2 registers /hop0 to /hop1, /hop1 to /hop2 and /hop2 answering with `last`, and
// returns the URL of /hop0; each hop is a 302 with an endless body, so a client must follow the
// Location rather than read the body.
QUrl FakeService::onRedirectChain(int count, const FakeResponse &last)
{
    const auto hop = [](int index) {
        return QStringLiteral("/hop%1").arg(index);
    };
    for (int index = 0; index < count; ++index)
        on("GET", hop(index), FakeResponse::endlessRedirect(302, hop(index + 1).toUtf8()));
    on("GET", hop(count), last);
    return url(hop(0));
}

// Compares the path without its query, in order of arrival.
QList<RecordedRequest> FakeService::requests(const QString &path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_requests)
        if (request.path == path)
            result.append(request);
    return result;
}

// Clears routes and history; the listener keeps its port and open connections stay.
void FakeService::reset()
{
    m_handlers.clear();
    m_requests.clear();
}

void FakeService::accept(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    // A descriptor the socket cannot take over is dropped.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(TestCertificate::shared().certificate);
    socket->setPrivateKey(TestCertificate::shared().key);
    // The server asks the client for no certificate.
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // The buffer and socket go when the peer disconnects; deleteLater() because the signal comes
    // from the socket itself.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    // The handshake proceeds in the event loop; readyRead then brings decrypted bytes.
    socket->startServerEncryption();
}

void FakeService::readFrom(QSslSocket *socket)
{
    // One buffer per socket, so connections do not mix and a request split across reads is
    // completed later.
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    RecordedRequest request;
    // The same request object is reused; takeRequest() overwrites each field it sets.
    while (takeRequest(buffer, request)) {
        m_requests.append(request);
        answer(socket, request);
    }
}

void FakeService::answer(QSslSocket *socket, const RecordedRequest &request)
{
    // An unregistered route gets a 404 with an empty plain-text body.
    const auto handler = m_handlers.constFind(routeKey(request.method, request.path));
    const FakeResponse response = handler == m_handlers.constEnd()
                                      ? FakeResponse::raw(404, {}, "text/plain")
                                      : (*handler)(request);
    // The QPointer lets a delayed send, or a later top-up, find that the socket was deleted after
    // a disconnect.
    const QPointer<QSslSocket> target(socket);
    const auto send = [target, response] {
        if (!target)
            return;
        switch (response.action) {
        case FakeResponse::Action::stall:
            return;
        case FakeResponse::Action::hangUp:
            target->abort();
            return;
        case FakeResponse::Action::respond:
        case FakeResponse::Action::endless:
        case FakeResponse::Action::compressionBomb:
            break;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        if (!response.contentEncoding.isEmpty())
            head += "Content-Encoding: " + response.contentEncoding + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        // One piece of the body, framed when the answer is chunked.
        const auto piece = [chunked = response.chunked](const QByteArray &bytes) {
            return chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n" : bytes;
        };
        // Chunked framing wins over any announced length; otherwise Content-Length goes out for
        // ordinary answers or when a length was announced, so an endless answer without one has no
        // length.
        if (response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (response.announcedLength || response.action == FakeResponse::Action::respond)
            head += "Content-Length: " +
                    QByteArray::number(response.announcedLength.value_or(response.body.size())) +
                    "\r\n";
        if (response.action == FakeResponse::Action::endless) {
            // Without a length the body runs until the connection closes: it never does.
            target->write(head + "Connection: close\r\n\r\n");
            const auto refill = [target, piece] {
                // One chunk of filler shared by all endless answers.
                static const QByteArray chunk(64 * 1024, 'x');
                // At most four chunks wait unsent; each time encrypted bytes leave, the queue is
                // topped up, so memory stays bounded however long the client reads.
                while (target && target->bytesToWrite() < 4 * chunk.size())
                    target->write(piece(chunk));
            };
            QObject::connect(target, &QSslSocket::encryptedBytesWritten, target, refill);
            refill();
            return;
        }
        target->write(head + "\r\n");
        if (response.action == FakeResponse::Action::compressionBomb) {
            // Compressed as it is sent: a first burst as a fast link brings it (one read of it
            // inflates past 10 MB), then little ahead of the reader (a compressed kilobyte
            // costs about 4 ms to make).
            const auto deflater = std::make_shared<Deflater>(response.contentEncoding);
            // Counts the uncompressed bytes made so far, shared by every call of fill.
            const auto given = std::make_shared<qint64>(0);
            const auto fill = [target, piece, deflater, given,
                               size = response.inflatedSize](qsizetype ahead) {
                // `ahead` caps both the bytes queued on the socket and each compressed batch.
                while (target && *given < size &&
                       target->bytesToWrite() + target->encryptedBytesToWrite() < ahead) {
                    QByteArray compressed;
                    while (compressed.size() < ahead && *given < size) {
                        const qint64 count = std::min<qint64>(64 * 1024, size - *given);
                        QByteArray slice(count, ' ');
                        if (*given == 0)
                            slice[0] = '{';
                        *given += count;
                        if (*given == size)
                            slice[count - 1] = '}';
                        compressed += deflater->add(slice, *given == size);
                    }
                    if (!compressed.isEmpty())
                        target->write(piece(compressed));
                    if (*given == size)
                        target->write("0\r\n\r\n");
                }
            };
            QObject::connect(target, &QSslSocket::encryptedBytesWritten, target,
                             [fill] { fill(4 * 1024); });
            fill(64 * 1024);
            return;
        }
        // A small body goes in one write; an empty chunked body sends only the final zero-size
        // chunk, since an empty data chunk would read as the end.
        if (response.body.size() <= streamedBodyChunk) {
            if (response.chunked) {
                if (!response.body.isEmpty())
                    target->write(piece(response.body));
                target->write("0\r\n\r\n");
            } else {
                target->write(response.body);
            }
            return;
        }
        // A large body goes out as the socket takes it: written at once, all of it would be
        // encrypted before its first byte left.
        const auto sent = std::make_shared<qsizetype>(0);
        // fromRawData avoids copying slices of the body the lambda keeps alive.
        const auto refill = [target, body = response.body, chunked = response.chunked, piece,
                             sent] {
            while (target && *sent < body.size() &&
                   target->bytesToWrite() + target->encryptedBytesToWrite() <
                       4 * streamedBodyChunk) {
                const qsizetype count = std::min(streamedBodyChunk, body.size() - *sent);
                target->write(chunked ? piece(body.mid(*sent, count))
                                      : QByteArray::fromRawData(body.constData() + *sent, count));
                *sent += count;
                // The final chunk follows the last slice only when chunked; otherwise the body
                // ends at its Content-Length.
                if (chunked && *sent == body.size())
                    target->write("0\r\n\r\n");
            }
        };
        // Connected with the socket as context, so top-ups stop once it is destroyed.
        QObject::connect(target, &QSslSocket::encryptedBytesWritten, target, refill);
        refill();
    };
    // The timer belongs to the service, and send checks that the socket still exists when it
    // fires.
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, this, send);
    else
        send();
}

void addOversizedDownloadRows(qint64 shippedLimit)
{
    // Rows: an endless body, plain and chunked, against a 1 MiB limit, and an empty 200 announcing
    // one byte more than shippedLimit, against shippedLimit itself.
    QTest::addColumn<FakeResponse>("response");
    QTest::addColumn<qint64>("limit");
    const qint64 small = 1024 * 1024;
    QTest::newRow("endless") << FakeResponse::endless() << small;
    QTest::newRow("endless, chunked") << FakeResponse::endless().inChunks() << small;
    QTest::newRow("announced over the shipped limit")
        << FakeResponse::raw(200, {}).announcing(shippedLimit + 1) << shippedLimit;
}

void addRedirectLimitRows()
{
    // Two rows of redirect counts, 50 and 51, each named by its number.
    QTest::addColumn<int>("redirects");
    QTest::newRow("50") << 50;
    QTest::newRow("51") << 51;
}

QList<QPair<QByteArray, FakeResponse>> refusedDownloadAnswers()
{
    // Row names with answers: error statuses with short or endless bodies, and redirects with no
    // Location, an unparsable one, a file: target or status 305, most with bodies that never end,
    // so a client reading them to the end would never finish.
    return {
        {"404, short", FakeResponse::raw(404, "no such file", "text/plain")},
        {"404, endless", FakeResponse::endless(404)},
        {"500, endless, chunked", FakeResponse::endless(500).inChunks()},
        {"403, announcing 1 GiB", FakeResponse::endless(403).announcing(qint64(1) << 30)},
        {"302 without Location, endless", FakeResponse::endless(302)},
        {"303 to an unparsable Location, endless",
         FakeResponse::endlessRedirect(303, "https://[::1/pkg.zip")},
        {"301 to a file address, endless",
         FakeResponse::endlessRedirect(301, "file:///etc/passwd")},
        {"305, endless", FakeResponse::endlessRedirect(305, "/proxy")},
    };
}
