/*
 * Tests ProcessRunner, which starts a program directly and waits for it to end. runSync returns
 * only standard output as text, while run returns a result holding start, crash and exit status,
 * decoded output and both raw streams. runMerged joins the two streams, and a run overload takes a
 * scratch file for the output. The cases cover start failures, signals, output too large for a
 * pipe, standard input, and isolation from a terminal. For the terminal case this binary starts
 * itself again in a new session and runs only underTerminal there.
 */
#include "TestHome.h"

#include "core/ProcessRunner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied before the fork so the child can pass it to execve.
extern char **environ;

namespace {

const QString shell = QStringLiteral("/bin/sh");
// Set for this binary when it is started under a terminal of its own.
constexpr char underTerminalVariable[] = "HALVRA_TEST_UNDER_TERMINAL";

// Arguments for sh -c. Any arguments appended after the command become $0, $1 and so on inside it.
QStringList script(const QString &commands)
{
    return {QStringLiteral("-c"), commands};
}

} // namespace

class ProcessRunnerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // runSync gives an empty string when the program cannot start or when its standard output is
    // not valid UTF-8, and it never includes standard error. Output written before a non-zero exit
    // or a kill -9 is kept.
    void output_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("standard output") << shell << script("printf 'a b\\n'") << "a b\n";
        QTest::newRow("no such program") << "/nonexistent/tool" << QStringList() << "";
        QTest::newRow("not executable") << "/etc/hostname" << QStringList() << "";
        QTest::newRow("empty path") << "" << QStringList() << "";
        QTest::newRow("non-zero exit keeps output")
            << shell << script("printf 'partial'; exit 3") << "partial";
        QTest::newRow("killed by a signal keeps output")
            << shell << script("printf 'before'; kill -9 $$") << "before";
        QTest::newRow("standard error discarded") << shell << script("printf 'oops' >&2") << "";
        QTest::newRow("both streams") << shell << script("printf out; printf err >&2") << "out";
        QTest::newRow("not UTF-8") << shell << script("printf 'ok\\377\\376'") << "";
        QTest::newRow("Chinese UTF-8") << shell << script("printf '解压完成'") << "解压完成";
        // echo receives each argument unchanged, with no shell expansion or quoting, and joins
        // them with single spaces.
        QTest::newRow("arguments are not a shell line")
            << "/bin/echo" << QStringList{"$HOME", "a;b", "*", "'q'"} << "$HOME a;b * 'q'\n";
        QTest::newRow("no arguments") << "/bin/echo" << QStringList() << "\n";
    }

    void output()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, arguments);
        QTEST(ProcessRunner::runSync(executable, arguments), "expected");
    }

    // 2000 lines go to standard error and 4,000,000 bytes to standard output. Both are more than a
    // pipe buffer holds, so unless both are drained while the child runs, it blocks on a write and
    // never ends.
    void floodsOfOutputNeverStallTheChild()
    {
        // Far more than a pipe holds, on both streams at once.
        const QString commands =
            QStringLiteral("i=0; while [ $i -lt 2000 ]; do "
                           "echo "
                           "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                           "xxxxxxxxxxxxxxxxxxxxxxxxxx' >&2; "
                           "i=$((i+1)); done; head -c 4000000 /dev/zero | tr '\\000' 'y'");
        const QString output = ProcessRunner::runSync(shell, script(commands));
        // The exact size shows that no byte was lost or added.
        QCOMPARE(output.size(), 4000000);
        QVERIFY(output.startsWith(u'y') && output.endsWith(u'y'));
    }

    void childThatReadsInputGetsEndOfFile()
    {
        // Standard input is the null device: a question is answered by end-of-file at once
        // instead of waiting on the tool's own input.
        QElapsedTimer timer;
        timer.start();
        const QString output = ProcessRunner::runSync(
            shell, script("if read answer; then echo \"read:$answer\"; else echo eof; fi"));
        QCOMPARE(output, QStringLiteral("eof\n"));
        QVERIFY(timer.elapsed() < 30000);
    }

    void waitsUntilTheChildHasEnded()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("done"));
        // The marker appears only after the 0.3 s sleep, so finding it right after runSync returns
        // shows that runSync waited for the child to end.
        ProcessRunner::runSync(shell, script(QStringLiteral("sleep 0.3; : > '%1'").arg(marker)));
        QVERIFY(QFileInfo::exists(marker));
    }

    void relativePathIsAFilePath()
    {
        // A bare name names a file in the working folder, never a program found in PATH.
        QCOMPARE(ProcessRunner::runSync(QStringLiteral("echo"), {QStringLiteral("x")}), QString());
    }

    // A child killed by a signal is started and crashed with status -1. A launch failure is not
    // started and also has status -1.
    void statusForm_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::newRow("success") << shell << script("echo ok") << true << false << 0 << "ok\n";
        QTest::newRow("failure status")
            << shell << script("echo no; exit 9") << true << false << 9 << "no\n";
        QTest::newRow("signal") << shell << script("kill -TERM $$") << true << true << -1 << "";
        QTest::newRow("launch failure")
            << "/nonexistent/tool" << QStringList() << false << false << -1 << "";
    }

    void statusForm()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, arguments);
        const auto result = ProcessRunner::run(executable, arguments);
        QTEST(result.started, "started");
        QTEST(result.crashed, "crashed");
        QTEST(result.exitStatus, "status");
        QTEST(result.output, "output");
        // succeeded() must be exactly a start with no crash and an exit status of 0.
        QCOMPARE(result.succeeded(), result.started && !result.crashed && result.exitStatus == 0);
    }

    void rawStreams()
    {
        // Bytes that are not UTF-8 stay readable as bytes, and standard error is kept apart.
        const auto result =
            ProcessRunner::run(shell, script("printf 'a\\377b'; printf 'failed: x' >&2; exit 2"));
        // output is empty because the bytes are not UTF-8, while standardOutput still holds them.
        QCOMPARE(result.output, QString());
        QCOMPARE(result.standardOutput, QByteArray("a\xff"
                                                   "b"));
        QCOMPARE(result.standardError, QByteArray("failed: x"));
        QCOMPARE(result.exitStatus, 2);
    }

    // Started from a terminal, the tool's children must never reach it: unzip asks for a
    // password there, not on its standard input, and would wait for ever. This binary runs
    // its function underTerminal in a new session whose controlling terminal is a fresh
    // pseudo-terminal that nobody types into.
    void childrenNeverReachATerminal()
    {
        // O_NOCTTY keeps this process from taking the pseudo-terminal as its own; if a terminal
        // cannot be made and unlocked, the test is skipped.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            QSKIP("no pseudo-terminal here");
        // ptsname returns a buffer that later calls may overwrite, so the name is copied before
        // the fork.
        const QByteArray terminal = ::ptsname(master);
        QTemporaryDir folder;
        const QByteArray log = QFile::encodeName(folder.filePath(QStringLiteral("log")));
        // Everything the child needs is made before the fork: it may only make system calls.
        QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        QByteArray function = "underTerminal";
        char *arguments[] = {program.data(), function.data(), nullptr};
        QByteArray marker = QByteArray(underTerminalVariable) + "=1";
        // Pointers into the inherited environment plus the marker, ending in the null that execve
        // requires.
        std::vector<char *> environment;
        for (char **variable = environ; *variable; ++variable)
            environment.push_back(*variable);
        environment.push_back(marker.data());
        environment.push_back(nullptr);

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::setsid();
            // After setsid the child has no controlling terminal; opening the pseudo-terminal and
            // calling TIOCSCTTY makes it the controlling terminal. Exit 126 marks a failed setup
            // step and 127 a failed execve.
            const int tty = ::open(terminal.constData(), O_RDWR);
            const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (tty < 0 || out < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0)
                ::_exit(126);
            ::dup2(tty, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(program.constData(), arguments, environment.data());
            ::_exit(127);
        }
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        bool overran = false;
        // Polls every 20 ms for up to 60 s instead of blocking, so a child stuck on the terminal
        // can be killed.
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (timer.elapsed() > 60000) {
                // Its children are in its process group as long as they share its session.
                ::kill(-child, SIGKILL);
                ::waitpid(child, &status, 0);
                overran = true;
                break;
            }
            ::usleep(20000);
        }
        ::close(master);
        QFile output(QFile::decodeName(log));
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QByteArray text = output.readAll();
        // The log holds the child's own QTest output, so it is shown whenever one of these checks
        // fails.
        QVERIFY2(!overran, "a child waited on the terminal: " + text);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, text.constData());
        // The child must both exit with 0 and report that underTerminal passed, not that it was
        // skipped.
        QVERIFY2(text.contains("PASS   : ProcessRunnerTest::underTerminal()"), text.constData());
    }

    void underTerminal()
    {
        // Without the marker this is an ordinary run with no pseudo-terminal of its own, so the
        // function does nothing.
        if (qEnvironmentVariableIsEmpty(underTerminalVariable))
            QSKIP("runs only under the terminal that childrenNeverReachATerminal gives it");
        // The terminal is there for this process.
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        QVERIFY(tty >= 0);
        ::close(tty);

        QElapsedTimer timer;
        timer.start();
        // The script reads from /dev/tty rather than from standard input. "none" means that read
        // failed, so the child was not given this terminal; 2>/dev/null hides the shell's message.
        const auto asked = ProcessRunner::run(
            shell, script("if read answer </dev/tty; then echo \"read:$answer\"; "
                          "else echo none; fi 2>/dev/null"));
        QCOMPARE(asked.output, QStringLiteral("none\n"));

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("secret.txt"));
        const QString archive = folder.filePath(QStringLiteral("secret.zip"));
        QFile content(file);
        QVERIFY(content.open(QIODevice::WriteOnly));
        content.write("sealed\n");
        content.close();
        // -q is quiet, -j stores only the file name, and -P sets the password, so the archive
        // needs a password to unpack.
        QVERIFY(ProcessRunner::run(QStringLiteral("/usr/bin/zip"),
                                   {QStringLiteral("-qjP"), QStringLiteral("pw"), archive, file})
                    .succeeded());
        const auto unpacked = ProcessRunner::run(
            QStringLiteral("/usr/bin/unzip"),
            {QStringLiteral("-q"), archive, QStringLiteral("-d"), folder.filePath("out")});
        // unzip must start and fail, reporting that it could not get a password instead of
        // prompting on the terminal and waiting.
        QVERIFY(unpacked.started && !unpacked.succeeded());
        QVERIFY2(unpacked.standardError.contains("unable to get password"),
                 unpacked.standardError.constData());
        QVERIFY(timer.elapsed() < 30000);
    }

    // Any warning that begins with "QProcess" fails the test, so the merged mode must not set up a
    // separate error channel.
    void mergedStreams()
    {
        // One stream, in the order the child wrote it, and no warning for a stream that
        // was never apart.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^QProcess")));
        // The bytes arrive in the order written, a b c, and standard error stays empty.
        const auto result =
            ProcessRunner::runMerged(shell, script("printf a; printf b >&2; printf c; exit 4"));
        QCOMPARE(result.standardOutput, QByteArray("abc"));
        QCOMPARE(result.output, QStringLiteral("abc"));
        QCOMPARE(result.standardError, QByteArray());
        QCOMPARE(result.exitStatus, 4);
    }

    // Callers report a start failure in QProcess's own terms and words.
    void startFailure_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::newRow("no such program") << "/nonexistent/tool";
        QTest::newRow("not executable") << "/etc/hostname";
        QTest::newRow("empty path") << "";
    }
    // The same path is started directly with QProcess, and the result's startError and
    // startErrorText must match that QProcess's error value and errorString.
    void startFailure()
    {
        QFETCH(QString, executable);
        QProcess process;
        process.setProgram(executable);
        process.start(QIODevice::ReadOnly);
        // -1 waits without a time limit, and the start must fail for each row.
        QVERIFY(!process.waitForStarted(-1));
        const auto result = ProcessRunner::run(executable, {});
        QVERIFY(!result.started);
        QCOMPARE(result.startError, int(process.error()));
        QCOMPARE(result.startErrorText, process.errorString());
    }

    void outputThroughAScratchFile_data()
    {
        QTest::addColumn<QString>("scratch"); // below a fresh temporary folder
        QTest::addColumn<QString>("commands"); // $1 is the scratch file
        QTest::addColumn<bool>("started");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("bytes and status come back")
            << "out" << "printf 'a\\377b'; printf 'failed' >&2; exit 2" << true
            << QByteArray("a\xff" "b");
        QTest::newRow("folder missing")
            << "missing/out" << "printf 'a'" << false << QByteArray();
        QTest::newRow("file gone before it is read back")
            << "out" << "printf 'a'; rm -f \"$1\"" << false << QByteArray();
    }

    void outputThroughAScratchFile()
    {
        // Output that cannot be read back must never pass for an empty output.
        QFETCH(QString, scratch);
        QFETCH(QString, commands);
        QTemporaryDir folder;
        const QString file = folder.filePath(scratch);
        // "sh" becomes $0 and the scratch path becomes $1 in the script; the final argument gives
        // the runner the same path. A scratch file that cannot be created or is gone before it is
        // read back must give started false rather than empty output.
        const auto result = ProcessRunner::run(
            shell, {QStringLiteral("-c"), commands, QStringLiteral("sh"), file}, file);
        QTEST(result.started, "started");
        QTEST(result.standardOutput, "output");
        if (result.started) {
            // Only the first row starts, and it exits with 2 after writing "failed" to standard
            // error.
            QCOMPARE(result.exitStatus, 2);
            QCOMPARE(result.standardError, QByteArray("failed"));
        }
        // The scratch file must be gone afterwards in every case, whether or not the run started.
        QVERIFY(!QFileInfo::exists(file));
    }
};

HALVRA_TEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_processrunner.moc"
