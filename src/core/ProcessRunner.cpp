#include "core/ProcessRunner.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

namespace ProcessRunner {

Result run(const QString &executable, const QStringList &arguments)
{
    Result result;
    if (executable.isEmpty())
        return result;

    QProcess process;
    // The program is a file path: a bare name is not looked up in PATH.
    process.setProgram(QFileInfo(executable).absoluteFilePath());
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;

    // QProcess drains both pipes while it waits, so no amount of output stalls the child.
    process.waitForFinished(-1);
    result.standardOutput = process.readAllStandardOutput();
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

QString runSync(const QString &executable, const QStringList &arguments)
{
    return run(executable, arguments).output;
}

} // namespace ProcessRunner
