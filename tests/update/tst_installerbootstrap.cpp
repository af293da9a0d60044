// The installer role in-process: who it stops, how it replaces the installed copy, what it
// opens, logs and shows.

#include "BundleFixture.h"
#include "ScriptedAlerts.h"
#include "TestHome.h"

#include "core/FileLayout.h"
#include "platform/PlatformError.h"
#include "update/InstallerBootstrap.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Each failure row in this file checks the log's last line and the alert's informative text
// against one of these two texts, so they must match the installer's wording character for
// character.
const QString missingText = QStringLiteral("安装包缺少内嵌的 Halvra 管理工具，请重新下载 DMG。");
const QString openFailedText =
    QStringLiteral("管理工具已安装，但打开失败。请到 ~/Applications/Halvra 手动打开。");

// Lists every name in `folder` that starts with a dot, hidden ones included and "." and ".." left
// out. The tests expect this to be empty beside the destination, so any dot-named entry an install
// or a failed install leaves there fails them.
QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Each slot works in the real home folder (QDir::homePath). `init` wipes ~/Applications and
// ~/Library before every slot, so no installed copy or log carries over between slots.
class TestInstallerBootstrap final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void onlyTheInstallerInstalls_data();
    void onlyTheInstallerInstalls();
    void missingEmbeddedAppStopsNothing();
    void installReplacesStopsAndOpens();
    void failedMoveInPutsTheOldCopyBack();
    void openFailureKeepsTheNewCopy();
    void runningCopiesAreStopped_data();
    void runningCopiesAreStopped();
    void stagingInstallerUsesStagingNames();

private:
    // Holds Installer.app/Contents/Resources and the runnable bundles. It lives for the whole run,
    // so bundles rebuilt under the same name must first be removed (see `makeRunnableBundle`).
    QTemporaryDir m_dir;
    // The baseline setup. Slots that change `rename` or the configuration copy it first, so the
    // next slot still gets the untouched version.
    InstallerBootstrap::Setup m_setup;
    // Owns every process started by `start`; `cleanup` kills and reaps each one after every slot.
    std::vector<std::unique_ptr<QProcess>> m_children;

    QString home() const { return QDir::homePath(); }
    QString logText(bool staging = false) const;
    void makeEmbeddedApp(const InstallerBootstrap::Setup &setup, const QByteArray &script);
    QString makeRunnableBundle(const QString &name, const QString &identifier,
                               const QString &program);
    QProcess &start(const QString &executable, const QStringList &arguments = {});
};

void TestInstallerBootstrap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Identifiers of our own: the installer stops every process of the user that carries
    // the tool's identifier, and real tools may be running beside this test.
    const QString suffix = QStringLiteral(".test-%1").arg(::getpid());
    // Empty info gives the base configuration. The pid suffix is then added to both ids: with pid
    // 4242 each id gains ".test-4242". That way the stop step only matches processes this run
    // started.
    m_setup.configuration = Configuration::fromInfo({});
    m_setup.configuration.authToolBundleId += suffix;
    m_setup.configuration.installerToolBundleId += suffix;
    // `init` recreates this folder empty before every slot. `makeEmbeddedApp` is the only thing
    // that puts the tool's .app into it, so a slot that skips that call has no embedded app.
    m_setup.resourcesPath = m_dir.filePath(QStringLiteral("Installer.app/Contents/Resources"));
    m_setup.home = home();
}

// The embedded app's script touches ~/opened. Removing the marker here means a later "opened"
// check can only pass if this slot opened the copy.
void TestInstallerBootstrap::init()
{
    QDir(home() + QStringLiteral("/Applications")).removeRecursively();
    QDir(home() + QStringLiteral("/Library")).removeRecursively();
    QDir(m_setup.resourcesPath).removeRecursively();
    QVERIFY(QDir().mkpath(m_setup.resourcesPath));
    QFile::remove(home() + QStringLiteral("/opened"));
}

// Each child is killed and waited for up to 5 s. This keeps a sleeping child from one slot from
// still being alive, with the tool's identifier, when the next slot stops running copies.
void TestInstallerBootstrap::cleanup()
{
    for (auto &child : m_children) {
        child->kill();
        child->waitForFinished(5000);
    }
    m_children.clear();
}

// `staging` selects the staging FileLayout, whose log folder differs. A missing file reads as
// empty, which `stagingInstallerUsesStagingNames` relies on for the production log. Callers
// compare with `endsWith`, so only the last line matters.
QString TestInstallerBootstrap::logText(bool staging) const
{
    return QString::fromUtf8(BundleFixture::readFile(FileLayout{home(), staging}.logDir() +
                                                     QStringLiteral("/halvra-auth-tool.log")));
}

