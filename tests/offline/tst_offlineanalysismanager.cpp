/*
 * Tests the offline analysis installer against a fake HTTP service. An install downloads the
 * release archive and checks its SHA-256. It then validates the archive's entry list and the
 * unpacked tree, and swaps the package into the install folder by way of a backup. Most tests
 * first install 1.0.0, then check that a refused or failed install leaves that version installed,
 * served and free of leftovers. Hooks let tests fail a chosen swap step or break off a removal
 * midway. Other tests cover mending an interrupted swap when the version is read, uninstall,
 * download limits and reading version.json. A canary folder checked after each test must stay
 * untouched.
 */
#include "AwaitTask.h"
#include "CanaryFolder.h"
#include "FakeService.h"
#include "LoopbackExchange.h"
#include "OfflinePackageFixtures.h"
#include "TestHome.h"
#include "ZipRecords.h"

#include "core/AuthToolError.h"
#include "core/Digest.h"
#include "core/FileLayout.h"
#include "core/JsonValues.h"
#include "offline/OfflineAnalysisLocalServer.h"
#include "offline/OfflineAnalysisManager.h"
#include "offline/OfflineAnalysisPackage.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/SystemTools.h"
#include "platform/ZipListing.h"
#include "service/NetworkSession.h"
#include "service/StreamingDownload.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

using namespace OfflineAnalysisManager;
using namespace OfflinePackageFixtures;

// Lets SwapStep values sit in a data-table column for swapStepFails.
Q_DECLARE_METATYPE(OfflineAnalysisManager::SwapStep)

namespace {

// Returns the exact message the JSON reader gives for this text, so a row can expect the installer
// to report that same message. "(parsed)" marks text that did not throw.
QString parserError(const QByteArray &json)
{
    try {
        dictionaryFromJSON(json);
    } catch (const std::exception &error) {
        return localizedDescription(error);
    }
    return QStringLiteral("(parsed)");
}

QStringList entriesIn(const QString &folder)
{
    // Lists hidden and system entries too, but not . and .., so a leftover dot-named entry still
    // counts.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

void writeFile(const QString &path, const QByteArray &content)
{
    // Same helper as in the launcher test: parents are made first, and a failed open or short
    // write fails the running test.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// A folder laid out as an unpacked package of `version` would be.
void writePackageFolder(const QString &folder, const QString &version)
{
    // Writes every file of the fixture for that version under folder, with subfolders made as the
    // keys need.
    const Fixture fixture = package(version);
    for (auto it = fixture.files.cbegin(); it != fixture.files.cend(); ++it)
        writeFile(QDir(folder).filePath(it.key()), it.value());
}

void setModificationDate(const QString &path, qint64 secondsSinceEpoch)
{
    // Sets access and modification time to the same second, and fails the test if utime fails.
    const utimbuf times{secondsSinceEpoch, secondsSinceEpoch};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The fixture's files zipped with every entry encrypted.
QByteArray encryptedZipOf(const Fixture &fixture)
{
    // Runs the system zip with a password so every entry is stored encrypted. A failure or a run
    // past 60000 ms calls qFatal, which aborts the whole test process rather than one test.
    QTemporaryDir tree;
    writeFixtureFiles(tree, fixture.files);
    QTemporaryDir out;
    const QString archive = out.filePath(QStringLiteral("package.zip"));
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    zip.start(QStringLiteral("/usr/bin/zip"),
              {QStringLiteral("-qr"), QStringLiteral("-P"), QStringLiteral("secret"), archive,
               QStringLiteral(".")});
    if (!zip.waitForFinished(60000) || zip.exitCode() != 0)
        qFatal("zip failed: %s", zip.readAllStandardError().constData());
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no archive");
    return file.readAll();
}

// Every entry's record as if made on a system whose names unzip has to convert: the archive
// is then listed by unzip rather than read from its own record.
// Thrown by a test's hook where a kill would end the process.
struct Killed final : std::exception
{};

} // namespace

class TestOfflineAnalysisManager : public QObject
{
    Q_OBJECT

private:
    // A folder outside the support folder. Link rows point into it, and cleanup checks after every
    // test that nothing was written there.
    CanaryFolder m_canary;
    // Serves the archive over HTTP. It is reset before each test so routes from an earlier row do
    // not linger.
    FakeService m_service;
    // Lines the installer logs through its callback. A clean install leaves this empty, and
    // swapStepFails expects exactly one line.
    QStringList m_log;

    // Routes GET /pkg.zip to the archive with the given status, and builds a release whose digest
    // is computed from those same bytes. Only rows that change the status or the digest afterwards
    // exercise those checks.
    PluginRelease releaseFor(const QString &version, const QByteArray &archive, int status = 200)
    {
        m_service.on("GET", QStringLiteral("/pkg.zip"),
                     FakeResponse::raw(status, archive, "application/zip"));
        PluginRelease release;
        release.version = version;
        release.sha256 = hexDigest(archive);
        release.downloadURL = m_service.url(QStringLiteral("/pkg.zip"));
        return release;
    }

    TaskOutcome<void> install(const PluginRelease &release)
    {
        // The 60 second wait leaves room for the zip tool runs during validation and unpacking.
        // Each logged line goes into m_log.
        return awaitTask(OfflineAnalysisManager::install(
                             release, [this](const QString &line) { m_log.append(line); }),
                         std::chrono::seconds(60));
    }

    void installBaseline()
    {
        // The starting state for every test that checks an older installation survives.
        const auto outcome = install(releaseFor(QStringLiteral("1.0.0"), zipOf(package("1.0.0"))));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QCOMPARE(installedVersion(), QStringLiteral("1.0.0"));
    }

    // What a browser gets for "/" from a fresh server on the install folder.
    static QByteArray servedIndex()
    {
        // A new server on the install folder answers "/" with what is on disk now. A failed start
        // turns into a text that never equals an index page, so the comparison fails with a
        // readable reason.
        OfflineAnalysisLocalServer server(offlineAnalysisInstallDir(), QJsonObject());
        const auto started = awaitTask(server.start());
        if (!started.succeeded())
            return "(not started: " + started.errorText().toUtf8() + ')';
        return responseBody(loopbackGet(*started.value));
    }

    // No archive, staging folder or backup is left over.
    static void verifyNoLeftovers()
    {
        // downloads must be empty, and the support folder may hold only app and downloads.
        // Anything else is an archive, staging folder or backup left behind.
        QCOMPARE(entriesIn(offlineAnalysisDownloadDir()), QStringList());
        QStringList support = entriesIn(offlineAnalysisSupportDir());
        support.removeAll(QStringLiteral("app"));
        support.removeAll(QStringLiteral("downloads"));
        QCOMPARE(support, QStringList());
    }

private Q_SLOTS:
    void initTestCase() { m_service.trustInSession(); }

    void init()
    {
        m_service.reset();
        m_log.clear();
        // Each test starts with no swap fault injected and with no installation, backup or
        // download on disk.
        setSwapStepHookForTesting({});
        platform::removeEntry(offlineAnalysisSupportDir());
    }

    void cleanup()
    {
        // Cleared after every test, so a test that failed before its own clearing does not break
        // removals in the next one.
        setRemovalHookForTesting({});
        // Restores the idle timeout that the download tests shorten to 20 seconds.
        NetworkSession::shared().setIdleTimeout(std::chrono::seconds(60));
        // Catches any test whose archive managed to write through a link into the canary folder.
        QVERIFY(m_canary.untouched());
    }

    void cleanupTestCase() { setSwapStepHookForTesting({}); }

    // Per the rows, a name is refused when it is absolute, has a '..' component with either kind
    // of slash, or is not valid UTF-8. Overlong byte forms are invalid UTF-8, so they are refused
    // before they could read as a slash. Doubled slashes, '.' components and '..' inside a longer
    // component are accepted.
    void entryNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << QByteArray("assets/app.js") << true;
        QTest::newRow("doubled slash") << QByteArray("assets//app.js") << true;
        QTest::newRow("one dot") << QByteArray("./assets/./app.js") << true;
        QTest::newRow("begins with two dots") << QByteArray("..assets/a..b") << true;
        QTest::newRow("Chinese") << QByteArray("资源/说明.md") << true;
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << false;
        QTest::newRow("parent") << QByteArray("../app/index.html") << false;
        QTest::newRow("parent inside") << QByteArray("assets/../../x") << false;
        QTest::newRow("parent at the end") << QByteArray("assets/..") << false;
        QTest::newRow("backslash absolute") << QByteArray("\\etc\\passwd") << false;
        QTest::newRow("backslash parent") << QByteArray("assets\\..\\..\\x") << false;
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9.txt") << false;
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf..\xc0\xafx") << false;
    }
    void entryNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, safe);
        QCOMPARE(platform::ZipListing::isSafeEntryName(name), safe);
    }

