// Downloading the add-in archive from the fake service into the downloads folder and
// checking it against the release's SHA-256.

#include "AwaitTask.h"
#include "CanaryFolder.h"
#include "FakeService.h"
#include "TestHome.h"

#include "addins/PluginPackages.h"
#include "platform/FileSystem.h"
#include "service/ClientAuthAPI.h"
#include "service/NetworkError.h"
#include "service/NetworkSession.h"
#include "service/StreamingDownload.h"

using namespace std::chrono_literals;
using namespace PluginPackages;

namespace {

// A short fixed body; the digests the tests publish are computed from it with digestOf.
const QByteArray archiveBytes = QByteArrayLiteral("PK\x03\x04 pretend archive bytes");
// Expected message when the downloaded bytes do not match the published digest.
const QString mismatchText = QStringLiteral("安装包校验失败，文件可能不完整，请重新下载。");

QString digestOf(const QByteArray &bytes)
{
    // Lower-case hex, which is why the "upper-case digest" row checks that letter case is ignored.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Only version, fileName and sha256 are set; with no file name, the default version leads to the
// stored name "HalvraAnalysis_1.4.0.zip".
PluginRelease release(const QString &sha256, std::optional<QString> fileName = std::nullopt,
                      const QString &version = QStringLiteral("1.4.0"))
{
    PluginRelease result;
    result.version = version;
    result.fileName = fileName;
    result.sha256 = sha256;
    return result;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // An unopenable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Creates parent folders first, so an "earlier" archive can be placed before the downloads
    // folder exists.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

class PluginArchiveDownloadTest final : public QObject
{
    Q_OBJECT

private:
    // Checked after every test, so a download that wrote outside its folder fails that test.
    CanaryFolder m_canary;
    FakeService m_service;
    // Read once when the test object is built and reused by every test.
    FileLayout m_layout = FileLayout::current();

    QString downloads() const { return m_layout.pluginPackageDownloadDir(); }
    QStringList downloadEntries() const
    {
        // Hidden and system entries are included so a leftover partial or temporary file would
        // show up.
        QStringList names =
            QDir(downloads())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }
    QUrl archiveURL() const { return m_service.url(QStringLiteral("/files/pkg.zip")); }

private Q_SLOTS:
    // Done once per test case, before any test makes a request.
    void initTestCase() { m_service.trustInSession(); }
    void init()
    {
        // Each test registers its own routes, and init removes the home's Library folder so every
        // test starts without earlier downloads.
        m_service.reset();
        platform::removeEntry(m_layout.home + QStringLiteral("/Library"));
    }
    void cleanup()
    {
        // Some tests shorten the shared session's idle timeout; restoring it keeps that from
        // leaking into the next test.
        NetworkSession::shared().setIdleTimeout(60s);
        QVERIFY(m_canary.untouched());
    }

    void storesTheVerifiedArchive_data()
    {
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<std::optional<QString>>("fileName");
        QTest::addColumn<QString>("storedAs");
        QTest::addColumn<bool>("redirected"); // by a redirect whose own body never ends
        const std::optional<QString> none;
        // Rows cover the default name, a digest in upper case, the release's own file name kept as
        // is, and a redirect.
        QTest::newRow("default name")
            << digestOf(archiveBytes) << none << "HalvraAnalysis_1.4.0.zip" << false;
        QTest::newRow("upper-case digest")
            << digestOf(archiveBytes).toUpper() << none << "HalvraAnalysis_1.4.0.zip" << false;
        QTest::newRow("release's own file name, any extension")
            << digestOf(archiveBytes) << std::optional<QString>("数据分析-1.4.0.pkg")
            << "数据分析-1.4.0.pkg" << false;
        QTest::newRow("through a redirect with an endless body")
            << digestOf(archiveBytes) << none << "HalvraAnalysis_1.4.0.zip" << true;
    }

    void storesTheVerifiedArchive()
    {
        QFETCH(QString, sha256);
        QFETCH(std::optional<QString>, fileName);
        QFETCH(QString, storedAs);
        QFETCH(bool, redirected);
        m_service.on("GET", "/files/pkg.zip",
                     FakeResponse::raw(200, archiveBytes, "application/zip"));
        m_service.on("GET", "/moved", FakeResponse::endlessRedirect(302, archiveURL().toEncoded()));
        // An earlier archive of the same name is replaced.
        writeFile(downloads() + u'/' + storedAs, "earlier");

        const QUrl from = redirected ? m_service.url(QStringLiteral("/moved")) : archiveURL();
        const auto result =
            awaitTask(downloadPluginArchive(m_layout, from, release(sha256, fileName)));
        QVERIFY2(result.succeeded(), qPrintable(result.errorText()));
        QCOMPARE(*result.value, downloads() + u'/' + storedAs);
        QCOMPARE(contentOf(*result.value), archiveBytes);
        // Only the verified archive may remain: no temporary or partial file.
        QCOMPARE(downloadEntries(), QStringList{storedAs});
        const RecordedRequest request = m_service.requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        // The archive is fetched without an Authorization header.
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void mismatchDeletesTheArchive_data()
    {
        QTest::addColumn<QString>("sha256");
        QTest::newRow("other content") << digestOf("other bytes");
        // A trailing blank or inserted separators are not tolerated; only letter case may differ
        // from the exact hex digest.
        QTest::newRow("trailing blank") << digestOf(archiveBytes) + u' ';
        QTest::newRow("separators") << digestOf(archiveBytes).insert(8, u':');
    }

    void mismatchDeletesTheArchive()
    {
        QFETCH(QString, sha256);
        m_service.on("GET", "/files/pkg.zip", FakeResponse::raw(200, archiveBytes));
        const auto result =
            awaitTask(downloadPluginArchive(m_layout, archiveURL(), release(sha256)));
        QCOMPARE(result.errorText(), mismatchText);
        // The mismatched download is deleted, leaving the folder empty.
        QCOMPARE(downloadEntries(), QStringList());
    }

    // A refusal ends at its head, however long its body, with the status's own text.
    void refusedAnswerKeepsTheEarlierArchive_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("503") << FakeResponse::raw(503, "no such file");
        QTest::newRow("401") << FakeResponse::raw(401, "no such file");
        // Further refusals come from the shared fixture list.
        const QList<QPair<QByteArray, FakeResponse>> answers = refusedDownloadAnswers();
        for (const auto &[name, response] : answers)
            QTest::newRow(name.constData()) << response;
    }

    void refusedAnswerKeepsTheEarlierArchive()
    {
        QFETCH(FakeResponse, response);
        // The idle timeout of 20 s is longer than the 10 s wait below, so finishing within it
        // shows the refusal ended at its head rather than by timing out.
        NetworkSession::shared().setIdleTimeout(20s);
        m_service.on("GET", "/files/pkg.zip", response);
        writeFile(downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip"), "earlier");
        const auto result = awaitTask(
            downloadPluginArchive(m_layout, archiveURL(), release(digestOf(archiveBytes))), 10s);
        QVERIFY(result.finished);
        // The error text follows from the status alone, whatever the body says.
        QCOMPARE(result.errorText(), httpErrorMessage(response.status));
        QCOMPARE(downloadEntries(), QStringList{"HalvraAnalysis_1.4.0.zip"});
        QCOMPARE(contentOf(downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip")),
                 QByteArray("earlier"));
    }

    // Past its limit the download stops: its partial file goes, the earlier archive stays.
    void oversizedArchiveStopsTheDownload_data() { addOversizedDownloadRows(maxArchiveBytes); }

    void oversizedArchiveStopsTheDownload()
    {
        QFETCH(FakeResponse, response);
        QFETCH(qint64, limit);
        NetworkSession::shared().setIdleTimeout(20s);
        m_service.on("GET", "/files/pkg.zip", response);
        writeFile(downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip"), "earlier");
        // limit comes from the data row and caps how many bytes the download accepts.
        const auto result = awaitTask(
            downloadPluginArchive(m_layout, archiveURL(), release(digestOf(archiveBytes)), limit),
            60s);
        QVERIFY(result.finished);
        // A size overrun is its own error type, not reported as a network failure.
        QVERIFY2(result.errorAs<DownloadLimitExceeded>(), qPrintable(result.errorText()));
        QCOMPARE(result.errorText(), QStringLiteral("下载内容超出了允许的大小。"));
        QVERIFY(!isNetworkError(result.error));
        QCOMPARE(downloadEntries(), QStringList{"HalvraAnalysis_1.4.0.zip"});
        QCOMPARE(contentOf(downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip")),
                 QByteArray("earlier"));
    }

    void transportFailureIsPassedOn()
    {
        // A 300 ms idle timeout makes the hung-up connection fail quickly.
        NetworkSession::shared().setIdleTimeout(300ms);
        m_service.on("GET", "/files/pkg.zip", FakeResponse::hangUp());
        writeFile(downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip"), "earlier");
        const auto result = awaitTask(
            downloadPluginArchive(m_layout, archiveURL(), release(digestOf(archiveBytes))));
        const auto error = result.errorAs<NetworkError>();
        QVERIFY2(error, qPrintable(result.errorText()));
        QVERIFY(isNetworkError(result.error));
        QCOMPARE(downloadEntries(), QStringList{"HalvraAnalysis_1.4.0.zip"});
        QCOMPARE(contentOf(downloads() + QStringLiteral("/HalvraAnalysis_1.4.0.zip")),
                 QByteArray("earlier"));
    }

    void hostileNamesAreRefusedBeforeAnything_data()
    {
        QTest::addColumn<std::optional<QString>>("fileName");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("error");
        const QString badName = QStringLiteral("插件发布信息中的文件名无效。");
        const QString badVersion = QStringLiteral("插件发布信息中的版本号无效。");
        const auto name = [](const QString &text) {
            return std::optional<QString>(text);
        };
        // A relative name that climbs out of the downloads folder into the canary's folder; the
        // canary check in cleanup would catch a write there.
        const QString escape = "../../../../../" + m_canary.name() + "/evil.zip";
        QTest::newRow("file name leaving the folder") << name(escape) << "1.4.0" << badName;
        QTest::newRow("absolute file name")
            << name(m_canary.path() + "/evil.zip") << "1.4.0" << badName;
        QTest::newRow("file name ..") << name("..") << "1.4.0" << badName;
        QTest::newRow("file name .") << name(".") << "1.4.0" << badName;
        QTest::newRow("empty file name") << name("") << "1.4.0" << badName;
        QTest::newRow("backslash") << name("a\\b.zip") << "1.4.0" << badName;
        QTest::newRow("control character") << name("a\tb.zip") << "1.4.0" << badName;
        // With no file name the version forms the default name, so a version that climbs out of
        // the folder must be refused too.
        QTest::newRow("version leaving the folder")
            << std::optional<QString>() << "/../../../../../" + m_canary.name() << badVersion;
        QTest::newRow("version with a slash, file name fine")
            << name("ok.zip") << "1.4/../x" << badVersion;
    }

    void hostileNamesAreRefusedBeforeAnything()
    {
        QFETCH(std::optional<QString>, fileName);
        QFETCH(QString, version);
        m_service.on("GET", "/files/pkg.zip", FakeResponse::raw(200, archiveBytes));
        const auto result = awaitTask(downloadPluginArchive(
            m_layout, archiveURL(), release(digestOf(archiveBytes), fileName, version)));
        QTEST(result.errorText(), "error");
        // Refused before any request is sent and before the support folder is created.
        QVERIFY(m_service.requests().isEmpty());
        QVERIFY(!platform::entryExists(m_layout.supportDir()));
    }

    void largeArchiveIsHashedWhole()
    {
        // Over 12 MiB of data from a fixed seed, so every run hashes the same bytes.
        QByteArray body(12 * 1024 * 1024 + 5, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
        const QString digest = digestOf(body);
        m_service.on("GET", "/files/pkg.zip", FakeResponse::raw(200, body));
        const auto good = awaitTask(downloadPluginArchive(m_layout, archiveURL(), release(digest)));
        QVERIFY2(good.succeeded(), qPrintable(good.errorText()));
        QCOMPARE(contentOf(*good.value), body);
        // One changed byte at the very end fails the check; the new file does not stay.
        body[body.size() - 1] = char(body[body.size() - 1] ^ 1);
        m_service.on("GET", "/files/pkg.zip", FakeResponse::raw(200, body));
        const auto bad = awaitTask(downloadPluginArchive(m_layout, archiveURL(), release(digest)));
        QCOMPARE(bad.errorText(), mismatchText);
        // Even the earlier verified archive of the same name is gone, since the new download
        // replaced it before failing its check.
        QCOMPARE(downloadEntries(), QStringList());
    }
};

HALVRA_TEST_GUILESS_MAIN(PluginArchiveDownloadTest)
#include "tst_pluginarchivedownload.moc"
