/*
 * Stages a self-update test with the built bundles and real processes. The tool bundle is copied
 * to the installed path, marked with a file, started offscreen, and awaited in the system's list
 * of running applications. An update image is then built from a copy of the installer bundle whose
 * Info.plist carries the new version and the fake service's address. The fake service serves that
 * image, and m_release describes the exact bytes served. prepare runs the two stages in order,
 * runningTool and expectReplaced read the same file layout the updater uses, and the destructor
 * stops whatever still runs from the installed bundle.
 */
#include "SelfUpdateFixture.h"

#include "BundleFixture.h"
#include "FakeService.h"

#include "core/FileLayout.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/RunningApplications.h"
#include "platform/Sha256.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The bundle identifier used to look up running copies of the tool; toolsRunningFrom then keeps
// only those inside one bundle.
const QString toolId = QStringLiteral("halvrasoft.wps.analysis.auth-tool");
const QString versionKey = QStringLiteral("CFBundleShortVersionString");
// The fake service answers GETs of this path with the image, and m_release's download address is
// built from the same path.
const QString imageAddress = QStringLiteral("/downloads/halvra-tools/Halvra-9.9.0-macOS.dmg");

// Sets string values of a bundle's Info.plist, keeping everything else as written.
void setInfoStrings(const QString &bundle, const QList<QPair<QString, QString>> &values)
{
    const QString path = bundle + QStringLiteral("/Contents/Info.plist");
    QString xml = QString::fromUtf8(BundleFixture::readFile(path));
    for (const auto &[key, value] : values) {
        // Captures the key element and the opening string tag as \1 and the closing tag as \2, so
        // only the text between them is replaced. The key is escaped so any regex character in it
        // matches literally. Example: with the value 9.9.0,
        // "<key>CFBundleShortVersionString</key>\n<string>1.0</string>" becomes
        // "...<string>9.9.0</string>".
        const QRegularExpression entry(QStringLiteral("(<key>%1</key>\\s*<string>)[^<]*(</string>)")
                                           .arg(QRegularExpression::escape(key)));
        // A key missing from the plist fails with its name instead of leaving the bundle silently
        // unchanged.
        QVERIFY2(entry.match(xml).hasMatch(), qPrintable(key));
        // The value is HTML-escaped so an address containing & or < keeps the XML well formed.
        xml.replace(entry, QStringLiteral("\\1") + value.toHtmlEscaped() + QStringLiteral("\\2"));
    }
    // QVERIFY here only returns from this helper, so callers have to look at
    // QTest::currentTestFailed() afterwards.
    QVERIFY(BundleFixture::writeFile(path, xml.toUtf8()));
}

// Running copies of the tool whose executable lies inside `bundle`. The added slash keeps a
// sibling path that merely begins with the same text from matching.
QList<platform::RunningApplication> toolsRunningFrom(const QString &bundle)
{
    QList<platform::RunningApplication> found;
    const auto tools = platform::RunningApplications::withBundleIdentifier(toolId);
    for (const auto &tool : tools) {
        if (tool.executablePath.startsWith(bundle + u'/'))
            found.append(tool);
    }
    return found;
}