    // Every row must install over 1.0.0. The columns vary the archive, the HTTP status, the case
    // of the digest, reaching HOME through a symlink, and a redirect in front of the download.
    void installs_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("upperCaseDigest");
        QTest::addColumn<bool>("homeThroughLink");
        QTest::addColumn<bool>("redirected"); // by a redirect whose own body never ends

        QTest::newRow("flat") << zipOf(package("1.2.0")) << 200 << false << false << false;
        QTest::newRow("in one folder")
            << zipOf(with(package("1.2.0", QStringLiteral("drg-dip")), QStringLiteral("readme.txt"),
                          "beside the folder"))
            << 200 << false << false << false;
        QTest::newRow("flat beside extra folders")
            << zipOf(with(package("1.2.0"), QStringLiteral("docs/guide.md"), "# guide")) << 200
            << false << false << false;
        // The __MACOSX entries are metadata sitting beside the package folder. They must not end
        // up in the installation, which installs checks later.
        QTest::newRow("made in a file manager")
            << zipOf(with(with(package("1.2.0", QStringLiteral("drg-dip")),
                               QStringLiteral("__MACOSX/drg-dip/._index.html"), "\0\5\26\7"),
                          QStringLiteral("__MACOSX/._drg-dip"), "\0\5\26\7"))
            << 200 << false << false << false;
        // Any 2xx status is accepted, and the digest compares regardless of letter case.
        QTest::newRow("status 299, digest in upper case")
            << zipOf(package("1.2.0")) << 299 << true << false << false;
        QTest::newRow("home reached through a link")
            << zipOf(package("1.2.0")) << 200 << false << true << false;
        QTest::newRow("through a redirect with an endless body")
            << zipOf(package("1.2.0")) << 200 << false << false << true;
        // The lister prints a control character as a caret and a letter; the archive's own
        // record tells a caret from one.
        const Fixture carets =
            with(with(package("1.2.0"), QStringLiteral("assets/^Readme.txt"), "read me"),
                 QStringLiteral("assets/x^[1].txt"), "one");
        QTest::newRow("carets that read as control characters")
            << zipOf(carets) << 200 << false << false << false;
        // The row names say these variants make unzip list the archive rather than the archive's
        // own record. The carets must still read as carets on that path.
        QTest::newRow("listed by unzip, zip64, carets that read as control characters")
            << zipOf(inZip64(carets)) << 200 << false << false << false;
        QTest::newRow("listed by unzip, made on Windows, carets that read as control characters")
            << ZipRecords::madeOnDos(zipOf(carets), true) << 200 << false << false << false;
        // One folder listed twice makes one folder.
        const QByteArray assetsTwice = zipOf(
            patched(withFolder(package("1.2.0"), QStringLiteral("Yssets")), "Yssets/", "assets/"));
        // The package folder "Yssets" is patched into a second "assets/" folder entry, so one
        // folder is listed twice and must unpack as one.
        QTest::newRow("a folder listed twice") << assetsTwice << 200 << false << false << false;
        QTest::newRow("listed by unzip, a folder listed twice")
            << ZipRecords::madeOnDos(assetsTwice) << 200 << false << false << false;
    }
    void installs()
    {
        QFETCH(QByteArray, archive);
        QFETCH(int, status);
        QFETCH(bool, upperCaseDigest);
        QFETCH(bool, homeThroughLink);
        QFETCH(bool, redirected);
        installBaseline();

        // For the link row, HOME is replaced by a symlink to the real home. It is put back right
        // after install, before any check can return early and leave it changed.
        const QByteArray realHome = qgetenv("HOME");
        QTemporaryDir linkFolder;
        if (homeThroughLink) {
            const QString linkedHome = linkFolder.filePath(QStringLiteral("home"));
            QVERIFY(QFile::link(QString::fromLocal8Bit(realHome), linkedHome));
            qputenv("HOME", QFile::encodeName(linkedHome));
        }
        PluginRelease release = releaseFor(QStringLiteral("1.2.0"), archive, status);
        if (upperCaseDigest)
            release.sha256 = release.sha256.toUpper();
        if (redirected) {
            // The redirect's body never ends, so the install only finishes if it follows the
            // Location header without reading that body to its end.
            m_service.on("GET", QStringLiteral("/moved"),
                         FakeResponse::endlessRedirect(302, release.downloadURL->toEncoded()));
            release.downloadURL = m_service.url(QStringLiteral("/moved"));
        }
        const auto outcome = install(release);
        qputenv("HOME", realHome);

        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
        QCOMPARE(installedVersion(), QStringLiteral("1.2.0"));
        QCOMPARE(servedIndex(), indexFor(QStringLiteral("1.2.0")));
        // The new package replaced the old one whole.
        QVERIFY(
            !QFile::exists(offlineAnalysisInstallDir() + QStringLiteral("/assets/app-1.0.0.css")));
        QVERIFY(!QFile::exists(offlineAnalysisInstallDir() + QStringLiteral("/__MACOSX")));
        // The install folder must be a real directory, not a link, even when HOME was reached
        // through one.
        QVERIFY(platform::isRealDirectory(offlineAnalysisInstallDir()));
        verifyNoLeftovers();
        // A successful install with nothing left to clean logs nothing.
        QCOMPARE(m_log, QStringList());
    }

    // Every row must fail with the given message while 1.0.0 stays installed and served. When
    // detail is set, the message only has to start with the given text and also contain detail,
    // for errors that append tool output.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("digestMatches");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail"); // further text the message must hold

        const QString v = QStringLiteral("1.2.0");
        const QString mismatch = QStringLiteral("离线分析安装包的产品或版本不匹配。");
        const QString incomplete = QStringLiteral("离线分析安装包结构不完整。");
        const QString illegal = QStringLiteral("离线分析安装包包含非法路径。");
        const QString unsafeLink = QStringLiteral("离线分析安装包包含不安全的链接。");
        // Cut off after the last key, so it is no valid JSON.
        const QByteArray badJson = "{\"productCode\": \"drg_dip_offline_analysis\", \"version\":";
        const QByteArray valid = zipOf(package(v));

        QTest::newRow("wrong product code")
            << zipOf(with(package(v), QStringLiteral("version.json"),
                          versionJson(QStringLiteral("drg_dip_other"), v)))
            << v << 200 << true << mismatch << QString();
        // The release says 1.2 while version.json says 1.2.0. This is still a mismatch, so the two
        // versions must match as given.
        QTest::newRow("version 1.2.0 for release 1.2")
            << valid << QStringLiteral("1.2") << 200 << true << mismatch << QString();
        QTest::newRow("no product code")
            << zipOf(with(package(v), QStringLiteral("version.json"), "{\"version\":\"1.2.0\"}"))
            << v << 200 << true << mismatch << QString();
        QTest::newRow("missing index.html")
            << zipOf(without(package(v), QStringLiteral("index.html"))) << v << 200 << true
            << incomplete << QString();
        QTest::newRow("missing version.json")
            << zipOf(without(package(v, QStringLiteral("drg-dip")),
                             QStringLiteral("drg-dip/version.json")))
            << v << 200 << true << incomplete << QString();
        // A package folder beside any other top-level folder, even a hidden one, leaves no single
        // root.
        QTest::newRow("package beside a second folder")
            << zipOf(with(package(v, QStringLiteral("drg-dip")), QStringLiteral(".hidden/x"), "x"))
            << v << 200 << true << incomplete << QString();
        QTest::newRow("bad version.json")
            << zipOf(with(package(v), QStringLiteral("version.json"), badJson)) << v << 200 << true
            << parserError(badJson) << QString();
        // In this row and the next three, the name zip stored and the name it is patched to have
        // the same length. "xx/escape.txt" and "../escape.txt" are both 13 bytes.
        QTest::newRow("../ entry")
            << zipOf(patched(with(package(v), QStringLiteral("xx/escape.txt"), "out"),
                             "xx/escape.txt", "../escape.txt"))
            << v << 200 << true << illegal << QString();
        QTest::newRow("absolute entry")
            << zipOf(patched(with(package(v), QStringLiteral("Xtmp/escape.txt"), "out"),
                             "Xtmp/escape.txt", "/tmp/escape.txt"))
            << v << 200 << true << illegal << QString();
        QTest::newRow("backslash ..\\ entry")
            << zipOf(patched(with(package(v), QStringLiteral("xyzescape.txt"), "out"),
                             "xyzescape.txt", "..\\escape.txt"))
            << v << 200 << true << illegal << QString();
        QTest::newRow("non-UTF-8 entry name")
            << zipOf(patched(with(package(v), QStringLiteral("cafX.txt"), "x"), "cafX.txt",
                             "caf\xe9.txt"))
            << v << 200 << true << illegal << QString();
        // Links are refused whatever they point at. Even the hidden one whose target stays inside
        // the package is refused.
        QTest::newRow("link leading outside")
            << zipOf(withLink(package(v), QStringLiteral("assets/passwd"),
                              QStringLiteral("/etc/passwd")))
            << v << 200 << true << unsafeLink << QString();
        QTest::newRow("link to a folder outside")
            << zipOf(withLink(package(v), QStringLiteral("up"), QStringLiteral("../.."))) << v
            << 200 << true << unsafeLink << QString();
        QTest::newRow("link inside, hidden")
            << zipOf(withLink(package(v), QStringLiteral(".cache/.same"),
                              QStringLiteral("../index.html")))
            << v << 200 << true << unsafeLink << QString();
        // withAppended puts up/evil.txt after the link. Unpacking in order would write through the
        // link into the canary folder, which cleanup then finds untouched.
        QTest::newRow("link to a folder outside, a file written through it")
            << zipOf(withAppended(withLink(package(v), QStringLiteral("up"), m_canary.path()),
                                  QStringLiteral("up/evil.txt"), "evil"))
            << v << 200 << true << unsafeLink << QString();
        // Made on a system whose modes the listing cannot show as a link; unzip still
        // unpacks the entry as one.
        QTest::newRow("link from an archive made on VMS")
            << zipOf(patched(withAppended(withLink(package(v), QStringLiteral("up"),
                                                   m_canary.path()),
                                          QStringLiteral("up/evil.txt"), "evil"),
                             QByteArray("PK\x01\x02\x1e\x03", 6),
                             QByteArray("PK\x01\x02\x1e\x02", 6)))
            << v << 200 << true << unsafeLink << QString();
        // What unzip writes must be what its listing showed: one path both a file and a
        // folder, a size the record misstates, entries sharing their data, encrypted entries.
        QTest::newRow("a file, then a folder of its name")
            << zipOf(withAppended(package(v), QStringLiteral("index.html/x.js"), "x")) << v
            << 200 << true << incomplete << QString();
        // A later entry docs/a turns a listed folder into a file of the same name.
        QTest::newRow("a folder, then a file of its name")
            << zipOf(withAppended(with(package(v), QStringLiteral("docs/a/b.txt"), "b"),
                                  QStringLiteral("docs/a"), "a"))
            << v << 200 << true << incomplete << QString();
        // The package's three names are files: a folder in a file's place is none.
        QTest::newRow("index.html a folder")
            << zipOf(with(without(package(v), QStringLiteral("index.html")),
                          QStringLiteral("index.html/x.js"), "x"))
            << v << 200 << true << incomplete << QString();
        // The root check also applies one folder down, where the package sits inside drg-dip.
        QTest::newRow("encrypted.js a folder, one folder down")
            << zipOf(with(without(package(v, QStringLiteral("drg-dip")),
                                  QStringLiteral("drg-dip/encrypted.js")),
                          QStringLiteral("drg-dip/encrypted.js/x"), "x"))
            << v << 200 << true << incomplete << QString();
        QTest::newRow("listed by unzip, index.html a folder")
            << ZipRecords::madeOnDos(zipOf(with(without(package(v), QStringLiteral("index.html")),
                                                QStringLiteral("index.html/x.js"), "x")))
            << v << 200 << true << incomplete << QString();
        // Two entries on one path: which one stays depends on unzip's order.
        const QByteArray twice = zipOf(patched(
            with(package(v), QStringLiteral("indexXhtml"), indexFor(QStringLiteral("6.6.6"))),
            "indexXhtml", "index.html"));
        // A second index.html with other content makes what unpacks depend on the tool's order, so
        // it is refused.
        QTest::newRow("index.html twice, one size")
            << twice << v << 200 << true << incomplete << QString();
        QTest::newRow("listed by unzip, index.html twice, one size")
            << ZipRecords::madeOnDos(twice) << v << 200 << true << incomplete << QString();
        // Names that differ from index.html only by a ";1" suffix or a trailing control character
        // are refused like a second copy.
        QTest::newRow("index.html again with a version number")
            << zipOf(with(package(v), QStringLiteral("index.html;1"),
                          indexFor(QStringLiteral("6.6.6"))))
            << v << 200 << true << incomplete << QString();
        QTest::newRow("index.html again under a name with a control character")
            << zipOf(patched(with(package(v), QStringLiteral("index.htmlX"),
                                  indexFor(QStringLiteral("6.6.6"))),
                             "index.htmlX", "index.html\x01"))
            << v << 200 << true << incomplete << QString();
        QTest::newRow("listed by unzip, zip64, index.html again under a control character")
            << zipOf(inZip64(patched(with(package(v), QStringLiteral("index.htmlX"),
                                          indexFor(QStringLiteral("6.6.6"))),
                                     "index.htmlX", "index.html\x01")))
            << v << 200 << true << incomplete << QString();
        QTest::newRow("listed by unzip, made on Windows, index.html a folder listed twice")
            << ZipRecords::madeOnDos(
                   zipOf(patched(withFolder(with(without(package(v), QStringLiteral("index.html")),
                                                 QStringLiteral("index.html/x.js"), "x"),
                                            QStringLiteral("indexYhtml")),
                                 "indexYhtml/", "index.html/")),
                   true)
            << v << 200 << true << incomplete << QString();
        // Edits a copy, so every other row still gets the unmodified valid archive.
        QByteArray misstated = valid;
        ZipRecords::misstateSize(misstated, "index.html");
        QTest::newRow("size other than the listed one")
            << misstated << v << 200 << true << incomplete << QString();
        QTest::newRow("listed by unzip, size other than the listed one")
            << ZipRecords::madeOnDos(misstated) << v << 200 << true << incomplete << QString();
        QByteArray shared = zipOf(with(package(v), QStringLiteral("docs/copy.js"),
                                       "var sealed = 1;\n"));
        // Per the row name, docs/copy.js is made to share its data with encrypted.js.
        ZipRecords::shareData(shared, "docs/copy.js", "encrypted.js");
        QTest::newRow("entries sharing their data")
            << shared << v << 200 << true << incomplete << QString();
        QTest::newRow("encrypted entries")
            << encryptedZipOf(package(v)) << v << 200 << true << incomplete << QString();
        QTest::newRow("listed by unzip, encrypted entries")
            << ZipRecords::madeOnDos(encryptedZipOf(package(v))) << v << 200 << true << incomplete
            << QString();
        // Cutting the last 40 bytes removes the end-of-central-directory record, which is at least
        // 22 bytes. The unpacking tool's own error text then follows the fixed message.
        QTest::newRow("truncated zip")
            << valid.left(valid.size() - 40) << v << 200 << true
            << QStringLiteral("离线分析安装包解压失败：")
            << QStringLiteral("End-of-central-directory signature not found");
        // The archive is sound, but the expected digest is not its own.
        QTest::newRow("SHA-256 mismatch")
            << valid << v << 200 << false
            << QStringLiteral("离线分析安装包 SHA-256 校验失败，已拒绝安装。") << QString();
        QTest::newRow("HTTP 404") << valid << v << 404 << true
                                  << QStringLiteral("离线分析下载失败。") << QString();
        // Only 2xx counts as a download, so a 304 fails like a 404.
        QTest::newRow("HTTP 304") << valid << v << 304 << true
                                  << QStringLiteral("离线分析下载失败。") << QString();
    }
    void refusals()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, version);
        QFETCH(int, status);
        QFETCH(bool, digestMatches);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        installBaseline();

        PluginRelease release = releaseFor(version, archive, status);
        // sha256 of unrelated text gives a well-formed digest that differs from the archive's.
        if (!digestMatches)
            release.sha256 = sha256(QStringLiteral("something else"));
        const auto outcome = install(release);

        // finished rules out awaitTask giving up on a hung install, and error must be set.
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        if (detail.isEmpty()) {
            QCOMPARE(outcome.errorText(), message);
        } else {
            QVERIFY2(outcome.errorText().startsWith(message), qPrintable(outcome.errorText()));
            QVERIFY2(outcome.errorText().contains(detail), qPrintable(outcome.errorText()));
        }
        // The previous installation is untouched and still served.
        QCOMPARE(installedVersion(), QStringLiteral("1.0.0"));
        QCOMPARE(servedIndex(), indexFor(QStringLiteral("1.0.0")));
        QVERIFY(
            QFile::exists(offlineAnalysisInstallDir() + QStringLiteral("/assets/app-1.0.0.css")));
        // Neither escape target may exist afterwards. This is checked on every row, not only on
        // the escaping ones.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/escape.txt")));
        QVERIFY(!QFile::exists(offlineAnalysisSupportDir() + QStringLiteral("/escape.txt")));
        verifyNoLeftovers();
    }

    // Held on the unpacked tree too: a root's three names are regular files.
    void packageRootHoldsFiles_data()
    {
        QTest::addColumn<QString>("replaced");
        QTest::addColumn<QString>("by");
        // Complete row: all three names are regular files and the root must be found.
        QTest::newRow("complete") << QString() << QString();
        QTest::newRow("index.html a folder") << QStringLiteral("index.html")
                                             << QStringLiteral("folder");
        QTest::newRow("version.json a folder") << QStringLiteral("version.json")
                                               << QStringLiteral("folder");
        QTest::newRow("encrypted.js a pipe") << QStringLiteral("encrypted.js")
                                             << QStringLiteral("fifo");
    }
    void packageRootHoldsFiles()
    {
        QFETCH(QString, replaced);
        QFETCH(QString, by);
        QTemporaryDir staging;
        const QString root = staging.filePath(QStringLiteral("drg-dip"));
        // Writes the three names under drg-dip. At most one of them is replaced, either by a
        // folder or by a FIFO.
        for (const char *name : {"index.html", "encrypted.js", "version.json"}) {
            const QString path = root + u'/' + QLatin1String(name);
            if (replaced == QLatin1String(name) && by == QLatin1String("folder")) {
                // The folder gets a child so it is not empty.
                QVERIFY(QDir().mkpath(path + QStringLiteral("/x")));
            } else if (replaced == QLatin1String(name)) {
                // A FIFO is no regular file, so the root must be refused even though the name
                // exists.
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            } else {
                QDir().mkpath(root);
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        // locatePackageRoot either returns drg-dip's path, which only the complete row may get, or
        // throws the incomplete-structure error.
        try {
            QCOMPARE(OfflineAnalysisPackage::locatePackageRoot(staging.path()), root);
            QVERIFY(replaced.isEmpty());
        } catch (const AuthToolError &error) {
            QVERIFY(!replaced.isEmpty());
            QCOMPARE(error.text(), QStringLiteral("离线分析安装包结构不完整。"));
        }
    }

    // What unzip writes beyond the listing (a folder under a name it changed, say) is no
    // part of the package; the folders on the way to listed entries are.
    void unpackedTreeHoldsOnlyTheListed_data()
    {
        QTest::addColumn<bool>("folderEntries");
        QTest::addColumn<QString>("extra"); // "folder/" or "file"; none when empty
        QTest::newRow("as unpacked") << true << QString();
        QTest::newRow("as unpacked, no folder listed") << false << QString();
        QTest::newRow("an unlisted folder") << true << QStringLiteral("assets/d/");
        QTest::newRow("an unlisted folder, no folder listed") << false << QStringLiteral("d/");
        QTest::newRow("an unlisted file") << true << QStringLiteral("assets/d.js");
    }
    void unpackedTreeHoldsOnlyTheListed()
    {
        QFETCH(bool, folderEntries);
        QFETCH(QString, extra);
        QTemporaryDir work;
        QTemporaryDir tree;
        writeFixtureFiles(tree, package(QStringLiteral("1.0.0")).files);
        const QString archive = work.filePath(QStringLiteral("package.zip"));
        QProcess zip;
        zip.setWorkingDirectory(tree.path());
        // -D stops zip from storing folder entries, so the listing names only files. The validator
        // must then accept the folders that are implied by file paths.
        zip.start(QStringLiteral("/usr/bin/zip"),
                  {folderEntries ? QStringLiteral("-qr") : QStringLiteral("-qrD"), archive,
                   QStringLiteral(".")});
        QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
        const QString staging = work.filePath(QStringLiteral("staging"));
        try {
            // The entry list is taken from the archive before unpacking, and the unpacked tree is
            // checked against that list afterwards.
            const auto entries = OfflineAnalysisPackage::validateArchiveEntries(archive);
            QVERIFY(QDir().mkpath(staging));
            const auto unpacking = platform::SystemTools::zipExtraction(archive, staging);
            OfflineAnalysisPackage::runProcess(unpacking.executable, unpacking.arguments);
            // Extra is added after unzip ran and before validation, so it plays something unzip
            // wrote without listing it.
            if (extra.endsWith(u'/'))
                QVERIFY(QDir().mkpath(staging + u'/' + extra));
            else if (!extra.isEmpty())
                writeFile(staging + u'/' + extra, "x");
            OfflineAnalysisPackage::validateUnpackedEntries(entries, staging);
            // Validation passing is only right when nothing was added.
            QVERIFY(extra.isEmpty());
        } catch (const AuthToolError &error) {
            QVERIFY2(!extra.isEmpty(), qPrintable(error.text()));
            QCOMPARE(error.text(), QStringLiteral("离线分析安装包结构不完整。"));
        }
    }

    // A release without a download address fails before any request or any folder is made.
    void releaseWithoutAddressCreatesNothing()
    {
        PluginRelease release;
        release.version = QStringLiteral("1.2.0");
        release.sha256 = sha256(QString());
        const auto outcome = install(release);
        QCOMPARE(outcome.errorText(), QStringLiteral("授权服务未返回离线分析下载地址。"));
        QVERIFY(!platform::entryExists(offlineAnalysisSupportDir()));
        QVERIFY(m_service.requests().isEmpty());
    }

    // A step of the swap fails: before the new version is in place the old one comes back
    // whole; after it, the new one stays and the backup is left for the next install.
    void swapStepFails_data()
    {
        QTest::addColumn<SwapStep>("step");
        QTest::addColumn<bool>("newVersionStays");
        QTest::newRow("moving the old version aside") << SwapStep::movingPreviousAside << false;
        QTest::newRow("moving the new version in") << SwapStep::movingPackageIn << false;
        QTest::newRow("removing the backup") << SwapStep::removingBackup << true;
    }
    void swapStepFails()
    {
        QFETCH(SwapStep, step);
        QFETCH(bool, newVersionStays);
        installBaseline();
        const QStringList oldFiles = entriesIn(offlineAnalysisInstallDir());

        // The hook is called at each swap step. Throwing EIO at the chosen step plays a failed
        // rename or removal there.
        setSwapStepHookForTesting([step](SwapStep now) {
            if (now == step)
                throw PlatformError::fromErrno(EIO, QStringLiteral("injected"));
        });
        const auto outcome =
            install(releaseFor(QStringLiteral("1.2.0"), zipOf(package(QStringLiteral("1.2.0")))));
        // Cleared right away, so the follow-up install and the checks run without injected faults.
        setSwapStepHookForTesting({});

        QStringList backups =
            entriesIn(offlineAnalysisSupportDir()).filter(QStringLiteral("app.backup-"));
        if (newVersionStays) {
            QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
            QCOMPARE(installedVersion(), QStringLiteral("1.2.0"));
            // A backup that cannot be removed is no install failure. The install logs one line and
            // leaves that one backup behind.
            QCOMPARE(m_log.size(), 1);
            QVERIFY2(m_log.first().startsWith(
                         QStringLiteral("离线分析旧版本备份未能删除，将在下次安装时清理：")),
                     qPrintable(m_log.first()));
            QCOMPARE(backups.size(), 1);
            // The next install clears it.
            const auto next = install(
                releaseFor(QStringLiteral("1.3.0"), zipOf(package(QStringLiteral("1.3.0")))));
            QVERIFY2(next.succeeded(), qPrintable(next.errorText()));
            verifyNoLeftovers();
            return;
        }
        // The error text is the injected message, ": " and the system's text for EIO, passed
        // through unchanged.
        QCOMPARE(outcome.errorText(),
                 QStringLiteral("injected: ") + QString::fromLocal8Bit(std::strerror(EIO)));
        QCOMPARE(installedVersion(), QStringLiteral("1.0.0"));
        // The same entries as before the attempt, so the old version came back whole.
        QCOMPARE(entriesIn(offlineAnalysisInstallDir()), oldFiles);
        QCOMPARE(servedIndex(), indexFor(QStringLiteral("1.0.0")));
        verifyNoLeftovers();
    }

    void leftoversOfInterruptedInstalls()
    {
        installBaseline();
        QDir support(offlineAnalysisSupportDir());
        // An interrupted swap: the old version sits at a backup name, the install folder is
        // missing; beside it a staging folder and a partial archive.
        QVERIFY(support.rename(QStringLiteral("app"),
                               QStringLiteral("app.backup-0D1E9D5B-6E63-4C22-9E1D-3E2F1A0B4C5D")));
        QVERIFY(
            support.mkpath(QStringLiteral("app.staging-0D1E9D5B-6E63-4C22-9E1D-AAAAAAAAAAAA/x")));
        // An empty file in the download folder plays a partial archive.
        QFile partial(offlineAnalysisDownloadDir() + QStringLiteral("/offline-analysis-X.zip"));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.close();

        // Even an install that then fails keeps the installation it found.
        const auto outcome =
            install(releaseFor(QStringLiteral("1.2.0"), zipOf(package("1.2.0")), 404));
        QCOMPARE(outcome.errorText(), QStringLiteral("离线分析下载失败。"));
        QCOMPARE(installedVersion(), QStringLiteral("1.0.0"));
        verifyNoLeftovers();
    }

    void uninstallRemovesOnlyTheApplication()
    {
        // Uninstalling with nothing installed must not throw.
        uninstall(); // nothing installed
        QCOMPARE(installedVersion(), std::nullopt);

        installBaseline();
        uninstall();
        QCOMPARE(installedVersion(), std::nullopt);
        QVERIFY(!platform::entryExists(offlineAnalysisInstallDir()));
        // uninstall removes the application only, and the downloads folder stays a real directory.
        QVERIFY(platform::isRealDirectory(offlineAnalysisDownloadDir()));

        // An install folder that is a link: the link goes, what it points at stays.
        QTemporaryDir elsewhere;
        QFile kept(elsewhere.filePath(QStringLiteral("version.json")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("{\"version\":\"9\"}");
        kept.close();
        // The install folder becomes a symlink to a folder whose version.json reads 9, and
        // installedVersion reads through the link.
        QVERIFY(QFile::link(elsewhere.path(), offlineAnalysisInstallDir()));
        QCOMPARE(installedVersion(), QStringLiteral("9"));
        uninstall();
        QVERIFY(!platform::entryExists(offlineAnalysisInstallDir()));
        // uninstall removed the link itself and left the target's file in place.
        QVERIFY(QFile::exists(kept.fileName()));
    }

    // Past its limit a download stops: the partial file goes and the installation stays.
    void oversizedPackageStopsTheDownload_data() { addOversizedDownloadRows(maxPackageBytes); }
    void oversizedPackageStopsTheDownload()
    {
        QFETCH(FakeResponse, response);
        QFETCH(qint64, limit);
        installBaseline();
        // A shorter idle timeout bounds rows whose server stalls. cleanup restores 60 seconds.
        NetworkSession::shared().setIdleTimeout(std::chrono::seconds(20));
        // The empty archive only builds the release. The route is then replaced by the row's
        // response.
        PluginRelease release = releaseFor(QStringLiteral("1.2.0"), {});
        m_service.on("GET", QStringLiteral("/pkg.zip"), response);

        // The row's limit is passed in place of the default cap, and no log callback is given.
        const auto outcome = awaitTask(OfflineAnalysisManager::install(release, {}, limit),
                                       std::chrono::seconds(60));
        QVERIFY(outcome.finished);
        // The failure must have the DownloadLimitExceeded type, not just carry its message.
        const auto error = outcome.errorAs<DownloadLimitExceeded>();
        QVERIFY2(error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.errorText(), QStringLiteral("下载内容超出了允许的大小。"));
        QCOMPARE(installedVersion(), QStringLiteral("1.0.0"));
        verifyNoLeftovers();
    }

    // A refused download ends at its head, however long its body: the installation stays.
    void refusedDownloadEndsAtTheHead_data()
    {
        QTest::addColumn<FakeResponse>("response");
        const QList<QPair<QByteArray, FakeResponse>> answers = refusedDownloadAnswers();
        for (const auto &[name, response] : answers)
            QTest::newRow(name.constData()) << response;
    }
    void refusedDownloadEndsAtTheHead()
    {
        QFETCH(FakeResponse, response);
        installBaseline();
        NetworkSession::shared().setIdleTimeout(std::chrono::seconds(20));
        const PluginRelease release = releaseFor(QStringLiteral("1.2.0"), {});
        m_service.on("GET", QStringLiteral("/pkg.zip"), response);

        const auto outcome =
            awaitTask(OfflineAnalysisManager::install(release), std::chrono::seconds(10));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), QStringLiteral("离线分析下载失败。"));
        QCOMPARE(installedVersion(), QStringLiteral("1.0.0"));
        verifyNoLeftovers();
    }

    // Killed exactly at the swap: no install folder, the previous version at its backup
    // name. Reading the installed version puts the newest complete backup back.
    void interruptedSwapIsMendedWhenTheVersionIsRead_data()
    {
        QTest::addColumn<QStringList>("backups"); // "<version>", "<version>:<damage>"
        QTest::addColumn<bool>("installFolder");
        QTest::addColumn<std::optional<QString>>("installed");
        QTest::addColumn<QStringList>("left"); // backups still there afterwards
        using V = std::optional<QString>;
        // With no install folder, the single complete backup is put back in place.
        QTest::newRow("one backup") << QStringList{"1.0.0"} << false << V("1.0.0")
                                    << QStringList();
        QTest::newRow("the newest of several")
            << QStringList{"0.8.0", "1.0.0", "0.9.0"} << false << V("1.0.0")
            << QStringList{"0.8.0", "0.9.0"};
        // A damaged newest backup is skipped in favour of the next newest, and the damaged one is
        // left where it is.
        QTest::newRow("newest without index.html")
            << QStringList{"0.9.0", "1.0.0:no index"} << false << V("0.9.0")
            << QStringList{"1.0.0:no index"};
        QTest::newRow("newest with a version.json that is no JSON")
            << QStringList{"0.9.0", "1.0.0:bad json"} << false << V("0.9.0")
            << QStringList{"1.0.0:bad json"};
        QTest::newRow("newest with a FIFO for version.json")
            << QStringList{"0.9.0", "1.0.0:fifo"} << false << V("0.9.0")
            << QStringList{"1.0.0:fifo"};
        QTest::newRow("newest is a link to a package elsewhere")
            << QStringList{"0.9.0", "1.0.0:link"} << false << V("0.9.0")
            << QStringList{"1.0.0:link"};
        // A backup that is a symlink is never restored, even when it is the only one, so nothing
        // counts as installed.
        QTest::newRow("only a link") << QStringList{"1.0.0:link"} << false << V()
                                     << QStringList{"1.0.0:link"};
        // With an install folder present nothing is mended: the installed 1.2.0 is read and the
        // backup stays.
        QTest::newRow("install folder in place")
            << QStringList{"1.0.0"} << true << V("1.2.0") << QStringList{"1.0.0"};
    }
    void interruptedSwapIsMendedWhenTheVersionIsRead()
    {
        QFETCH(QStringList, backups);
        QFETCH(bool, installFolder);
        QFETCH(std::optional<QString>, installed);
        QFETCH(QStringList, left);
        QTemporaryDir elsewhere;
        const QDir support(offlineAnalysisSupportDir());
        QVERIFY(QDir().mkpath(support.path()));
        if (installFolder)
            writePackageFolder(offlineAnalysisInstallDir(), QStringLiteral("1.2.0"));
        QMap<QString, QString> names; // backup name -> its row text
        for (qsizetype i = 0; i < backups.size(); ++i) {
            const QStringList parts = backups.at(i).split(u':');
            // Backups are named by letter A, B, C in row order, so name order says nothing about
            // age. Only the stamps below do.
            const QString name = QStringLiteral("app.backup-%1A1E9D5B-6E63-4C22-9E1D-3E2F1A0B4C5D")
                                     .arg(QChar(char16_t(u'A' + i)));
            const QString path = support.filePath(name);
            const QString damage = parts.value(1);
            // A link backup points at a complete package in a separate temporary folder.
            if (damage == QLatin1String("link")) {
                writePackageFolder(elsewhere.filePath(name), parts.first());
                QVERIFY(QFile::link(elsewhere.filePath(name), path));
            } else {
                writePackageFolder(path, parts.first());
            }
            if (damage == QLatin1String("no index"))
                QVERIFY(QFile::remove(path + QStringLiteral("/index.html")));
            if (damage == QLatin1String("bad json"))
                writeFile(path + QStringLiteral("/version.json"), "{\"version\":");
            if (damage == QLatin1String("fifo")) {
                QVERIFY(QFile::remove(path + QStringLiteral("/version.json")));
                QCOMPARE(::mkfifo(QFile::encodeName(path + QStringLiteral("/version.json")), 0644),
                         0);
            }
            // A higher version is a newer backup.
            const qint64 stamp = 1700000000 + QString(parts.first()).remove(u'.').toLongLong() * 100;
            // For a link the target folder is stamped, because utime follows symlinks.
            if (damage != QLatin1String("link"))
                setModificationDate(path, stamp);
            else
                setModificationDate(elsewhere.filePath(name), stamp);
            names.insert(name, backups.at(i));
        }

        QStringList log;
        // Reading the version is what triggers the mending, and any restore is logged through this
        // callback.
        const std::optional<QString> version =
            installedVersion([&log](const QString &line) { log.append(line); });

        QCOMPARE(version, installed);
        QStringList remaining;
        for (const QString &name : entriesIn(support.path()).filter(QStringLiteral("app.backup-")))
            remaining.append(names.value(name));
        remaining.sort();
        left.sort();
        QCOMPARE(remaining, left);
        // A restore, and its single log line, happens only when there was no install folder and
        // some backup was usable.
        const bool restored = !installFolder && installed;
        QCOMPARE(log, restored ? QStringList{QStringLiteral("离线分析上次安装被中断，已恢复原有版本 ") +
                                             *installed + QStringLiteral("。")}
                               : QStringList());
        if (restored) {
            QVERIFY(platform::isRealDirectory(offlineAnalysisInstallDir()));
            // The restored folder is a real directory and serves the restored version's index.
            QCOMPARE(servedIndex(), indexFor(*installed));
        }
    }

    // A removal killed while it deletes leaves nothing that counts as installed, and the
    // next removal or install clears what it left.
    void removalKilledMidwayLeavesNothingInstalled()
    {
        installBaseline();
        // The hook deletes index.html and encrypted.js from the folder being removed, then throws
        // to play a process killed midway.
        setRemovalHookForTesting([](const QString &folder) {
            QFile::remove(folder + QStringLiteral("/index.html"));
            QFile::remove(folder + QStringLiteral("/encrypted.js"));
            throw Killed();
        });
        QVERIFY_THROWS_EXCEPTION(Killed, uninstall());
        setRemovalHookForTesting({});

        // What the broken removal left does not count as installed, and no backup was made that
        // could bring it back.
        QCOMPARE(installedVersion(), std::nullopt);
        QVERIFY(!platform::entryExists(offlineAnalysisInstallDir()));
        QCOMPARE(entriesIn(offlineAnalysisSupportDir()).filter(QStringLiteral("app.backup-")),
                 QStringList());
        // A second removal clears the remains, leaving only downloads in the support folder.
        uninstall();
        QCOMPARE(entriesIn(offlineAnalysisSupportDir()), QStringList{"downloads"});
    }

    // A backup an earlier install left behind goes with the removal: nothing can bring the
    // removed version back, not the next start and not a failed install.
    void removalTakesLeftoverBackups()
    {
        installBaseline();
        const QString backup = offlineAnalysisSupportDir() +
                               QStringLiteral("/app.backup-0D1E9D5B-6E63-4C22-9E1D-3E2F1A0B4C5D");
        // A 0.9.0 backup, as an earlier install could have left it.
        writePackageFolder(backup, QStringLiteral("0.9.0"));

        QStringList log;
        // Removing leftover backups is silent: nothing is logged.
        uninstall([&log](const QString &line) { log.append(line); });
        QCOMPARE(log, QStringList());
        QCOMPARE(entriesIn(offlineAnalysisSupportDir()), QStringList{"downloads"});
        QCOMPARE(installedVersion(), std::nullopt);
        // A failing install afterwards finds no backup to mend from, so nothing comes back.
        const auto outcome =
            install(releaseFor(QStringLiteral("1.2.0"), zipOf(package("1.2.0")), 404));
        QCOMPARE(outcome.errorText(), QStringLiteral("离线分析下载失败。"));
        QCOMPARE(installedVersion(), std::nullopt);
    }

    // A FIFO in place of the installed version.json never holds up the read.
    void installedVersionNeverWaitsOnAFifo()
    {
        QVERIFY(QDir().mkpath(offlineAnalysisInstallDir()));
        QCOMPARE(::mkfifo(QFile::encodeName(offlineAnalysisInstallDir() +
                                            QStringLiteral("/version.json")),
                          0644),
                 0);
        // A FIFO in place of version.json reads as nothing installed instead of blocking the call.
        QCOMPARE(installedVersion(), std::nullopt);
    }

    // The version field may be a string or a number, so 2 reads as "2". A missing field, text that
    // is not JSON, or a top-level array all give no version.
    void installedVersionOfUnreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QString>>("version");
        QTest::newRow("version") << QByteArray("{\"version\":\"1.1.2\"}")
                                 << std::optional<QString>(QStringLiteral("1.1.2"));
        QTest::newRow("number") << QByteArray("{\"version\":2}")
                                << std::optional<QString>(QStringLiteral("2"));
        QTest::newRow("no version")
            << QByteArray("{\"productCode\":\"x\"}") << std::optional<QString>();
        QTest::newRow("not JSON") << QByteArray("1.1.2") << std::optional<QString>();
        QTest::newRow("array") << QByteArray("[\"1.1.2\"]") << std::optional<QString>();
    }
    void installedVersionOfUnreadableFiles()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QString>, version);
        QVERIFY(QDir().mkpath(offlineAnalysisInstallDir()));
        QFile file(offlineAnalysisInstallDir() + QStringLiteral("/version.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        QCOMPARE(installedVersion(), version);
    }
};

HALVRA_TEST_GUILESS_MAIN(TestOfflineAnalysisManager)
#include "tst_offlineanalysismanager.moc"
