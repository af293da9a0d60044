// The self-update: download, checks and hand-over to the installer against the fake service,
// the trust rule, and the start-up clean-up of the update folder.

#include "AwaitTask.h"
#include "BundleFixture.h"
#include "FakeService.h"
#include "TestHome.h"

#include "core/FileLayout.h"
#include "platform/Sha256.h"
#include "service/NetworkSession.h"
#include "update/ManagerUpdater.h"

#include <QRegularExpression>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using BundleFixture::Keys;

namespace {

// The fake service serves the image here. The path lies under /downloads/halvra-tools/ and ends in
// "-macOS.dmg", which the trust rows show an address must do.
const QString imageAddress = QStringLiteral("/downloads/halvra-tools/Halvra-9.9.0-macOS.dmg");
const QString installerName = QStringLiteral("HalvraManagerInstaller.app");
const QString toolName = QStringLiteral("Halvra 管理工具");
const QString upToDateText = QStringLiteral("当前管理工具已是最新版。");
const QString untrustedText = QStringLiteral("管理工具更新地址不受信任，已拒绝下载。");
const QString sizeText = QStringLiteral("管理工具安装包大小校验失败，已拒绝更新。");
const QString hashText = QStringLiteral("管理工具安装包 SHA-256 校验失败，已拒绝更新。");
const QString mismatchText = QStringLiteral("管理工具安装包身份或版本不匹配，已拒绝更新。");
const QString refusedImageText = QStringLiteral("管理工具 DMG 挂载失败。");
// Starts with "^", so `hostileReleasesAreRefused` matches it as a pattern: the detail after the
// colon varies.
const QString preparationFailed = QStringLiteral("^管理工具更新准备失败：.+");

// What the update image's two bundles say about themselves.
struct ImageSpec
{
    // Production identifiers by default. `packedImage` fills in both versions and the base URL
    // before a row's `shape` hook runs.
    QString installerId = QStringLiteral("halvrasoft.wps.analysis.installer");
    QString installerVersion;
    QString baseURL;
    QString environment = QStringLiteral("production");
    QString embeddedId = QStringLiteral("halvrasoft.wps.analysis.auth-tool");
    QString embeddedVersion;
    bool embedded = true;
};

// How the release is served; rows change it after the record is made for the packed image.
struct Serving
{
    // Built by `releaseFor` from the packed bytes, so its size and digest match unless a `serving`
    // hook changes them.
    ManagerRelease release;
    FakeResponse response;
    QUrl base;
    // The second fake service on its own port, used by the "other port" and cross-origin redirect
    // rows.
    FakeService *other = nullptr;
};

// One refused case. Each hook runs at its own stage: `shape` before the tree is written, `tree`
// after it, `bytes` after packing, and `serving` after the release record is made. Hooks left
// empty are skipped.
struct Hostile
{
    // Used for both bundles' versions and for the release record's version.
    QString version = QStringLiteral("9.9.0");
    std::function<void(ImageSpec &)> shape = {};
    std::function<void(const QString &root)> tree = {};
    std::function<void(QByteArray &image)> bytes = {};
    std::function<void(Serving &)> serving = {};
    // The exact text, or a pattern when it begins with "^".
    QString expected = {};
};

// Writes the installer bundle with four keys and a script that touches ~/installer-started, then
// the embedded tool unless `embedded` is false. It also adds a relative link that stays inside the
// installer bundle, so a passing run shows such links are accepted.
void writeImageTree(const QString &root, const ImageSpec &shape)
{
    const QString installer = root + u'/' + installerName;
    BundleFixture::makeBundle(
        installer,
        {{QStringLiteral("CFBundleIdentifier"), shape.installerId},
         {QStringLiteral("CFBundleShortVersionString"), shape.installerVersion},
         {QStringLiteral("HalvraServiceBaseURL"), shape.baseURL},
         {QStringLiteral("HalvraTargetEnvironment"), shape.environment}},
        R"(touch "$HOME/installer-started")");
    if (shape.embedded)
        BundleFixture::makeBundle(
            installer + QStringLiteral("/Contents/Resources/") + toolName + QStringLiteral(".app"),
            {{QStringLiteral("CFBundleIdentifier"), shape.embeddedId},
             {QStringLiteral("CFBundleShortVersionString"), shape.embeddedVersion}});
    // Links within a bundle, as bundles hold them, go along with it.
    QVERIFY(QFile::link(QStringLiteral("../Info.plist"),
                        installer + QStringLiteral("/Contents/Resources/Info.plist")));
}

// Nests the Info.plist at `plist` 50,000 levels deep, its keys kept.
void deepen(const QString &plist)
{
    // Replaces each "</dict>" with a "Nested" key holding 50,000 nested arrays, opened and then
    // closed. The file stays valid XML with its original keys, only far deeper.
    constexpr int levels = 50000;
    QByteArray xml = BundleFixture::readFile(plist);
    QVERIFY(xml.contains("</dict>"));
    xml.replace("</dict>", "<key>Nested</key>" + QByteArray("<array>").repeated(levels) +
                               QByteArray("</array>").repeated(levels) + "</dict>");
    QVERIFY(BundleFixture::writeFile(plist, xml));
}

void symlinkAt(const QString &target, const QString &link)
{
    // A raw symlink, so the target text is stored exactly as given and relative targets are not
    // resolved here.
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
            0);
}

