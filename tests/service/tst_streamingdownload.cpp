/*
 * Tests downloadToFile and the shared NetworkSession against two local fake services, one of them
 * on another origin. downloadToFile streams a response into a hidden ".download-" file in the
 * given folder and reports the status, size, optional SHA-256 and progress. The tests cover
 * refused statuses, redirects that are followed, refused or counted, byte limits, transport and
 * write failures, and addresses that are not web addresses. Failure tests end by checking that
 * leftovers() is empty, which shows a partial file was removed. cleanup sets the shared idle
 * timeout back to 60 s, and init resets both fakes and empties the folder.
 */
#include "AwaitTask.h"
#include "FakeService.h"
#include "TestHome.h"

#include "platform/PlatformError.h"
#include "platform/Sha256.h"
#include "service/NetworkError.h"
#include "service/NetworkSession.h"
#include "service/StreamingDownload.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>

#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;

class StreamingDownloadTest final : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    FakeService m_other; // another origin
    // The download folder shared by all tests; init empties it.
    QTemporaryDir m_dir;

    // Lists every entry, hidden ones included, since download files start with a dot.
    QStringList leftovers() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }
    void init()
    {
        m_service.reset();
        m_other.reset();
        // Files left by an earlier failed test would otherwise break the emptiness checks.
        for (const QString &name : leftovers())
            QFile::remove(QDir(m_dir.path()).filePath(name));
    }
    // The session is shared across tests, so an idle timeout set by one test would carry into the
    // next.
    void cleanup() { NetworkSession::shared().setIdleTimeout(60s); }

    void writesTheBodyAsItArrives()
    {
        // Just over 5 MiB, so the body arrives in several pieces and progress is reported more
        // than once.
        QByteArray body(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        // A fixed seed gives the same body on every run.
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
        m_service.on("GET", "/pkg.zip", FakeResponse::raw(200, body, "application/zip"));

        QList<qint64> seen;
        std::optional<qint64> announced;
        const auto result =
            awaitTask(downloadToFile(
                m_service.url(QStringLiteral("/pkg.zip")), m_dir.path(),
                [&](qint64 received, std::optional<qint64> total) {
                    seen.append(received);
                    // total is the announced length, if there is one.
                    announced = total;
                },
                {}, BodyDigest::sha256));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->httpStatus, 200);
        QCOMPARE(result.value->size, body.size());
        // The result path is the temporary file, whose name starts with ".download-".
        QVERIFY(QFileInfo(result.value->path).fileName().startsWith(QLatin1String(".download-")));
        QFile file(result.value->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == body);
        // The digest worked out while streaming must equal the digest of the whole body.
        QCOMPARE(result.value->sha256, platform::sha256(body));

        QVERIFY(seen.size() > 1);
        // Progress counts never go down and end at the full size, and the announced total is the
        // body length.
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QCOMPARE(seen.last(), body.size());
        QCOMPARE(announced, body.size());
        QCOMPARE(m_service.requests().value(0).method, QByteArray("GET"));
        QVERIFY(!m_service.requests().value(0).hasHeader("Authorization"));
    }

    // A refusal ends at its head, however long its body, and reports its status.
    void refusedStatusEndsAtTheHead_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("redirected");
        // Every refused answer is tried twice, once directly and once behind a 302.
        const QList<QPair<QByteArray, FakeResponse>> answers = refusedDownloadAnswers();
        for (const auto &[name, response] : answers) {
            QTest::newRow(name.constData()) << response << false;
            QTest::newRow((name + ", after a redirect").constData()) << response << true;
        }
    }

    void refusedStatusEndsAtTheHead()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, redirected);
        // An idle time-out cannot end a body that keeps coming.
        NetworkSession::shared().setIdleTimeout(20s);
        m_service.on("GET", "/missing", response);
        m_service.on("GET", "/moved",
                     FakeResponse::redirect(302, m_service.url(QStringLiteral("/missing"))));
        const QString path = redirected ? QStringLiteral("/moved") : QStringLiteral("/missing");
        // The 10 s bound on awaitTask is shorter than the 20 s idle timeout, so finishing in time
        // shows the download stopped at the head.
        const auto result = awaitTask(
            downloadToFile(m_service.url(path), m_dir.path(), {}, {}, BodyDigest::sha256), 10s);
        QVERIFY(result.finished);
        // A refused status is a result, not an error: the download succeeds with a non-accepted
        // status, no path, size 0, no digest and no file on disk.
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->httpStatus, response.status);
        QVERIFY(!result.value->isAccepted());
        QVERIFY(result.value->path.isEmpty());
        QCOMPARE(result.value->size, 0);
        QVERIFY(result.value->sha256.isEmpty());
        QVERIFY(leftovers().isEmpty());
    }

    // A redirect is followed at its head: its own body, however long, is never waited for.
    void redirectsAreFollowed_data()
    {
        QTest::addColumn<FakeResponse>("redirect");
        QTest::addColumn<bool>("sameOriginOnly");
        // The target is on the same fake, so same-origin-only downloads may follow it.
        const QUrl target = m_service.url(QStringLiteral("/new"));
        QTest::newRow("301") << FakeResponse::redirect(301, target) << false;
        QTest::newRow("302, same origin only") << FakeResponse::redirect(302, target) << true;
        QTest::newRow("307") << FakeResponse::redirect(307, target) << false;
        QTest::newRow("308, same origin only") << FakeResponse::redirect(308, target) << true;
        QTest::newRow("302, endless")
            << FakeResponse::endlessRedirect(302, target.toEncoded()) << false;
        QTest::newRow("307, endless, same origin only")
            << FakeResponse::endlessRedirect(307, target.toEncoded()) << true;
        // The relative "new" resolves against "/old" to "/new", and the redirect's never-ending
        // body arrives in chunks.
        QTest::newRow("303 to a relative address, endless, chunked")
            << FakeResponse::endlessRedirect(303, "new").inChunks() << false;
    }

    void redirectsAreFollowed()
    {
        QFETCH(FakeResponse, redirect);
        QFETCH(bool, sameOriginOnly);
        // An idle time-out cannot end a body that keeps coming.
        NetworkSession::shared().setIdleTimeout(20s);
        m_service.on("GET", "/old", redirect);
        m_service.on("GET", "/new", FakeResponse::raw(200, "the package", "application/zip"));
        // The options hold the byte limit, left empty here, and the same-origin flag.
        const auto result = awaitTask(downloadToFile(m_service.url(QStringLiteral("/old")),
                                                     m_dir.path(), {}, {{}, sameOriginOnly}),
                                      10s);
        QVERIFY(result.finished);
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->httpStatus, 200);
        QFile file(result.value->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the package"));
    }

    // What arrives is what is kept and counted: a compressed answer is not inflated.
    // Closing or aborting the session's reply ends it at once as canceled, as Qt's own reply
    // does, while a body streams in, directly or after a redirect whose body never ends.
    void closingEndsTheReply_data()
    {
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<bool>("aborted");
        QTest::newRow("close") << false << false;
        QTest::newRow("close after a redirect") << true << false;
        QTest::newRow("abort after a redirect") << true << true;
    }
    void closingEndsTheReply()
    {
        QFETCH(bool, redirected);
        QFETCH(bool, aborted);
        const QUrl endless = m_service.url(QStringLiteral("/endless"));
        m_service.on("GET", "/endless", FakeResponse::endless());
        m_service.on("GET", "/moved", FakeResponse::endlessRedirect(302, endless.toEncoded()));
        // The reply comes straight from the shared session, not through downloadToFile, so its own
        // close and abort can be tested.
        QNetworkReply *reply = NetworkSession::shared().start(
            QNetworkRequest(redirected ? m_service.url(QStringLiteral("/moved")) : endless), "GET");
        // deleteLater runs on every exit, including a failed check.
        const auto release = qScopeGuard([reply] { reply->deleteLater(); });
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
        // Waits up to 20 s for the first bytes, so the close happens while the body streams.
        QVERIFY(QTest::qWaitFor([reply] { return reply->bytesAvailable() > 0; }, 20000));

        if (aborted)
            reply->abort();
        else
            reply->close();
        // These checks run right after the call, with no event-loop pass, so finished must be
        // emitted inside close or abort.
        QCOMPARE(finished.size(), 1);
        QVERIFY(reply->isFinished());
        QVERIFY(!reply->isOpen());
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(errors.size(), 1);
        // Once ended, a second call changes nothing.
        reply->close();
        reply->abort();
        QCOMPARE(finished.size(), 1);
    }

    void compressedAnswerIsKeptAsSent()
    {
        // 64 KiB of one letter compresses well; response.body holds the bytes as sent, which the
        // download must store and count.
        const FakeResponse response =
            FakeResponse::raw(200, QByteArray(64 * 1024, 'a')).compressed("gzip");
        m_service.on("GET", "/f", response);
        const auto result = awaitTask(downloadToFile(m_service.url(QStringLiteral("/f")),
                                                     m_dir.path(), {}, {}, BodyDigest::sha256));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(result.value->size, response.body.size());
        QCOMPARE(result.value->sha256, platform::sha256(response.body));
        // The download asks for identity encoding.
        QCOMPARE(m_service.requests().value(0).header("Accept-Encoding"), QByteArray("identity"));
    }

    void transportFailuresRemoveThePartialFile_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("idleMs");
        // A stalled answer under a 300 ms idle timeout ends as timedOut.
        QTest::newRow("idle") << FakeResponse::stall() << qint64(NetworkError::timedOut) << 300;
        // Long enough that a slow handshake on a busy machine does not time out first.
        QTest::newRow("dropped") << FakeResponse::hangUp()
                                 << qint64(NetworkError::networkConnectionLost) << 20000;
    }

    void transportFailuresRemoveThePartialFile()
    {
        QFETCH(FakeResponse, response);
        QFETCH(qint64, code);
        QFETCH(int, idleMs);
        NetworkSession::shared().setIdleTimeout(std::chrono::milliseconds(idleMs));
        m_service.on("GET", "/f", response);
        const auto result =
            awaitTask(downloadToFile(m_service.url(QStringLiteral("/f")), m_dir.path()));
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->code(), code);
        // The partial file is removed after a transport failure.
        QVERIFY(leftovers().isEmpty());
    }

    void byteLimitEndsTheDownload_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("kept");
        // The limit is 1000 bytes: 1000 are kept, and 1001 are refused.
        const QByteArray body(1000, 'b');
        QTest::newRow("exactly the limit") << FakeResponse::raw(200, body) << true;
        QTest::newRow("one byte over") << FakeResponse::raw(200, body + 'x') << false;
        // Only the head is sent: the limit must act before any body.
        QTest::newRow("announced over") << FakeResponse::raw(200, {}).announcing(1001) << false;
        // An endless body must be stopped by the limit.
        QTest::newRow("endless") << FakeResponse::endless() << false;
    }

    void byteLimitEndsTheDownload()
    {
        QFETCH(FakeResponse, response);
        QFETCH(bool, kept);
        NetworkSession::shared().setIdleTimeout(5s);
        m_service.on("GET", "/f", response);
        const auto result = awaitTask(
            downloadToFile(m_service.url(QStringLiteral("/f")), m_dir.path(), {}, {1000, false}));
        if (kept) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            QCOMPARE(result.value->size, 1000);
            return;
        }
        // An oversized download fails with DownloadLimitExceeded tooLarge and leaves no file.
        const auto error = result.errorAs<DownloadLimitExceeded>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->code(), qint64(DownloadLimitExceeded::tooLarge));
        QVERIFY(leftovers().isEmpty());
    }

    // A redirect the session does not take ends the download as it always did, its body
    // unread: off the origin when the download is kept to it, or down to http.
    void refusedRedirect_data()
    {
        QTest::addColumn<FakeResponse>("redirect");
        QTest::addColumn<bool>("sameOriginOnly");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<qint64>("code");
        // elsewhere points at the other fake, a different origin; insecure is the same fake's path
        // over http.
        const QUrl elsewhere = m_other.url(QStringLiteral("/f"));
        const QByteArray insecure = m_service.insecureURL(QStringLiteral("/f")).toEncoded();
        // Leaving the origin, or dropping to http, under same-origin-only gives redirectRefused in
        // the download-limit domain.
        const qint64 offOrigin = DownloadLimitExceeded::redirectRefused;
        QTest::newRow("to another origin, same origin only")
            << FakeResponse::redirect(302, elsewhere) << true << downloadLimitErrorDomain
            << offOrigin;
        QTest::newRow("to another origin, same origin only, endless")
            << FakeResponse::endlessRedirect(302, elsewhere.toEncoded()) << true
            << downloadLimitErrorDomain << offOrigin;
        QTest::newRow("to http, same origin only, endless")
            << FakeResponse::endlessRedirect(307, insecure) << true << downloadLimitErrorDomain
            << offOrigin;
        // Without the same-origin rule, a move from https down to http is refused as a bad server
        // response in the URL domain.
        QTest::newRow("to http, endless")
            << FakeResponse::endlessRedirect(302, insecure) << false << urlErrorDomain
            << qint64(NetworkError::badServerResponse);
    }

    void refusedRedirect()
    {
        QFETCH(FakeResponse, redirect);
        QFETCH(bool, sameOriginOnly);
        QFETCH(QString, domain);
        QFETCH(qint64, code);
        NetworkSession::shared().setIdleTimeout(20s);
        // The other origin would answer, but it must never be asked.
        m_other.on("GET", "/f", FakeResponse::raw(200, "elsewhere"));
        m_service.on("GET", "/f", redirect);
        const auto result = awaitTask(downloadToFile(m_service.url(QStringLiteral("/f")),
                                                     m_dir.path(), {}, {{}, sameOriginOnly}),
                                      10s);
        QVERIFY(result.finished);
        const auto error = result.errorAs<PlatformError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QCOMPARE(error->domain(), domain);
        QCOMPARE(error->code(), code);
        QVERIFY(m_other.requests().isEmpty());
        QVERIFY(leftovers().isEmpty());
    }

    // Up to 50 redirects are followed, each at its head; the 51st is refused.
    void redirectLimit_data() { addRedirectLimitRows(); }

    void redirectLimit()
    {
        QFETCH(int, redirects);
        NetworkSession::shared().setIdleTimeout(20s);
        // Builds a chain of redirects hops that ends in a 200 "the package" answer, and returns
        // the chain's first address.
        const QUrl first =
            m_service.onRedirectChain(redirects, FakeResponse::raw(200, "the package"));
        const auto result = awaitTask(downloadToFile(first, m_dir.path()), 10s);
        QVERIFY(result.finished);
        if (redirects <= 50) {
            QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
            // 11 is the length of "the package".
            QCOMPARE(result.value->size, 11);
            return;
        }
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        // A chain longer than 50 redirects fails as a bad server response.
        QCOMPARE(error->code(), qint64(NetworkError::badServerResponse));
        // The fake records no request for /hop followed by the redirect count.
        QVERIFY(m_service.requests(QStringLiteral("/hop%1").arg(redirects)).isEmpty());
        QVERIFY(leftovers().isEmpty());
    }

    void onlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        // Only http and https addresses may be downloaded; the other schemes and a relative path
        // fail as unsupportedURL before any file is made.
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("qrc") << "qrc:/icons/a.png";
        QTest::newRow("ftp") << "ftp://127.0.0.1/a";
        QTest::newRow("relative") << "/downloads/a.zip";
    }

    void onlyWebAddresses()
    {
        QFETCH(QString, address);
        const auto result = awaitTask(downloadToFile(QUrl(address), m_dir.path()));
        const auto error = result.errorAs<NetworkError>();
        QVERIFY(error);
        QCOMPARE(error->code(), qint64(NetworkError::unsupportedURL));
        QVERIFY(leftovers().isEmpty());
    }

    void writeFailureEndsTheDownload()
    {
        // A disk that fills up mid-download: writes beyond 1 MiB fail with EFBIG.
        m_service.on("GET", "/big", FakeResponse::raw(200, QByteArray(8 * 1024 * 1024, 'x')));
        // Ignoring SIGXFSZ makes a write past the file-size limit fail with EFBIG instead of
        // ending the test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        // Only the soft limit drops, to 1 MiB of the 8 MiB body; the hard limit stays.
        limited.rlim_cur = 1024 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto result =
            awaitTask(downloadToFile(m_service.url(QStringLiteral("/big")), m_dir.path()));
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // The handler and the limit are restored right after the download, before the result
        // checks.
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(result.finished);
        const auto error = result.errorAs<PlatformError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        // The write failure arrives as a POSIX PlatformError.
        QCOMPARE(error->domain(), posixErrorDomain);
        QVERIFY(leftovers().isEmpty());
        // The session is still usable afterwards.
        m_service.on("GET", "/small", FakeResponse::raw(200, "ok"));
        // A second, small download on the same session must succeed.
        const auto next =
            awaitTask(downloadToFile(m_service.url(QStringLiteral("/small")), m_dir.path()));
        QVERIFY2(next.succeeded(), qPrintable(next.errorText()));
        QCOMPARE(next.value->size, 2);
    }

    void missingFolderFailsBeforeSending()
    {
        // The route is registered only to show it is never requested.
        m_service.on("GET", "/f", FakeResponse::raw(200, "x"));
        const auto result = awaitTask(downloadToFile(m_service.url(QStringLiteral("/f")),
                                                     m_dir.filePath(QStringLiteral("nope"))));
        const auto error = result.errorAs<PlatformError>();
        QVERIFY(error);
        // A missing folder fails with a POSIX error before any request goes out.
        QCOMPARE(error->domain(), posixErrorDomain);
        QVERIFY(m_service.requests().isEmpty());
    }
};

HALVRA_TEST_GUILESS_MAIN(StreamingDownloadTest)
#include "tst_streamingdownload.moc"
