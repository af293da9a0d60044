#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

// One request as the fake service received it.
struct RecordedRequest final
{
    QByteArray method;
    QString path;     // without the query, percent escapes kept
    QString rawQuery; // the text after "?", as sent
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QJsonObject json() const;
};

// What the fake service does with a request.
struct FakeResponse final
{
    enum class Action { respond, hangUp, stall, endless, compressionBomb };

    Action action = Action::respond;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // beyond Content-Type and Content-Length
    std::chrono::milliseconds delay{0};
    // Sent as Content-Length instead of the body's size.
    std::optional<qint64> announcedLength;
    // The body goes out in chunked transfer encoding, without a length.
    bool chunked = false;
    // "gzip" or "deflate": the body goes out compressed, under this Content-Encoding.
    QByteArray contentEncoding;
    // A compression bomb's size once inflated.
    qint64 inflatedSize = 0;

    // {"code":0,"data":data}
    static FakeResponse envelope(const QJsonObject &data);
    static FakeResponse json(int status, const QJsonObject &object);
    static FakeResponse raw(int status, const QByteArray &body,
                            const QByteArray &contentType = "application/json");
    // A redirect to `to` with an empty body.
    static FakeResponse redirect(int status, const QUrl &to);
    // A redirect whose body never ends, to `location` as given (relative, unparsable or of
    // any scheme).
    static FakeResponse endlessRedirect(int status, const QByteArray &location);
    // Closes the connection without an answer.
    static FakeResponse hangUp();
    // Reads the request and never answers.
    static FakeResponse stall();

    // A body of "x" that never ends (no length unless one is announced; the connection
    // stays open).
    static FakeResponse endless(int status = 200);
    // Status 200 and a JSON body of inflatedSize bytes ("{", blanks, "}") compressed about
    // 1,000:1 under `encoding`, in chunks; compressed as it is sent, never held whole.
    static FakeResponse compressionBomb(const QByteArray &encoding, qint64 inflatedSize);

    FakeResponse after(std::chrono::milliseconds wait) const;
    // The same answer, announcing `length` bytes whatever the body holds.
    FakeResponse announcing(qint64 length) const;
    // The same answer in chunked transfer encoding.
    FakeResponse inChunks() const;
    // The same answer with its body compressed under `encoding` ("gzip" or "deflate").
    FakeResponse compressed(const QByteArray &encoding) const;
};

// A throw-away certificate and key for 127.0.0.1, made once per test process.
struct TestCertificate final
{
    QSslCertificate certificate;
    QSslKey key;

    static const TestCertificate &shared();
};

// The service played on https://127.0.0.1:<port> for tests: answers are scripted per
// method and path (query ignored), every request is recorded. An unscripted request gets
// 404 with an empty body. trustInSession() makes the process's network session trust the
// test certificate; nothing else in the process is told to trust it.
class FakeService final : public QObject
{

public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;

    FakeService();
    ~FakeService() override;

    QUrl baseURL() const;
    QUrl url(const QString &path) const;
    // The same address over plain http, which the fake service does not speak.
    QUrl insecureURL(const QString &path) const;
    void trustInSession() const;
    QSslConfiguration clientConfiguration() const;

    // The same answer every time.
    void on(const QByteArray &method, const QString &path, const FakeResponse &response);
    // Answers in this order; the last one repeats.
    void onSequence(const QByteArray &method, const QString &path,
                    const QList<FakeResponse> &responses);
    void onHandler(const QByteArray &method, const QString &path, Handler handler);

    // A chain of `count` redirects whose bodies never end, "/hop0" to "/hop1" and on to
    // "/hop<count>", which answers with `last`; returns the first address.
    QUrl onRedirectChain(int count, const FakeResponse &last);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    void reset();

private:
    class Listener;

    void accept(qintptr descriptor);
    void readFrom(QSslSocket *socket);
    void answer(QSslSocket *socket, const RecordedRequest &request);

    std::unique_ptr<Listener> m_listener;
    QHash<QString, Handler> m_handlers;
    QList<RecordedRequest> m_requests;
    QHash<QSslSocket *, QByteArray> m_buffers;
};

Q_DECLARE_METATYPE(FakeResponse)

// Rows of answers past a download's limit, in the columns "response" and "limit" (what to
// download under): endless bodies, plain and chunked, under a small limit, and a head that
// announces one byte more than the shipped limit, which must refuse it before any body.
void addOversizedDownloadRows(qint64 shippedLimit);

// Rows of redirect chains in the column "redirects": at the session's limit of 50, and one
// past it.
void addRedirectLimitRows();

// Refused answers that a download must end at their head, by row name: a short one, and
// bodies that never end (plain, chunked, announcing 1 GiB), among them redirects that are
// not followed (no Location, one that does not parse or names no web address, a 305).
QList<QPair<QByteArray, FakeResponse>> refusedDownloadAnswers();