void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    // Sets both access and modification time to the given second. AT_SYMLINK_NOFOLLOW changes a
    // link's own time, which is what gives the "link" entry in the cleanup test its age.
    const timespec times[2] = {{time_t(secondsSinceEpoch), 0}, {time_t(secondsSinceEpoch), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
             0);
}

} // namespace

// Needed so Hostile can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Hostile)

class TestManagerUpdater final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void downloadsChecksAndStartsTheInstaller_data();
    void downloadsChecksAndStartsTheInstaller();
    void hostileReleasesAreRefused_data();
    void hostileReleasesAreRefused();
    void refusedDownloadEndsAtTheHead_data();
    void refusedDownloadEndsAtTheHead();
    void installerThatCannotStartStaysStaged();
    void stagingKeepsHolesAndDropsSetuidBits();
    void trustRule_data();
    void trustRule();
    void cleanupRemovesOnlyStaleEntries();

private:
    // Holds the "outside" folder that the cleanup test's link points to.
    QTemporaryDir m_dir;
    FakeService m_service;
    FakeService m_other;
    // The running tool: version 1.0.0, its update folder, and a configuration whose base URL is
    // the fake service. It is set once in `initTestCase`.
    ManagerUpdater::RunningTool m_tool;
    // The installed app, whose "marker" reads "old". Every update slot checks it is unchanged.
    QString m_installed;

    QString home() const { return QDir::homePath(); }
    QString startedMarker() const { return home() + QStringLiteral("/installer-started"); }
    QByteArray packedImage(const Hostile &hostile);
    ManagerRelease releaseFor(const QByteArray &image, const QString &version) const;
    TaskOutcome<void> runUpdate(const ManagerRelease &release);
    QStringList updateFolderEntries() const;
    void verifyInstalledBundleUnchanged() const;
};