QStringList entriesOf(const QString &folder)
{
    // Names of everything in `folder`, hidden entries included, without "." and "..". A folder
    // that does not exist gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// m_installed is the path the current file layout gives for the installed management app, which
// lies under the test's temporary home.
SelfUpdateFixture::SelfUpdateFixture(FakeService &service)
    : m_service(service)
    , m_installed(
          FileLayout::current().installedManagementAppURL(QStringLiteral("Halvra 管理工具")))
{}

SelfUpdateFixture::~SelfUpdateFixture()
{
    // Ends the copy this fixture started and gives it up to five seconds to exit before the
    // remaining processes are looked up.
    m_oldTool.kill();
    m_oldTool.waitForFinished(5000);
    // The tool the installer started is nobody's child here.
    const auto started = toolsRunningFrom(m_installed);
    for (const auto &tool : started)
        platform::RunningApplications::forceTerminate(tool);
}

void SelfUpdateFixture::prepare()
{
    // startInstalledTool's failed checks only return from that helper, so the image is built and
    // served only if the tool really started.
    startInstalledTool();
    if (!QTest::currentTestFailed())
        serveImage();
}

void SelfUpdateFixture::startInstalledTool()
{
    QVERIFY(m_dir.isValid());
    // The parent folder of the installed bundle must exist before the tree is copied into it.
    QVERIFY(QDir().mkpath(QFileInfo(m_installed).path()));
    platform::copyTree(QStringLiteral(HALVRA_TOOL_BUNDLE), m_installed);
    // The marker exists only in the old bundle; expectReplaced requires it gone, which shows the
    // bundle was replaced, not patched in place.
    QVERIFY(BundleFixture::writeFile(m_installed + QStringLiteral("/marker"), "old"));
    const auto installedBundle = platform::Bundle::open(m_installed);
    QVERIFY(installedBundle);
    auto environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI tool run without a display, and stdin from the null
    // device keeps it from waiting for input.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_oldTool.setProcessEnvironment(environment);
    m_oldTool.setStandardInputFile(QProcess::nullDevice());
    m_oldTool.start(installedBundle->executablePath(), {});
    QVERIFY(m_oldTool.waitForStarted());
    // Exactly one copy must be listed from the installed bundle before the test goes on, so the
    // updater has one tool to replace.
    QTRY_COMPARE(toolsRunningFrom(m_installed).size(), 1);
}

void SelfUpdateFixture::serveImage()
{
    QVERIFY(m_dir.isValid());
    const QString root = m_dir.filePath(QStringLiteral("root"));
    // The installer bundle becomes the only content of `root`, which is packed as the image's top
    // level.
    const QString installer = root + QStringLiteral("/HalvraManagerInstaller.app");
    QVERIFY(QDir().mkpath(root));
    platform::copyTree(QStringLiteral(HALVRA_INSTALLER_BUNDLE), installer);
    // The installer copy claims the new version and carries the fake service's base address, so
    // its requests reach this test's service.
    setInfoStrings(installer,
                   {{versionKey, newVersion},
                    {QStringLiteral("HalvraServiceBaseURL"), m_service.baseURL().toString()}});
    // The tool bundle inside the installer gets the new version as well; expectReplaced expects
    // that version in both the installed and the running bundle.
    const QString embedded = installer + QStringLiteral("/Contents/Resources/Halvra 管理工具.app");
    setInfoStrings(embedded, {{versionKey, newVersion}});
    const QString imageFile = m_dir.filePath(QStringLiteral("update.sqfs"));
    QVERIFY(BundleFixture::packImage(root, imageFile));
    const QByteArray image = BundleFixture::readFile(imageFile);
    // Any GET of imageAddress now returns these exact bytes with status 200.
    m_service.on("GET", imageAddress, FakeResponse::raw(200, image, "application/octet-stream"));

    // File size and SHA-256 come from the same byte array that is served, so a download matches
    // m_release only if it is unaltered.
    m_release.downloadURL = m_service.url(imageAddress);
    m_release.fileName = QStringLiteral("Halvra-9.9.0-macOS.dmg");
    m_release.fileSize = image.size();
    m_release.sha256 = platform::sha256(image);
    m_release.version = newVersion;
}

ManagerUpdater::RunningTool SelfUpdateFixture::runningTool() const
{
    ManagerUpdater::RunningTool tool;
    // The configuration is built from an info map holding only the fake service's base address,
    // the same address the installer copy was given.
    tool.configuration = Configuration::fromInfo(
        {{QStringLiteral("HalvraServiceBaseURL"), m_service.baseURL().toString()}},
        QStringLiteral("127.0.0.1"));
    if (const auto bundle = platform::Bundle::open(m_installed))
        tool.appVersion = bundle->stringValue(versionKey).value_or(QString());
    tool.managerUpdateDir = FileLayout::current().managerUpdateDir();
    return tool;
}

QString SelfUpdateFixture::logPath() const
{
    // The tool's log in the layout's log folder; expectReplaced polls it for the installer's
    // success line.
    return FileLayout::current().logDir() + QStringLiteral("/halvra-auth-tool.log");
}

void SelfUpdateFixture::expectReplaced() const
{
    // The old tool has to exit before its bundle can be replaced; the 20-second timeouts leave
    // time for download, install and relaunch.
    QTRY_COMPARE_WITH_TIMEOUT(m_oldTool.state(), QProcess::NotRunning, 20000);
    // The success line ends with the installed bundle's path, so a line naming any other path does
    // not count.
    const QString success = QStringLiteral("] 安装器已覆盖安装并打开管理工具：") + m_installed;
    QTRY_VERIFY_WITH_TIMEOUT(
        QString::fromUtf8(BundleFixture::readFile(logPath())).contains(success), 20000);
    QVERIFY(!QFile::exists(m_installed + QStringLiteral("/marker")));
    QCOMPARE(platform::Bundle::open(m_installed)->stringValue(versionKey), newVersion);
    // After the relaunch, exactly one copy runs from the installed path again.
    QTRY_COMPARE_WITH_TIMEOUT(toolsRunningFrom(m_installed).size(), 1, 20000);
    const auto running = toolsRunningFrom(m_installed).first();
    // Bundle::containing reads the bundle around the running executable, so this checks the
    // process actually running, not just the files on disk.
    QCOMPARE(platform::Bundle::containing(running.executablePath)->stringValue(versionKey),
             newVersion);

    // Only one entry may stay in the update folder: the staged installer, whose name begins with
    // the updater's name and the new version.
    const QStringList left = entriesOf(runningTool().managerUpdateDir);
    QCOMPARE(left.size(), 1);
    QVERIFY(left.first().startsWith(QStringLiteral("HalvraManagerUpdater-9.9.0-")));
    // Beside the installed bundle nothing else may remain, such as a backup or a half-copied
    // bundle.
    QCOMPARE(entriesOf(QFileInfo(m_installed).path()),
             QStringList{QStringLiteral("Halvra 管理工具.app")});
}
