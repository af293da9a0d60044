// The self-update end to end with the built bundles and real processes: a running tool, an
// update image served by the fake service, the staged installer that stops the tool,
// replaces it and starts the new version. It stops every running management tool of the
// user, so it runs alone.

#include "AwaitTask.h"
#include "BundleFixture.h"
#include "FakeService.h"
#include "TestHome.h"

#include "core/FileLayout.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/RunningApplications.h"
#include "platform/Sha256.h"
#include "update/ManagerUpdater.h"

#include <QProcess>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

const QString toolId = QStringLiteral("halvrasoft.wps.analysis.auth-tool");
const QString imageAddress = QStringLiteral("/downloads/halvra-tools/Halvra-9.9.0-macOS.dmg");

// Sets string values of a bundle's Info.plist, keeping everything else as written.
void setInfoStrings(const QString &bundle, const QList<QPair<QString, QString>> &values)
{
    const QString path = bundle + QStringLiteral("/Contents/Info.plist");
    QString xml = QString::fromUtf8(BundleFixture::readFile(path));
    for (const auto &[key, value] : values) {
        const QRegularExpression entry(QStringLiteral("(<key>%1</key>\\s*<string>)[^<]*(</string>)")
                                           .arg(QRegularExpression::escape(key)));
        QVERIFY2(entry.match(xml).hasMatch(), qPrintable(key));
        xml.replace(entry, QStringLiteral("\\1") + value.toHtmlEscaped() + QStringLiteral("\\2"));
    }
    QVERIFY(BundleFixture::writeFile(path, xml.toUtf8()));
}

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

} // namespace

class TestSelfUpdate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void updateReplacesTheRunningTool();

private:
    FakeService m_service;
    QTemporaryDir m_dir;
    QProcess m_oldTool;
    QString m_installed;
};

void TestSelfUpdate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_service.trustInSession();
    m_installed =
        FileLayout::current().installedManagementAppURL(QStringLiteral("Halvra 管理工具"));
}

void TestSelfUpdate::cleanupTestCase()
{
    m_oldTool.kill();
    m_oldTool.waitForFinished(5000);
    // The tool the installer started is nobody's child here.
    const auto started = toolsRunningFrom(m_installed);
    for (const auto &tool : started)
        platform::RunningApplications::forceTerminate(tool);
}

void TestSelfUpdate::updateReplacesTheRunningTool()
{
    // The installed tool, marked, and running.
    QVERIFY(QDir().mkpath(QFileInfo(m_installed).path()));
    platform::copyTree(QStringLiteral(HALVRA_TOOL_BUNDLE), m_installed);
    QVERIFY(BundleFixture::writeFile(m_installed + QStringLiteral("/marker"), "old"));
    const auto installedBundle = platform::Bundle::open(m_installed);
    QVERIFY(installedBundle);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_oldTool.setProcessEnvironment(environment);
    m_oldTool.setStandardInputFile(QProcess::nullDevice());
    m_oldTool.start(installedBundle->executablePath(), {});
    QVERIFY(m_oldTool.waitForStarted());
    QTRY_COMPARE(toolsRunningFrom(m_installed).size(), 1);

    // An image with a copy of the installer bundle that says 9.9.0 and the fake service.
    const QString base = m_service.baseURL().toString();
    const QString root = m_dir.filePath(QStringLiteral("root"));
    const QString installer = root + QStringLiteral("/HalvraManagerInstaller.app");
    QVERIFY(QDir().mkpath(root));
    platform::copyTree(QStringLiteral(HALVRA_INSTALLER_BUNDLE), installer);
    setInfoStrings(installer, {{QStringLiteral("CFBundleShortVersionString"), "9.9.0"},
                               {QStringLiteral("HalvraServiceBaseURL"), base}});
    const QString embedded = installer + QStringLiteral("/Contents/Resources/Halvra 管理工具.app");
    setInfoStrings(embedded, {{QStringLiteral("CFBundleShortVersionString"), "9.9.0"}});
    const QString imageFile = m_dir.filePath(QStringLiteral("update.sqfs"));
    QVERIFY(BundleFixture::packImage(root, imageFile));
    const QByteArray image = BundleFixture::readFile(imageFile);
    m_service.on("GET", imageAddress, FakeResponse::raw(200, image, "application/octet-stream"));

    ManagerRelease release;
    release.downloadURL = m_service.url(imageAddress);
    release.fileName = QStringLiteral("Halvra-9.9.0-macOS.dmg");
    release.fileSize = image.size();
    release.sha256 = platform::sha256(image);
    release.version = QStringLiteral("9.9.0");
    ManagerUpdater::RunningTool tool;
    tool.configuration = Configuration::fromInfo({{QStringLiteral("HalvraServiceBaseURL"), base}},
                                                 QStringLiteral("127.0.0.1"));
    tool.appVersion = installedBundle->stringValue(QStringLiteral("CFBundleShortVersionString"))
                          .value_or(QString());
    tool.managerUpdateDir = FileLayout::current().managerUpdateDir();

    const auto outcome = awaitTask(ManagerUpdater::downloadAndLaunch(release, tool), 60s);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText()));

    // The staged installer stops the old tool, replaces the bundle and starts the new one.
    QTRY_COMPARE_WITH_TIMEOUT(m_oldTool.state(), QProcess::NotRunning, 20000);
    const QString logPath =
        FileLayout::current().logDir() + QStringLiteral("/halvra-auth-tool.log");
    const QString success = QStringLiteral("] 安装器已覆盖安装并打开管理工具：") + m_installed;
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(BundleFixture::readFile(logPath)).contains(success),
                             20000);
    QVERIFY(!QFile::exists(m_installed + QStringLiteral("/marker")));
    QCOMPARE(platform::Bundle::open(m_installed)
                 ->stringValue(QStringLiteral("CFBundleShortVersionString")),
             QStringLiteral("9.9.0"));
    QTRY_COMPARE_WITH_TIMEOUT(toolsRunningFrom(m_installed).size(), 1, 20000);
    const auto running = toolsRunningFrom(m_installed).first();
    QCOMPARE(platform::Bundle::containing(running.executablePath)
                 ->stringValue(QStringLiteral("CFBundleShortVersionString")),
             QStringLiteral("9.9.0"));

    const QStringList left = QDir(tool.managerUpdateDir)
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left.size(), 1);
    QVERIFY(left.first().startsWith(QStringLiteral("HalvraManagerUpdater-9.9.0-")));
    QCOMPARE(QDir(QFileInfo(m_installed).path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Halvra 管理工具.app")});
}

HALVRA_TEST_GUILESS_MAIN(TestSelfUpdate)
#include "tst_selfupdate.moc"