void TestManagerUpdater::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_service.trustInSession();
    // A download that ignored its limit would end as an idle time-out, not hang the test.
    NetworkSession::shared().setIdleTimeout(10s);
    const QString base = m_service.baseURL().toString();
    // The comparison confirms the service address read from the info is the one the trust rule
    // will check addresses against.
    m_tool.configuration = Configuration::fromInfo({{QStringLiteral("HalvraServiceBaseURL"), base}},
                                                   QStringLiteral("127.0.0.1"));
    QCOMPARE(m_tool.configuration.officialClientAuthBaseURL, base);
    m_tool.appVersion = QStringLiteral("1.0.0");
    m_tool.managerUpdateDir = FileLayout::current().managerUpdateDir();

    m_installed = FileLayout::current().installedManagementAppURL(toolName);
    BundleFixture::makeBundle(
        m_installed, {{QStringLiteral("CFBundleIdentifier"),
                       QStringLiteral("halvrasoft.wps.analysis.auth-tool")},
                      {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0.0")}});
    QVERIFY(BundleFixture::writeFile(m_installed + QStringLiteral("/marker"), "old"));
}

void TestManagerUpdater::init()
{
    // Emptying the update folder makes `updateFolderEntries` count only what this slot staged.
    // Removing the marker makes a started installer visible.
    m_service.reset();
    m_other.reset();
    QDir(m_tool.managerUpdateDir).removeRecursively();
    QFile::remove(startedMarker());
}

// Builds, hooks and packs the tree in a temporary folder that is removed on return. It returns an
// empty array if packing fails, which callers check.
QByteArray TestManagerUpdater::packedImage(const Hostile &hostile)
{
    QTemporaryDir work;
    ImageSpec shape;
    shape.installerVersion = shape.embeddedVersion = hostile.version;
    shape.baseURL = m_tool.configuration.officialClientAuthBaseURL;
    if (hostile.shape)
        hostile.shape(shape);
    const QString root = work.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    writeImageTree(root, shape);
    if (hostile.tree)
        hostile.tree(root);
    const QString image = work.filePath(QStringLiteral("image.sqfs"));
    if (!BundleFixture::packImage(root, image))
        return {};
    QByteArray bytes = BundleFixture::readFile(image);
    if (hostile.bytes)
        hostile.bytes(bytes);
    return bytes;
}

// Size and digest come from the bytes actually served. A `bytes` hook therefore still yields a
// matching record, so the failure shows up later, in preparation.
ManagerRelease TestManagerUpdater::releaseFor(const QByteArray &image, const QString &version) const
{
    ManagerRelease release;
    release.downloadURL = m_service.url(imageAddress);
    release.fileName = QStringLiteral("Halvra-macOS.dmg");
    release.fileSize = image.size();
    release.sha256 = platform::sha256(image);
    release.version = version;
    return release;
}

TaskOutcome<void> TestManagerUpdater::runUpdate(const ManagerRelease &release)
{
    // Allows 60 s; `outcome.finished` tells a refusal apart from a run that hit the limit.
    return awaitTask(ManagerUpdater::downloadAndLaunch(release, m_tool), 60s);
}

QStringList TestManagerUpdater::updateFolderEntries() const
{
    // Includes hidden and system entries, so a stray dot file or special file counts as a
    // leftover.
    return QDir(m_tool.managerUpdateDir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestManagerUpdater::verifyInstalledBundleUnchanged() const
{
    QCOMPARE(BundleFixture::readFile(m_installed + QStringLiteral("/marker")), QByteArray("old"));
}

void TestManagerUpdater::downloadsChecksAndStartsTheInstaller_data()
{
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<bool>("endlessRedirect"); // the redirect's body never ends
    QTest::newRow("direct") << false << false;
    QTest::newRow("redirect within the service") << true << false;
    QTest::newRow("redirect within the service, endless") << true << true;
}

void TestManagerUpdater::downloadsChecksAndStartsTheInstaller()
{
    QFETCH(bool, redirected);
    QFETCH(bool, endlessRedirect);
    const QByteArray image = packedImage({});
    QVERIFY(!image.isEmpty());
    ManagerRelease release = releaseFor(image, QStringLiteral("9.9.0"));
    // The digest is compared without regard to letter case.
    release.sha256 = release.sha256.toUpper();
    const auto served = FakeResponse::raw(200, image, "application/octet-stream");
    const QString mirror = QStringLiteral("/downloads/halvra-tools/mirror-macOS.dmg");
    const QUrl target = m_service.url(mirror);
    // The endless variant sends a redirect whose body never ends. The download must follow the
    // Location header without waiting for that body.
    const FakeResponse redirect = endlessRedirect
                                      ? FakeResponse::endlessRedirect(302, target.toEncoded())
                                      : FakeResponse::redirect(302, target);
    m_service.on("GET", imageAddress, redirected ? redirect : served);
    m_service.on("GET", mirror, served);

    // The child processes of an update draw no warning from QProcess.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^QProcess")));
    const auto outcome = runUpdate(release);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(startedMarker()), 20000);
    const QStringList left = updateFolderEntries();
    QCOMPARE(left.size(), 1);
    // One entry only, named HalvraManagerUpdater-<version>-<upper-case UUID>.app. The downloaded
    // image itself is not left in the folder.
    static const QRegularExpression staged(
        QStringLiteral("^HalvraManagerUpdater-9\\.9\\.0-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                       "[0-9A-F]{4}-[0-9A-F]{12}\\.app$"));
    QVERIFY2(staged.match(left.first()).hasMatch(), qPrintable(left.first()));
    QVERIFY(QFile::exists(m_tool.managerUpdateDir + u'/' + left.first() +
                          QStringLiteral("/Contents/Resources/") + toolName +
                          QStringLiteral(".app/Contents/Info.plist")));
    // The first request for the image must be a GET with no Authorization header.
    const auto request = m_service.requests(imageAddress).value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(!request.hasHeader("Authorization"));
    verifyInstalledBundleUnchanged();
}

void TestManagerUpdater::hostileReleasesAreRefused_data()
{
    QTest::addColumn<Hostile>("hostile");
    // Builds a hook that sets the address with "%1" replaced by the service's port, so each row
    // differs from the trusted address only where it says.
    const auto serveAt = [](const QString &address) {
        return [address](Serving &s) {
            s.release.downloadURL = QUrl(address.arg(s.base.port()));
        };
    };
    const QString here = QStringLiteral("https://127.0.0.1:%1");

    // Download and its checks.
    QTest::newRow("size short") << Hostile{.serving = [](Serving &s) { s.release.fileSize += 1; },
                                           .expected = sizeText};
    QTest::newRow("size long") << Hostile{.serving = [](Serving &s) { s.release.fileSize -= 1; },
                                          .expected = sizeText};
    // Only the head comes: the download must stop before any body.
    QTest::newRow("Content-Length over the size")
        << Hostile{.serving =
                       [](Serving &s) {
                           // The head announces one byte more than the release size, with an empty
                           // body, so the refusal must come from the head alone.
                           s.response =
                               FakeResponse::raw(200, {}).announcing(s.release.fileSize + 1);
                       },
                   .expected = sizeText};
    QTest::newRow("endless body") << Hostile{
        .serving = [](Serving &s) { s.response = FakeResponse::endless(); }, .expected = sizeText};
    QTest::newRow("hash") << Hostile{
        .serving = [](Serving &s) { s.release.sha256 = platform::sha256("x"); },
        .expected = hashText};

    // The address.
    QTest::newRow("http") << Hostile{
        .serving = serveAt(QStringLiteral("http://127.0.0.1:%1") + imageAddress),
        .expected = untrustedText};
    QTest::newRow("other host") << Hostile{
        .serving = serveAt(QStringLiteral("https://localhost:%1") + imageAddress),
        .expected = untrustedText};
    // Same host, but the other service's port.
    QTest::newRow("other port") << Hostile{
        .serving = [](Serving &s) { s.release.downloadURL = s.other->url(imageAddress); },
        .expected = untrustedText};
    QTest::newRow("query") << Hostile{.serving = serveAt(here + imageAddress + "?v=1"),
                                      .expected = untrustedText};
    QTest::newRow("fragment") << Hostile{.serving = serveAt(here + imageAddress + "#v"),
                                         .expected = untrustedText};
    // The path normalises back into the same folder, yet the address is still refused.
    QTest::newRow("dot segment") << Hostile{
        .serving = serveAt(here + "/downloads/halvra-tools/../halvra-tools/Halvra-macOS.dmg"),
        .expected = untrustedText};
    QTest::newRow("suffix case") << Hostile{
        .serving = serveAt(here + "/downloads/halvra-tools/Halvra-macos.dmg"),
        .expected = untrustedText};
    // The real image moves to the other service, and the main service answers with a 302 to it.
    QTest::newRow("redirect to another origin")
        << Hostile{.serving =
                       [](Serving &s) {
                           s.other->on("GET", imageAddress, s.response);
                           s.response = FakeResponse::redirect(302, s.other->url(imageAddress));
                       },
                   .expected = untrustedText};

    // The version.
    QTest::newRow("version not newer")
        << Hostile{.version = QStringLiteral("1.0.0"), .expected = upToDateText};
    QTest::newRow("version with /")
        << Hostile{.version = QStringLiteral("9.9.0-a/b"), .expected = mismatchText};
    // Not a readable version either: refused before its name is looked at.
    QTest::newRow("version ..") << Hostile{.version = QStringLiteral(".."),
                                           .expected = upToDateText};

    // The image itself.
    QTest::newRow("garbage") << Hostile{
        .bytes = [](QByteArray &bytes) { bytes = QByteArray(4096, 'g'); },
        .expected = preparationFailed};
    QTest::newRow("truncated") << Hostile{.bytes =
                                              [](QByteArray &bytes) {
                                                  // Cut before the end of the file system's own
                                                  // tables ("bytes used", at 40).
                                                  qint64 used = 0;
                                                  // Reads an 8-byte value in host byte order at offset
                                                  // 40 and cuts the image to one byte less than it.
                                                  // The record is again rebuilt from the cut bytes.
                                                  std::memcpy(&used, bytes.constData() + 40,
                                                              sizeof used);
                                                  bytes.truncate(used - 1);
                                              },
                                          .expected = preparationFailed};
    QTest::newRow("absolute link") << Hostile{
        .tree = [](const QString &root) { symlinkAt(QStringLiteral("/etc"), root + "/etc"); },
        .expected = refusedImageText};
    QTest::newRow("escaping link")
        << Hostile{.tree =
                       [](const QString &root) {
                           QDir().mkpath(root + "/d");
                           // From d/, "../../x" climbs one level above the image root.
                           symlinkAt(QStringLiteral("../../x"), root + "/d/up");
                       },
                   .expected = refusedImageText};
    // Each link alone reads as inside; followed, "here/.." is the folder above.
    QTest::newRow("escaping through another link")
        << Hostile{.tree =
                       [](const QString &root) {
                           symlinkAt(QStringLiteral("."), root + "/here");
                           symlinkAt(QStringLiteral("here/.."), root + "/above");
                       },
                   .expected = refusedImageText};
    QTest::newRow("FIFO") << Hostile{
        .tree =
            [](const QString &root) {
                QCOMPARE(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
            },
        .expected = refusedImageText};
    QTest::newRow("line feed in a name") << Hostile{
        .tree = [](const QString &root) { QVERIFY(BundleFixture::writeFile(root + "/a\nb", "x")); },
        .expected = refusedImageText};

    // Links judged from their own bundle, which is copied out of the image alone.
    QTest::newRow("installer's link leading out of it")
        << Hostile{.tree =
                       [](const QString &root) {
                           // From Contents/Resources, "../../.." resolves to the image root. That
                           // is inside the image but outside the installer bundle, so it is
                           // refused as a mismatch, not as a bad image.
                           symlinkAt(QStringLiteral("../../.."),
                                     root + u'/' + installerName + "/Contents/Resources/up");
                       },
                   .expected = mismatchText};
    QTest::newRow("embedded app's link leading into the installer")
        << Hostile{.tree =
                       [](const QString &root) {
                           // From the tool's Contents, "../../../Info.plist" resolves to the
                           // installer's own Contents/Info.plist, which lies outside the embedded
                           // app's bundle.
                           symlinkAt(QStringLiteral("../../../Info.plist"),
                                     root + u'/' + installerName + "/Contents/Resources/" +
                                         toolName + ".app/Contents/installer.plist");
                       },
                   .expected = mismatchText};

    // The installer on it.
    QTest::newRow("no installer (extension in capitals)") << Hostile{
        .tree =
            [](const QString &root) {
                // With the extension in capitals, no installer bundle is found, so the installer
                // name match is case-sensitive.
                QVERIFY(QDir(root).rename(installerName, QStringLiteral("Installer.APP")));
            },
        .expected = mismatchText};
    QTest::newRow("wrong installer id")
        << Hostile{.shape = [](ImageSpec &s) { s.installerId += QStringLiteral(".other"); },
                   .expected = mismatchText};
    QTest::newRow("wrong installer version")
        << Hostile{.shape = [](ImageSpec &s) { s.installerVersion = QStringLiteral("9.9.1"); },
                   .expected = mismatchText};
    // The installer's base URL must equal the running tool's exactly; one trailing "/" is enough
    // to refuse it.
    QTest::newRow("base URL with trailing /")
        << Hostile{.shape = [](ImageSpec &s) { s.baseURL += u'/'; }, .expected = mismatchText};
    QTest::newRow("environment in other letter case")
        << Hostile{.shape = [](ImageSpec &s) { s.environment = QStringLiteral("Production"); },
                   .expected = mismatchText};
    QTest::newRow("embedded app missing")
        << Hostile{.shape = [](ImageSpec &s) { s.embedded = false; }, .expected = mismatchText};
    QTest::newRow("embedded app with wrong id")
        << Hostile{.shape = [](ImageSpec &s) { s.embeddedId += QStringLiteral(".other"); },
                   .expected = mismatchText};
    QTest::newRow("embedded app with wrong version")
        << Hostile{.shape = [](ImageSpec &s) { s.embeddedVersion = QStringLiteral("9.9.1"); },
                   .expected = mismatchText};
    // Too deep to read: as if the keys were missing.
    QTest::newRow("installer's Info.plist nested 50,000 levels") << Hostile{
        .tree =
            [](const QString &root) {
                deepen(root + u'/' + installerName + QStringLiteral("/Contents/Info.plist"));
            },
        .expected = mismatchText};
    QTest::newRow("embedded app's Info.plist nested 50,000 levels") << Hostile{
        .tree =
            [](const QString &root) {
                deepen(root + u'/' + installerName + QStringLiteral("/Contents/Resources/") +
                       toolName + QStringLiteral(".app/Contents/Info.plist"));
            },
        .expected = mismatchText};
    // Listed before the right one; the right one is never tried.
    QTest::newRow("two installers, first wrong") << Hostile{
        .tree =
            [](const QString &root) {
                // A.app carries the installer identifier but version 9.8.0, so the first installer
                // checked is wrong.
                BundleFixture::makeBundle(
                    root + QStringLiteral("/A.app"),
                    {{QStringLiteral("CFBundleIdentifier"),
                      QStringLiteral("halvrasoft.wps.analysis.installer")},
                     {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("9.8.0")}});
            },
        .expected = mismatchText};
}

void TestManagerUpdater::hostileReleasesAreRefused()
{
    QFETCH(Hostile, hostile);
    const QByteArray image = packedImage(hostile);
    QVERIFY(!image.isEmpty());
    // By default the release matches the image and the main service serves it; a row's `serving`
    // hook may change any part of this.
    Serving serving{releaseFor(image, hostile.version),
                    FakeResponse::raw(200, image, "application/octet-stream"), m_service.baseURL(),
                    &m_other};
    if (hostile.serving)
        hostile.serving(serving);
    m_service.on("GET", imageAddress, serving.response);
    // The other service always serves the genuine image, so an address pointing there would
    // download bytes that pass the size and digest checks.
    m_other.on("GET", imageAddress, FakeResponse::raw(200, image, "application/octet-stream"));

    const auto outcome = runUpdate(serving.release);
    // The task must have ended within its time limit, not been cut off by it.
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.succeeded());
    const QString text = outcome.errorText();
    if (hostile.expected.startsWith(u'^'))
        QVERIFY2(QRegularExpression(hostile.expected).match(text).hasMatch(), qPrintable(text));
    else
        QCOMPARE(text, hostile.expected);

    // Whatever the reason for refusal, the installed copy is untouched, no installer started, and
    // the update folder holds nothing.
    verifyInstalledBundleUnchanged();
    QVERIFY(!QFile::exists(startedMarker()));
    QCOMPARE(updateFolderEntries(), QStringList());
}

void TestManagerUpdater::refusedDownloadEndsAtTheHead_data()
{
    QTest::addColumn<FakeResponse>("response");
    // One row per named answer, each answer served in place of the image.
    const QList<QPair<QByteArray, FakeResponse>> answers = refusedDownloadAnswers();
    for (const auto &[name, response] : answers)
        QTest::newRow(name.constData()) << response;
}

// A refused download ends at its head, however long its body: nothing is staged or started.
void TestManagerUpdater::refusedDownloadEndsAtTheHead()
{
    QFETCH(FakeResponse, response);
    m_service.on("GET", imageAddress, response);
    // The record describes 4096 'i' bytes that no row serves. Each row must end with the download
    // failure text within 20 s.
    const ManagerRelease release = releaseFor(QByteArray(4096, 'i'), QStringLiteral("9.9.0"));
    const auto outcome = awaitTask(ManagerUpdater::downloadAndLaunch(release, m_tool), 20s);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.errorText(), QStringLiteral("管理工具安装包下载失败。"));
    verifyInstalledBundleUnchanged();
    QVERIFY(!QFile::exists(startedMarker()));
    QCOMPARE(updateFolderEntries(), QStringList());
}

void TestManagerUpdater::installerThatCannotStartStaysStaged()
{
    Hostile hostile;
    // Making the installer's run file read-write only means it cannot be executed, so the launch
    // fails.
    hostile.tree = [](const QString &root) {
        const QString run = root + u'/' + installerName + QStringLiteral("/Contents/MacOS/run");
        QVERIFY(QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner));
    };
    const QByteArray image = packedImage(hostile);
    m_service.on("GET", imageAddress, FakeResponse::raw(200, image, "application/octet-stream"));

    const auto outcome = runUpdate(releaseFor(image, QStringLiteral("9.9.0")));
    QCOMPARE(outcome.errorText(), QStringLiteral("管理工具更新程序无法启动。"));
    // The staged copy stays behind, the single entry in the folder, while the installer never
    // started.
    const QStringList left = updateFolderEntries();
    QCOMPARE(left.size(), 1);
    QVERIFY(left.first().startsWith(QStringLiteral("HalvraManagerUpdater-9.9.0-")));
    QVERIFY(!QFile::exists(startedMarker()));
}

// The staged copy of a sparse file keeps its holes, and no file keeps setuid or setgid.
void TestManagerUpdater::stagingKeepsHolesAndDropsSetuidBits()
{
    // Only the file system's image has to read through the holes; the staging never should.
    constexpr qint64 sparseSize = 256LL << 20;
    const qint64 dataOffset = sparseSize / 2;
    const QByteArray data(4096, 'd');
    const QString resources = installerName + QStringLiteral("/Contents/Resources");
    Hostile hostile;
    hostile.tree = [&](const QString &root) {
        QFile sparse(root + u'/' + resources + QStringLiteral("/sparse.bin"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.seek(dataOffset));
        QCOMPARE(sparse.write(data), data.size());
        // Extending to the full size after the write leaves a hole after the data as well as
        // before it.
        QVERIFY(sparse.resize(sparseSize));
        sparse.close();
        for (const char *name : {"setgid", "setuid"}) {
            const QString path = root + u'/' + resources + u'/' + QLatin1String(name);
            QVERIFY(BundleFixture::writeFile(path, "#!/bin/sh\n"));
            // The file named "setgid" gets S_ISGID and "setuid" gets S_ISUID, each on top of mode
            // 0755.
            const mode_t special = std::strcmp(name, "setgid") == 0 ? S_ISGID : S_ISUID;
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0755 | special), 0);
        }
    };
    const QByteArray image = packedImage(hostile);
    QVERIFY(!image.isEmpty());
    m_service.on("GET", imageAddress, FakeResponse::raw(200, image, "application/octet-stream"));

    const auto outcome = runUpdate(releaseFor(image, QStringLiteral("9.9.0")));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));
    const QStringList left = updateFolderEntries();
    QCOMPARE(left.size(), 1);
    const QString staged =
        m_tool.managerUpdateDir + u'/' + left.first() + u'/' + QStringLiteral("Contents/Resources");

    struct stat status
    {
    };
    QCOMPARE(
        ::lstat(QFile::encodeName(staged + QStringLiteral("/sparse.bin")).constData(), &status), 0);
    QCOMPARE(qint64(status.st_size), sparseSize);
    // The logical size is 256 MiB, but fewer than 1 MiB of blocks may be allocated. The single
    // data page takes about 4096 bytes (8 blocks of 512), so the copy must have kept the holes.
    QVERIFY2(qint64(status.st_blocks) * 512 < (1 << 20),
             qPrintable(QStringLiteral("%1 bytes on disk").arg(qint64(status.st_blocks) * 512)));
    QFile copy(staged + QStringLiteral("/sparse.bin"));
    QVERIFY(copy.open(QIODevice::ReadOnly) && copy.seek(dataOffset));
    QCOMPARE(copy.read(data.size()), data);
    for (const char *name : {"setgid", "setuid"}) {
        const QString path = staged + u'/' + QLatin1String(name);
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        // The mask keeps the special bits, so anything other than exactly 0755 means a setuid or
        // setgid bit survived staging.
        QCOMPARE(status.st_mode & 07777, mode_t(0755));
    }
}

