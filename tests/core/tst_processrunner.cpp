#include "TestHome.h"

#include "core/ProcessRunner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString shell = QStringLiteral("/bin/sh");

QStringList script(const QString &commands)
{
    return {QStringLiteral("-c"), commands};
}

} // namespace

class ProcessRunnerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QVERIFY(timer.elapsed() < 10000);
    }

    void waitsUntilTheChildHasEnded()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("done"));
        ProcessRunner::runSync(shell, script(QStringLiteral("sleep 0.3; : > '%1'").arg(marker)));
        QVERIFY(QFileInfo::exists(marker));
    }

    void relativePathIsAFilePath()
    {
        // A bare name names a file in the working folder, never a program found in PATH.
        QCOMPARE(ProcessRunner::runSync(QStringLiteral("echo"), {QStringLiteral("x")}), QString());
    }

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
        QCOMPARE(result.succeeded(), result.started && !result.crashed && result.exitStatus == 0);
    }

    void rawStreams()
    {
        // Bytes that are not UTF-8 stay readable as bytes, and standard error is kept apart.
        const auto result =
            ProcessRunner::run(shell, script("printf 'a\\377b'; printf 'failed: x' >&2; exit 2"));
        QCOMPARE(result.output, QString());
        QCOMPARE(result.standardOutput, QByteArray("a\xff"
                                                   "b"));
        QCOMPARE(result.standardError, QByteArray("failed: x"));
        QCOMPARE(result.exitStatus, 2);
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
        const auto result = ProcessRunner::run(
            shell, {QStringLiteral("-c"), commands, QStringLiteral("sh"), file}, file);
        QTEST(result.started, "started");
        QTEST(result.standardOutput, "output");
        if (result.started) {
            QCOMPARE(result.exitStatus, 2);
            QCOMPARE(result.standardError, QByteArray("failed"));
        }
        QVERIFY(!QFileInfo::exists(file));
    }
};

HALVRA_TEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_processrunner.moc"
