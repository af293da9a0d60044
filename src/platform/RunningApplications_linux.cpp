#include "platform/RunningApplications.h"

#include "platform/Bundle.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct ProcessState
{
    char state = 0;
    quint64 startTime = 0;
};

// Reads a small /proc file whole with plain system calls: the listing runs at start-up
// and before every change to WPS's files, over every process of the user.
QByteArray readProcFile(const QByteArray &path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    char buffer[1024];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    return count > 0 ? QByteArray(buffer, count) : QByteArray();
}

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat; the name in field 2 may hold
// blanks and parentheses, so the fields are counted from its last ")".
std::optional<ProcessState> stateOf(qint64 pid)
{
    const QByteArray text = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return std::nullopt;
    ProcessState state;
    state.state = text.at(close + 2);
    // Skip to the 20th blank-separated field after the state.
    qsizetype position = close + 2;
    for (int field = 0; field < 19; ++field) {
        position = text.indexOf(' ', position);
        if (position < 0)
            return std::nullopt;
        ++position;
    }
    bool ok = false;
    const qsizetype end = text.indexOf(' ', position);
    state.startTime = text.mid(position, end < 0 ? -1 : end - position).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return state;
}

bool isSameProcess(const RunningApplication &application)
{
    const auto state = stateOf(application.processIdentifier);
    return state && state->startTime == application.startTime && state->state != 'Z' &&
           state->state != 'X';
}

bool signalListed(const RunningApplication &application, int signal)
{
    return application.processIdentifier > 0 && isSameProcess(application) &&
           ::kill(pid_t(application.processIdentifier), signal) == 0;
}

// The process's executable; an executable replaced or removed while it runs is still the
// same program.
QString executableOf(const QByteArray &procEntry)
{
    char target[4096];
    const ssize_t length = ::readlink((procEntry + "/exe").constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    QString path = QFile::decodeName(QByteArray(target, length));
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

std::optional<RunningApplication> applicationOf(int procDescriptor, const char *entry, qint64 pid)
{
    // Only our own processes: their /proc entries belong to our user.
    struct stat status
    {
    };
    if (::fstatat(procDescriptor, entry, &status, 0) != 0 || status.st_uid != ::getuid())
        return std::nullopt;

    RunningApplication application;
    application.processIdentifier = pid;
    const QByteArray procEntry = QByteArray("/proc/") + entry;
    application.executablePath = executableOf(procEntry);
    if (!application.executablePath.isEmpty()) {
        if (const auto bundle = Bundle::containing(application.executablePath)) {
            // Whose it is cannot be told: neither listed as WPS nor ever signalled.
            if (bundle->infoUnreadable())
                return std::nullopt;
            // Only bundle processes are ever signalled; the start time tells later whether the
            // pid still names this process. The executable read again after it proves the pid
            // was not reused in between.
            const auto state = stateOf(pid);
            if (!state || executableOf(procEntry) != application.executablePath)
                return std::nullopt;
            application.startTime = state->startTime;
            application.bundleIdentifier = bundle->identifier();
            application.localizedName = bundle->stringValue(QStringLiteral("CFBundleName"));
            return application;
        }
        application.localizedName = QFileInfo(application.executablePath).fileName();
        return application;
    }
    // Processes without a readable executable (exiting ones) keep their short name.
    const QByteArray comm = readProcFile(procEntry + "/comm");
    if (!comm.isEmpty())
        application.localizedName = QString::fromUtf8(comm).trimmed();
    return application;
}

} // namespace

namespace RunningApplications {

QList<RunningApplication> list()
{
    QList<RunningApplication> applications;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return applications;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (auto application = applicationOf(::dirfd(proc), entry->d_name, pid))
            applications.append(std::move(*application));
    }
    ::closedir(proc);
    return applications;
}

QList<RunningApplication> withBundleIdentifier(const QString &bundleIdentifier)
{
    QList<RunningApplication> matching;
    const auto applications = list();
    for (const auto &application : applications) {
        if (application.bundleIdentifier == bundleIdentifier)
            matching.append(application);
    }
    return matching;
}

bool terminate(const RunningApplication &application)
{
    return signalListed(application, SIGTERM);
}

bool forceTerminate(const RunningApplication &application)
{
    return signalListed(application, SIGKILL);
}

bool isTerminated(const RunningApplication &application)
{
    return !isSameProcess(application);
}

bool terminate(qint64 processIdentifier)
{
    return processIdentifier > 0 && ::kill(pid_t(processIdentifier), SIGTERM) == 0;
}

bool forceTerminate(qint64 processIdentifier)
{
    return processIdentifier > 0 && ::kill(pid_t(processIdentifier), SIGKILL) == 0;
}

} // namespace RunningApplications

} // namespace platform
