#pragma once

#include <QString>
#include <QStringList>

// Runs a system tool as a child process on the calling thread and waits for it. No shell:
// the arguments go over one by one. Standard input is the null device, so a child that
// asks a question gets end-of-file instead of waiting, and the child starts a session of
// its own, without a controlling terminal: a question put to the terminal itself (a
// password) fails at once too. Every child process of the tool that it waits for starts here.
namespace ProcessRunner {

struct Result
{
    bool started = false;
    // The exit status; meaningful only when the child ended normally.
    int exitStatus = -1;
    bool crashed = false;
    // Standard output as UTF-8, empty when the bytes were not valid UTF-8.
    QString output;
    // Both streams as the child wrote them, for callers that judge the bytes themselves
    // or report a failure in the tool's own words.
    QByteArray standardOutput;
    QByteArray standardError;
    // When the child did not start: QProcess's error and its wording.
    int startError = -1;
    QString startErrorText;

    bool succeeded() const { return started && !crashed && exitStatus == 0; }
};

// Standard output only; the empty text on a launch failure or non-UTF-8 output. The
// exit status and standard error are not looked at.
QString runSync(const QString &executable, const QStringList &arguments);
// The same run, for callers that must examine how the child ended.
Result run(const QString &executable, const QStringList &arguments);
// The same, with standard output written to the file `scratchFile` (created or emptied, read
// back, then removed) in place of a pipe: a child that writes its output in many small
// pieces then does not wake this thread for each one. A file that cannot be read back
// counts as a run that never started.
Result run(const QString &executable, const QStringList &arguments, const QString &scratchFile);
// The same, with standard error joined to standard output as the child writes them;
// standardError stays empty.
Result runMerged(const QString &executable, const QStringList &arguments);

} // namespace ProcessRunner
