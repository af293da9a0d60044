#include "core/ProcessRunner.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <exception>

namespace ProcessRunner {

namespace {

Result runWithOutput(const QString &executable, const QStringList &arguments,
                     const QString &scratchFile)
{
    Result result;
    if (executable.isEmpty())
        return result;

    QProcess process;
    // The program is a file path: a bare name is not looked up in PATH.
    process.setProgram(QFileInfo(executable).absoluteFilePath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!scratchFile.isEmpty())
        process.setStandardOutputFile(scratchFile, QIODevice::Truncate);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;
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

QString runSync(const QString &executable, const QStringList &arguments)
{
    return run(executable, arguments).output;
}

} // namespace ProcessRunner
