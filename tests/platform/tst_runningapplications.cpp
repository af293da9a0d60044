// The running-applications layer: a /proc scan with bundle identity, and termination.

#include "BundleFixture.h"
#include "TestHome.h"

#include "platform/RunningApplications.h"

#include <QProcess>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One of this test process's own: another run of this test on the machine has sleepers too.
const QString sleeperId = QStringLiteral("test.halvra.sleeper.%1").arg(::getpid());

// Builds the Info.plist for the test bundle, with the per-process identifier. The bundle name is
// outside ASCII, so the comparison of localizedName also checks that the name read back from this
// UTF-8 file arrives intact.
QString sleeperInfo()
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>%1</string>
    <key>CFBundleName</key>
    <string>测试应用</string>
</dict>
</plist>
)")
        .arg(sleeperId);
}

// Takes a fresh listing on each call and returns the record whose process number matches. It
// returns nothing while the process is not listed, which lets QTRY loops poll it until an exec has
// finished.
std::optional<platform::RunningApplication> find(qint64 pid)
{
    const auto applications = platform::RunningApplications::list();
    for (const auto &application : applications) {
        if (application.processIdentifier == pid)
            return application;
    }
    return std::nullopt;
}

} // namespace

// Every case starts its own sleepers through startSleep, and cleanup ends them, so no case sees
// another case's processes in a listing.
class TestRunningApplications final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void bundledProcessHasTheBundlesIdentity();
    void plainProcessHasItsExecutablesName();
    void terminateAndForceTerminate_data();
    void terminateAndForceTerminate();
    void replacedExecutableKeepsItsBundle();
    void onlyTheListedProcessIsSignalled();
    void bundleWithUnreadableInfoIsLeftOut_data();
    void bundleWithUnreadableInfoIsLeftOut();

private:
    // Holds Sleeper.app for the whole run and removes it with the test object.
    QTemporaryDir m_dir;
    // A copy of /bin/sleep inside Sleeper.app/Contents/MacOS, so a running process behaves as
    // sleep while its executable lies inside the bundle.
    QString m_bundledSleep;
    // Owns every child started by startSleep, so cleanup can still reach children whose case
    // stopped at a failed check.
    std::vector<std::unique_ptr<QProcess>> m_children;

    QProcess &startSleep(const QString &program);
};

// Creates Sleeper.app/Contents with its Info.plist and MacOS/sleeper once, before any case runs;
// any failure here stops the whole run.
void TestRunningApplications::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString contents = m_dir.filePath(QStringLiteral("Sleeper.app/Contents"));
    QVERIFY(QDir().mkpath(contents + QStringLiteral("/MacOS")));
    QFile info(contents + QStringLiteral("/Info.plist"));
    QVERIFY(info.open(QIODevice::WriteOnly));
    info.write(sleeperInfo().toUtf8());
    info.close();
    m_bundledSleep = contents + QStringLiteral("/MacOS/sleeper");
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), m_bundledSleep));
}

// Runs after every case and every data row. It kills each child and waits up to 5 s, so a leftover
// sleeper cannot show up later; onlyTheListedProcessIsSignalled expects exactly one process with
// the identifier.
void TestRunningApplications::cleanup()
{
    for (auto &child : m_children) {
        child->kill();
        child->waitForFinished(5000);
    }
    m_children.clear();
}

// Starts the program with the argument 60, so the child sleeps far longer than any case runs. A
// failed start is not checked here; callers check the state, or get process number 0.
QProcess &TestRunningApplications::startSleep(const QString &program)
{
    // emplace_back returns the new unique_ptr, and dereferencing it gives a QProcess that the
    // vector owns. Growing the vector moves only the pointers, so the returned reference stays
    // valid.
    auto &child = *m_children.emplace_back(std::make_unique<QProcess>());
    child.start(program, {QStringLiteral("60")});
    child.waitForStarted(5000);
    return child;
}

void TestRunningApplications::bundledProcessHasTheBundlesIdentity()
{
    const QProcess &child = startSleep(m_bundledSleep);
    QCOMPARE(child.state(), QProcess::Running);
    // The exec may still be under way right after the start.
    std::optional<platform::RunningApplication> found;
    // The assignment inside the condition keeps the last lookup, so the comparisons below use the
    // record that finally carried an identifier.
    QTRY_VERIFY((found = find(child.processId())) && found->bundleIdentifier);
    QCOMPARE(found->bundleIdentifier, std::optional<QString>(sleeperId));
    QCOMPARE(found->localizedName, std::optional<QString>(QStringLiteral("测试应用")));
    // canonicalFilePath resolves any links in the temporary folder's path, as /proc's exe link
    // does.
    QCOMPARE(found->executablePath, QFileInfo(m_bundledSleep).canonicalFilePath());
}