void TestManagerUpdater::trustRule_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("trusted");
    const QString path = QStringLiteral("/downloads/halvra-tools/Halvra-2.0-macOS.dmg");
    const QString base = QStringLiteral("https://halvra.example");
    QTest::newRow("service host") << QStringLiteral("https://halvra.example") + path << base
                                  << true;
    QTest::newRow("scheme and host in capitals")
        << QStringLiteral("HTTPS://HALVRA.EXAMPLE") + path << base << true;
    // Port 443 written out is refused although it is https's default, because the base names no
    // port; the ports are compared as written.
    QTest::newRow("port 443 spelled out")
        << QStringLiteral("https://halvra.example:443") + path << base << false;
    QTest::newRow("same named port") << QStringLiteral("https://halvra.example:8443") + path
                                     << QStringLiteral("https://halvra.example:8443") << true;
    QTest::newRow("port missing") << QStringLiteral("https://halvra.example") + path
                                  << QStringLiteral("https://halvra.example:8443") << false;
    QTest::newRow("outside the folder")
        << QStringLiteral("https://halvra.example/downloads/other/Halvra-macOS.dmg") << base
        << false;
    // Percent-encoded dots ("%2e%2e") are refused like a literal dot segment.
    QTest::newRow("escaped dot segment")
        << QStringLiteral("https://halvra.example/downloads/halvra-tools/%2e%2e/x-macOS.dmg")
        << base << false;
    // A relative address is never trusted here, even though ManagerRelease parses one.
    QTest::newRow("relative") << path << base << false;
}

