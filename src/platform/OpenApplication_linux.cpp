#include "platform/OpenApplication.h"

#include "platform/Bundle.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

bool openApplication(const QString &bundlePath)
{
    const auto bundle = Bundle::open(bundlePath);
    if (!bundle)
        return false;
    const auto name = bundle->stringValue(QStringLiteral("CFBundleExecutable"));
    if (!name || !isPlainPathComponent(*name))
        return false;
    const QFileInfo executable(bundle->executablePath());
    if (!executable.isFile() || !executable.isExecutable())
        return false;

    // Everything the child needs is ready before fork: after it only async-signal-safe calls.
    const QByteArray program = QFile::encodeName(executable.absoluteFilePath());
    char *const arguments[] = {const_cast<char *>(program.constData()), nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    if (devNull < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        if (devNull >= 0)
            ::close(devNull);
        return false;
    }

    // Double fork: the application is nobody's child of ours, so it needs no reaping and
    // outlives us; the pipe tells whether exec succeeded (it closes on exec).
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild > 0 ? 0 : 1);
        // Nothing of ours stays attached: a pipe held open by a long-lived child would keep
        // whoever reads our output waiting.
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execve(program.constData(), arguments, environ);
        const int failure = errno;
        [[maybe_unused]] const auto written = ::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(devNull);
    if (child < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t count = 0;
    do {
        count = ::read(report[0], &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && count == 0;
}

} // namespace platform