void TestRunningApplications::plainProcessHasItsExecutablesName()
{
    // The test executable lies in no bundle, so it must have no identifier and fall back to its
    // file name.
    const auto self = find(QCoreApplication::applicationPid());
    QVERIFY(self);
    QVERIFY(!self->bundleIdentifier);
    QCOMPARE(self->localizedName,
             std::optional<QString>(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
}

void TestRunningApplications::terminateAndForceTerminate_data()
{
    // Each row pairs the call with the signal expected to end the child: SIGTERM for terminate,
    // SIGKILL for forceTerminate.
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("signal");
    QTest::newRow("terminate") << false << int(SIGTERM);
    QTest::newRow("force") << true << int(SIGKILL);
}

void TestRunningApplications::terminateAndForceTerminate()
{
    QFETCH(bool, force);
    QFETCH(int, signal);
    QProcess &child = startSleep(QStringLiteral("/bin/sleep"));
    const qint64 pid = child.processId();
    QVERIFY(force ? platform::RunningApplications::forceTerminate(pid)
                  : platform::RunningApplications::terminate(pid));
    QVERIFY(child.waitForFinished(5000));
    // A death by signal is a CrashExit, and the test takes exitCode to hold the signal's number.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal);
    // With kill, process number 0 would reach the whole process group, so terminate must refuse
    // it.
    QVERIFY(!platform::RunningApplications::terminate(0));
}

void TestRunningApplications::replacedExecutableKeepsItsBundle()
{
    // A second program inside the same bundle, so it can be swapped without touching the sleeper
    // that other cases use.
    const QString program = m_dir.filePath(QStringLiteral("Sleeper.app/Contents/MacOS/replaced"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const QProcess &child = startSleep(program);
    // Waits until the exec has finished and the bundle is recognised before the file is swapped.
    QTRY_VERIFY(find(child.processId()) && find(child.processId())->bundleIdentifier);
    // An update replaces the file under the running process: /proc then adds " (deleted)".
    QVERIFY(QFile::remove(program));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const auto found = find(child.processId());
    QVERIFY(found);
    QCOMPARE(found->executablePath, program);
    QCOMPARE(found->bundleIdentifier, std::optional<QString>(sleeperId));
    // The running process keeps its own copy of the file, so removing the path here does not
    // disturb it.
    QVERIFY(QFile::remove(program));
}

void TestRunningApplications::onlyTheListedProcessIsSignalled()
{
    namespace running = platform::RunningApplications;
    QProcess &child = startSleep(m_bundledSleep);
    // Waits until the exec has finished; a listing taken right after the start may still miss the
    // bundle.
    QTRY_VERIFY(!running::withBundleIdentifier(sleeperId).isEmpty());
    const auto listed = running::withBundleIdentifier(sleeperId);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().processIdentifier, child.processId());
    // The identifier is matched exactly: its upper-case form finds nothing.
    QVERIFY(running::withBundleIdentifier(sleeperId.toUpper()).isEmpty());

    // The same number for a process that started at another time is another process.
    auto other = listed.first();
    // Shifting startTime by one makes a record with the child's number but another start. It must
    // count as already ended, and neither call may reach the live child.
    other.startTime += 1;
    QVERIFY(running::isTerminated(other));
    QVERIFY(!running::terminate(other));
    QVERIFY(!running::forceTerminate(other));
    QVERIFY(!running::isTerminated(listed.first()));
    QCOMPARE(child.state(), QProcess::Running);

    // The genuine record still terminates the child.
    QVERIFY(running::terminate(listed.first()));
    QVERIFY(child.waitForFinished(5000));
    // After waitForFinished the child is reaped, so the record no longer matches a live process.
    QVERIFY(running::isTerminated(listed.first()));
}

void TestRunningApplications::bundleWithUnreadableInfoIsLeftOut_data()
{
    // Each row gives the Info.plist bytes. The first has the right key under 50,000 nested levels;
    // the second is JSON text. An empty value makes the body create Info.plist as a named pipe,
    // which blocks a reader that opens it while no writer is present.
    QTest::addColumn<QByteArray>("info");
    const BundleFixture::Keys keys = {{QStringLiteral("CFBundleIdentifier"), sleeperId}};
    QTest::newRow("nested 50,000 levels") << BundleFixture::info(keys, 50000);
    QTest::newRow("not a property list") << QByteArray("{\"CFBundleIdentifier\": 1}");
    QTest::newRow("FIFO") << QByteArray();
}

void TestRunningApplications::bundleWithUnreadableInfoIsLeftOut()
{
    QFETCH(QByteArray, info);
    // Each row gets its own bundle, named after its data tag, for example "FIFO.app".
    const QString bundle = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".app");
    QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")));
    const QString plist = bundle + QStringLiteral("/Contents/Info.plist");
    if (info.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(plist).constData(), 0600), 0);
    else
        QVERIFY(BundleFixture::writeFile(plist, info));
    const QString program = bundle + QStringLiteral("/Contents/MacOS/sleeper");
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const QProcess &child = startSleep(program);
    const qint64 pid = child.processId();
    // Right after the start the child may still run the test's own executable.
    const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
    // Until /proc's exe link points at the copied sleeper, an absent listing entry would prove
    // nothing.
    QTRY_COMPARE(QFileInfo(exe).symLinkTarget(), QFileInfo(program).canonicalFilePath());

    // With the exec done, the process must be left out of the listing entirely, not listed without
    // an identifier, and it must still be running.
    QVERIFY(!find(pid));
    QCOMPARE(child.state(), QProcess::Running);
}

HALVRA_TEST_GUILESS_MAIN(TestRunningApplications)
#include "tst_runningapplications.moc"
