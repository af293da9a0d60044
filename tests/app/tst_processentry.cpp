// The built executable as the user starts it: the two roles, the hand-over of a second
// start to the running tool, and a clean end on SIGTERM.

#include "TestHome.h"

#include "platform/RunningApplications.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace {

// Appended to a bundle path to get the program to start, and to the installed copy's path to check
// that it exists.
const QString executable = QStringLiteral("/Contents/MacOS/HalvraManagementTool");

// One run of a bundle's executable with its own home folder and no display.
class Run final
{
public:
    // HOME decides which settings and which running instance a start sees, so each Run with its
    // own folder is kept apart; the offscreen platform lets the GUI start with no display.
    Run(const QString &bundle, const QString &home)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(bundle + executable, {});
    }
    // A process still running at teardown is killed and given up to five seconds to exit, so a
    // failed test leaves no copy behind.
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Q_DISABLE_COPY_MOVE(Run)

    QProcess &process() { return m_process; }
    // Standard error is drained on each call and kept, so every call returns all output so far;
    // polling this with QTRY is how the tests wait for log lines.
    QString errorOutput()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_errors;
};

QString frameSettingsFile(const QString &home)
{
    // Where QSettings keeps the window frame under this home; the file's existence shows the frame
    // was saved.
    return home + QStringLiteral("/.config/Halvra/halvrasoft.wps.analysis.auth-tool.conf");
}

} // namespace

class TestProcessEntry final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsOverAndSigtermEndsCleanly();
    void anotherHomeIsAnotherTool();
    void installerRoleEndsWithoutAWindow();
};

void TestProcessEntry::secondStartHandsOverAndSigtermEndsCleanly()
{
    QTemporaryDir home;
    Run first(QStringLiteral(HALVRA_TOOL_BUNDLE), home.path());
    // The first copy logs this line once it is ready to receive a second start.
    QTRY_VERIFY_WITH_TIMEOUT(first.errorOutput().contains(QStringLiteral("taking reopen requests")),
                             20000);

    Run second(QStringLiteral(HALVRA_TOOL_BUNDLE), home.path());
    // The second start must exit on its own with code 0 after handing over, while the first logs
    // the request and keeps running.
    QVERIFY(second.process().waitForFinished(20000));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        first.errorOutput().contains(QStringLiteral("a second start asked for the main window")),
        10000);
    QCOMPARE(first.process().state(), QProcess::Running);
    // The web engine is a plugin loaded on first use, never part of the running tool.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(first.process().processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Widgets"));
    QVERIFY(!mapped.contains("libQt6WebEngine"));

    ::kill(pid_t(first.process().processId()), SIGTERM);
    QVERIFY(first.process().waitForFinished(20000));
    QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.process().exitCode(), 0);
    // The window's frame was written on the way out.
    QVERIFY(QFileInfo::exists(frameSettingsFile(home.path())));
}

void TestProcessEntry::anotherHomeIsAnotherTool()
{
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    Run first(QStringLiteral(HALVRA_TOOL_BUNDLE), homeA.path());
    QTRY_VERIFY_WITH_TIMEOUT(first.errorOutput().contains(QStringLiteral("taking reopen requests")),
                             20000);
    // With another home the second copy becomes its own listener and keeps running instead of
    // handing over and exiting.
    Run other(QStringLiteral(HALVRA_TOOL_BUNDLE), homeB.path());
    QTRY_VERIFY_WITH_TIMEOUT(other.errorOutput().contains(QStringLiteral("taking reopen requests")),
                             20000);
    QCOMPARE(other.process().state(), QProcess::Running);
}

void TestProcessEntry::installerRoleEndsWithoutAWindow()
{
    QTemporaryDir home;
    Run installer(QStringLiteral(HALVRA_INSTALLER_BUNDLE), home.path());
    // The installer role must run to a normal exit with code 0, without taking reopen requests or
    // saving a frame.
    QVERIFY(installer.process().waitForFinished(20000));
    QCOMPARE(installer.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.process().exitCode(), 0);
    QVERIFY(!installer.errorOutput().contains(QStringLiteral("taking reopen requests")));
    QVERIFY(!QFileInfo::exists(frameSettingsFile(home.path())));

    // It installed the tool it carries into that home and opened it: stop that copy.
    const QString installed = home.path() + QStringLiteral("/Applications/Halvra/");
    QVERIFY(QFileInfo::exists(installed + QStringLiteral("Halvra 管理工具.app") + executable));
    // Lists running processes whose executable lies inside the installed folder, which is the copy
    // the installer opened.
    const auto openedCopies = [&installed] {
        QList<platform::RunningApplication> found;
        const auto applications = platform::RunningApplications::list();
        for (const auto &application : applications) {
            if (application.executablePath.startsWith(installed))
                found.append(application);
        }
        return found;
    };
    // Exactly one such copy must appear; it is then terminated and must vanish from the list.
    QTRY_COMPARE_WITH_TIMEOUT(openedCopies().size(), 1, 20000);
    QVERIFY(platform::RunningApplications::terminate(openedCopies().first()));
    QTRY_VERIFY_WITH_TIMEOUT(openedCopies().isEmpty(), 20000);
}

HALVRA_TEST_GUILESS_MAIN(TestProcessEntry)
#include "tst_processentry.moc"