// Builds <resources>/<managementToolName>.app carrying the auth tool's identifier and the given
// launch script. The "new-marker" file lets later checks tell the installed copy came from here.
void TestInstallerBootstrap::makeEmbeddedApp(const InstallerBootstrap::Setup &setup,
                                             const QByteArray &script)
{
    const QString app = setup.resourcesPath + u'/' + setup.configuration.managementToolName +
                        QStringLiteral(".app");
    BundleFixture::makeBundle(
        app, {{QStringLiteral("CFBundleIdentifier"), setup.configuration.authToolBundleId}},
        script);
    BundleFixture::writeFile(app + QStringLiteral("/new-marker"), "new");
}

// Removes any earlier bundle of that name, then copies `program` (for example /bin/sleep) into
// Contents/MacOS under its own file name. It returns that path, so the started process runs from
// inside a bundle with `identifier`.
QString TestInstallerBootstrap::makeRunnableBundle(const QString &name, const QString &identifier,
                                                   const QString &program)
{
    const QString bundle = m_dir.filePath(name + QStringLiteral(".app"));
    QDir(bundle).removeRecursively();
    BundleFixture::makeBundle(bundle, {{QStringLiteral("CFBundleIdentifier"), identifier}});
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    const QString executable =
        bundle + QStringLiteral("/Contents/MacOS/") + QFileInfo(program).fileName();
    QFile::copy(program, executable);
    return executable;
}

// Ownership moves into `m_children`. The returned reference stays valid after later `push_back`
// calls because the QProcess lives on the heap behind its unique_ptr, not in the vector's storage.
QProcess &TestInstallerBootstrap::start(const QString &executable, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(executable, arguments);
    process->waitForStarted();
    // Give the child time to exec, so that /proc names the bundle's executable.
    QTest::qWait(50);
    m_children.push_back(std::move(process));
    return *m_children.back();
}

// Three callers that must not install: no identifier, the management tool's own identifier, and
// the installer's identifier in capitals. The last row shows the identifier match is
// case-sensitive.
void TestInstallerBootstrap::onlyTheInstallerInstalls_data()
{
    QTest::addColumn<bool>("hasIdentifier");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("no identifier") << false << QString();
    QTest::newRow("the management tool") << true << QStringLiteral("tool");
    QTest::newRow("installer id in capitals") << true << QStringLiteral("upper");
}

void TestInstallerBootstrap::onlyTheInstallerInstalls()
{
    QFETCH(bool, hasIdentifier);
    QFETCH(QString, identifier);
    // The rows carry the placeholders "tool" and "upper", which are swapped here for the ids built
    // in `initTestCase`.
    if (identifier == u"tool")
        identifier = m_setup.configuration.authToolBundleId;
    else if (identifier == u"upper")
        identifier = m_setup.configuration.installerToolBundleId.toUpper();
    makeEmbeddedApp(m_setup, R"(touch "$HOME/opened")");
    ScriptedAlerts alerts(0);

    // False means this process is not the installer. Neither ~/Applications nor ~/Library may
    // appear and no alert may be asked, so nothing is installed or logged.
    QVERIFY(!InstallerBootstrap::installAndRelaunchIfNeeded(
        hasIdentifier ? std::optional<QString>(identifier) : std::nullopt, m_setup));
    QVERIFY(!QFile::exists(home() + QStringLiteral("/Applications")));
    QVERIFY(!QFile::exists(home() + QStringLiteral("/Library")));
    QVERIFY(alerts.asked().isEmpty());
}

// `init` left the resources folder empty, so there is no embedded app. The call still returns
// true, but it logs the failure, shows exactly one critical alert, and leaves the running copy
// alone, so the check comes before any stopping.
void TestInstallerBootstrap::missingEmbeddedAppStopsNothing()
{
    const auto id = m_setup.configuration.authToolBundleId;
    QProcess &running =
        start(makeRunnableBundle(QStringLiteral("Tool"), id, QStringLiteral("/bin/sleep")),
              {QStringLiteral("30")});
    ScriptedAlerts alerts(0);

    QVERIFY(InstallerBootstrap::installAndRelaunchIfNeeded(
        m_setup.configuration.installerToolBundleId, m_setup));

    QVERIFY(logText().endsWith(QStringLiteral("] 安装器覆盖安装失败：") + missingText + u'\n'));
    QCOMPARE(alerts.asked().size(), 1);
    const auto &alert = alerts.asked().first();
    QCOMPARE(alert.style, platform::Alert::Style::critical);
    QCOMPARE(alert.messageText, QStringLiteral("Halvra 管理工具安装失败"));
    QCOMPARE(alert.informativeText, missingText);
    QCOMPARE(alert.buttons, QStringList{QStringLiteral("知道了")});
    QCOMPARE(running.state(), QProcess::Running);
    QVERIFY(!QFile::exists(home() + QStringLiteral("/Applications")));

    // Called directly, the same missing app surfaces as a PlatformError in the "HalvraInstaller"
    // domain with code 1.
    try {
        InstallerBootstrap::installEmbeddedManagementApp(m_setup);
        QFAIL("installed without an embedded application");
    } catch (const PlatformError &error) {
        QCOMPARE(error.domain(), QStringLiteral("HalvraInstaller"));
        QCOMPARE(error.code(), 1);
    }
}