void TestManagerUpdater::trustRule()
{
    QFETCH(QString, address);
    QFETCH(QString, base);
    QFETCH(bool, trusted);
    QCOMPARE(ManagerUpdater::isTrustedDownloadURL(QUrl(address), base), trusted);
}

void TestManagerUpdater::cleanupRemovesOnlyStaleEntries()
{
    // `init` removed this folder, so the first call runs with no folder at all.
    const QString folder = m_tool.managerUpdateDir;
    // A missing folder is no error.
    ManagerUpdater::cleanupOldDownloads(folder);

    QVERIFY(QDir().mkpath(folder));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(BundleFixture::writeFile(outside + QStringLiteral("/keep"), "k"));

    // Ages in seconds: 86399 is one second short of a day and stays; 86401 goes; -3600, an hour in
    // the future, stays.
    const QList<QPair<QString, qint64>> ages = {{QStringLiteral("young.dmg"), 86399},
                                                {QStringLiteral("old.dmg"), 86401},
                                                {QStringLiteral("future.dmg"), -3600}};
    for (const auto &[name, age] : ages) {
        QVERIFY(BundleFixture::writeFile(folder + u'/' + name, "x"));
        setModified(folder + u'/' + name, now - age);
    }
    const QString oldApp = folder + QStringLiteral("/HalvraManagerUpdater-1-OLD.app");
    QVERIFY(QDir().mkpath(oldApp));
    QVERIFY(BundleFixture::writeFile(oldApp + QStringLiteral("/inside"), "x"));
    // A whole staged bundle older than a day, with a file inside it.
    setModified(oldApp, now - 86401);
    // The link's own time is set, not its target's, so its age is judged from the link itself.
    symlinkAt(outside, folder + QStringLiteral("/link"));
    setModified(folder + QStringLiteral("/link"), now - 86401);

    // `now` is fixed, so each entry's age is exactly the number listed above.
    ManagerUpdater::cleanupOldDownloads(folder, {}, QDateTime::fromSecsSinceEpoch(now));

    auto left = updateFolderEntries();
    left.sort();
    // Sorted first, since the listing order is not relied on.
    QCOMPARE(left, QStringList({QStringLiteral("future.dmg"), QStringLiteral("young.dmg")}));
    // The link went as a link: what it pointed to is untouched.
    QVERIFY(QFile::exists(outside + QStringLiteral("/keep")));
}

HALVRA_TEST_GUILESS_MAIN(TestManagerUpdater)
#include "tst_managerupdater.moc"
