#include "core/ProcessRunner.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <exception>

#include <unistd.h>

namespace ProcessRunner {

namespace {

Result runWithOutput(const QString &executable, const QStringList &arguments,
                     const QString &scratchFile, bool merged = false)
{
    Result result;
    QProcess process;
    // The program is a file path: a bare name is not looked up in PATH. An empty one is
    // left to QProcess to refuse.
    process.setProgram(executable.isEmpty() ? QString()
                                            : QFileInfo(executable).absoluteFilePath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!scratchFile.isEmpty())
        process.setStandardOutputFile(scratchFile, QIODevice::Truncate);
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a controlling terminal nothing can prompt on it and wait for ever, whether the
    // tool was started from a terminal or not.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.startError = int(process.error());
        result.startErrorText = process.errorString();
        return result;
    }
    result.started = true;

    // QProcess drains both pipes while it waits, so no amount of output stalls the child.
    process.waitForFinished(-1);
    if (scratchFile.isEmpty()) {
        result.standardOutput = process.readAllStandardOutput();
    } else {
        bool read = true;
        try {
            result.standardOutput = platform::readWholeFile(scratchFile);
        } catch (const std::exception &) {
            read = false;
        }
        QFile::remove(scratchFile);
        // Output that did not come back must never pass for an empty one.
        if (!read)
            return Result{};
    }
    // Merged, the child's errors came with its output; QProcess warns when asked for them.
    if (!merged)
        result.standardError = process.readAllStandardError();
    const QByteArray &bytes = result.standardOutput;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitStatus = result.crashed ? -1 : process.exitCode();

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        result.output = text;
    return result;
}

} // namespace

Result run(const QString &executable, const QStringList &arguments)
{
    return runWithOutput(executable, arguments, {});
}

Result run(const QString &executable, const QStringList &arguments, const QString &scratchFile)
{
    return runWithOutput(executable, arguments, scratchFile);
}

Result runMerged(const QString &executable, const QStringList &arguments)
{
    return runWithOutput(executable, arguments, {}, true);
}

QString runSync(const QString &executable, const QStringList &arguments)
{
    return run(executable, arguments).output;
}

} // namespace ProcessRunner