// An old copy marked "old-marker" sits at the destination. Two copies run: one with the exact
// identifier and one with it in capitals. Only the exact match may be stopped.
void TestInstallerBootstrap::installReplacesStopsAndOpens()
{
    makeEmbeddedApp(m_setup, R"(touch "$HOME/opened")");
    const QString destination = m_setup.destination();
    QCOMPARE(destination, home() + QStringLiteral("/Applications/Halvra/Halvra 管理工具.app"));
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(BundleFixture::writeFile(destination + QStringLiteral("/old-marker"), "old"));

    const auto id = m_setup.configuration.authToolBundleId;
    QProcess &running =
        start(makeRunnableBundle(QStringLiteral("Tool"), id, QStringLiteral("/bin/sleep")),
              {QStringLiteral("30")});
    QProcess &otherCase = start(
        makeRunnableBundle(QStringLiteral("Other"), id.toUpper(), QStringLiteral("/bin/sleep")),
        {QStringLiteral("30")});
    ScriptedAlerts alerts(0);

    QVERIFY(InstallerBootstrap::installAndRelaunchIfNeeded(
        m_setup.configuration.installerToolBundleId, m_setup));

    // On failure the message shows the first alert's informative text, or an empty text when there
    // is none.
    QVERIFY2(alerts.asked().isEmpty(), qPrintable(alerts.asked().value(0).informativeText));
    QTRY_COMPARE(running.state(), QProcess::NotRunning);
    QCOMPARE(otherCase.state(), QProcess::Running);
    QVERIFY(QFile::exists(destination + QStringLiteral("/new-marker")));
    QVERIFY(!QFile::exists(destination + QStringLiteral("/old-marker")));
    // No dot-named entry may remain in ~/Applications/Halvra after the replace.
    QCOMPARE(hiddenEntries(QFileInfo(destination).path()), QStringList());
    // The new copy's script writes ~/opened once it is opened, which may happen after the call
    // returns. That is why this waits up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home() + QStringLiteral("/opened")), 20000);
    QVERIFY(logText().endsWith(QStringLiteral("] 安装器已覆盖安装并打开管理工具：") + destination +
                               u'\n'));
}

void TestInstallerBootstrap::failedMoveInPutsTheOldCopyBack()
{
    makeEmbeddedApp(m_setup, R"(touch "$HOME/opened")");
    const QString destination = m_setup.destination();
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(BundleFixture::writeFile(destination + QStringLiteral("/old-marker"), "old"));

    // The second rename is the move of the new copy into place.
    auto setup = m_setup;
    // Counts calls through the rename hook, so the test can assert exactly how many renames the
    // install made.
    int renames = 0;
    // Only the second rename fails, with EACCES. The final count of 3 and the restored
    // "old-marker" show a third rename puts the old copy back; any other count fails the test.
    setup.rename = [&renames](const char *from, const char *to) {
        if (++renames == 2) {
            errno = EACCES;
            return -1;
        }
        return std::rename(from, to);
    };
    ScriptedAlerts alerts(0);

    QVERIFY(InstallerBootstrap::installAndRelaunchIfNeeded(
        setup.configuration.installerToolBundleId, setup));

    QCOMPARE(renames, 3);
    QCOMPARE(BundleFixture::readFile(destination + QStringLiteral("/old-marker")),
             QByteArray("old"));
    QVERIFY(!QFile::exists(destination + QStringLiteral("/new-marker")));
    QCOMPARE(hiddenEntries(QFileInfo(destination).path()), QStringList());
    // The expected reason is the errno description built for the destination path. The same text
    // must appear in both the log and the alert.
    const QString reason = PlatformError::fromErrno(EACCES, destination).description();
    QVERIFY(logText().endsWith(QStringLiteral("] 安装器覆盖安装失败：") + reason + u'\n'));
    QCOMPARE(alerts.asked().value(0).informativeText, reason);
    QVERIFY(!QFile::exists(home() + QStringLiteral("/opened")));
}

// With an empty script the copy has no executable named. It still stays installed: "new-marker" is
// present, and the failure is reported as `openFailedText`.
void TestInstallerBootstrap::openFailureKeepsTheNewCopy()
{
    // No executable named: the copy cannot be opened.
    makeEmbeddedApp(m_setup, {});
    ScriptedAlerts alerts(0);

    QVERIFY(InstallerBootstrap::installAndRelaunchIfNeeded(
        m_setup.configuration.installerToolBundleId, m_setup));

    QVERIFY(QFile::exists(m_setup.destination() + QStringLiteral("/new-marker")));
    QVERIFY(logText().endsWith(QStringLiteral("] 安装器覆盖安装失败：") + openFailedText + u'\n'));
    QCOMPARE(alerts.asked().value(0).informativeText, openFailedText);
}

// Bounds in milliseconds on how long `terminateRunningManagementApps` itself may take for each
// kind of running copy.
void TestInstallerBootstrap::runningCopiesAreStopped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    // Well short of the 3 s a copy is given to quit, whatever else the machine is doing.
    QTest::newRow("no copies, no wait") << QStringLiteral("none") << 0 << 1500;
    QTest::newRow("a copy that quits at once") << QStringLiteral("sleep") << 0 << 1500;
    // This shell ignores SIGTERM (trap '' TERM) and blocks on `read`. The call must take at least
    // 3000 ms, waiting out the grace period, yet the process must still end afterwards.
    QTest::newRow("a copy that ignores the request") << QStringLiteral("stubborn") << 3000 << 4500;
}

void TestInstallerBootstrap::runningCopiesAreStopped()
{
    QFETCH(QString, kind);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    const auto id = m_setup.configuration.authToolBundleId;
    QProcess *running = nullptr;
    // The "none" row leaves `running` null, so only the timing is checked.
    if (kind == u"sleep")
        running =
            &start(makeRunnableBundle(QStringLiteral("Tool"), id, QStringLiteral("/bin/sleep")),
                   {QStringLiteral("30")});
    else if (kind == u"stubborn")
        running =
            &start(makeRunnableBundle(QStringLiteral("Stubborn"), id, QStringLiteral("/bin/sh")),
                   {QStringLiteral("-c"), QStringLiteral("trap '' TERM; read line")});

    QElapsedTimer clock;
    clock.start();
    InstallerBootstrap::terminateRunningManagementApps(id);
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= atLeastMs && elapsed <= atMostMs, qPrintable(QString::number(elapsed)));
    // The stopped process may be reaped after the call returns, so its state is polled rather than
    // read once.
    if (running)
        QTRY_COMPARE(running->state(), QProcess::NotRunning);
}

void TestInstallerBootstrap::stagingInstallerUsesStagingNames()
{
    // `fromInfo` builds a whole new configuration, so the pid suffix has to be added again here as
    // in `initTestCase`.
    auto setup = m_setup;
    setup.configuration = Configuration::fromInfo(
        {{QStringLiteral("HalvraTargetEnvironment"), QStringLiteral("staging")}});
    const QString suffix = QStringLiteral(".test-%1").arg(::getpid());
    setup.configuration.authToolBundleId += suffix;
    setup.configuration.installerToolBundleId += suffix;
    makeEmbeddedApp(setup, R"(touch "$HOME/opened")");
    ScriptedAlerts alerts(0);

    QVERIFY(InstallerBootstrap::installAndRelaunchIfNeeded(
        setup.configuration.installerToolBundleId, setup));

    const QString destination =
        home() + QStringLiteral("/Applications/Halvra/Halvra 管理工具 Staging.app");
    // Staging puts " Staging" after the tool's name at the destination.
    QCOMPARE(setup.destination(), destination);
    QVERIFY(QFile::exists(destination + QStringLiteral("/new-marker")));
    QVERIFY(logText(true).endsWith(QStringLiteral("] 安装器已覆盖安装并打开管理工具：") +
                                   destination + u'\n'));
    // The staging install writes only to the staging layout's log; the production log must stay
    // empty.
    QVERIFY(logText(false).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home() + QStringLiteral("/opened")), 20000);
}

HALVRA_TEST_GUILESS_MAIN(TestInstallerBootstrap)
#include "tst_installerbootstrap.moc"
