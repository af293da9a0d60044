#include "platform/RunningApplications.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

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

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat; the name in field 2 may hold
// blanks and parentheses, so the fields are counted from its last ")".
std::optional<ProcessState> stateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessState{fields.at(0).at(0), start};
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

std::optional<RunningApplication> applicationOf(const QString &procEntry, qint64 pid)
{
    // Only our own processes: their /proc entries belong to our user.
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(procEntry).constData(), &status) != 0 ||
        status.st_uid != ::getuid())
        return std::nullopt;

    RunningApplication application;
    application.processIdentifier = pid;
    if (const auto state = stateOf(pid))
        application.startTime = state->startTime;
    std::error_code error;
    const auto exe =
        std::filesystem::read_symlink((procEntry + QStringLiteral("/exe")).toStdString(), error);
    if (!error) {
        application.executablePath = QString::fromStdString(exe.string());
        // An executable replaced or removed while it runs is still the same program.
        const QString deleted = QStringLiteral(" (deleted)");
        if (application.executablePath.endsWith(deleted))
            application.executablePath.chop(deleted.size());
    }

    if (!application.executablePath.isEmpty()) {
        if (const auto bundle = Bundle::containing(application.executablePath)) {
            application.bundleIdentifier = bundle->identifier();
            application.localizedName = bundle->stringValue(QStringLiteral("CFBundleName"));
            return application;
        }
        application.localizedName = QFileInfo(application.executablePath).fileName();
        return application;
    }
    // Processes without a readable executable (exiting ones) keep their short name.
    QFile comm(procEntry + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly))
        application.localizedName = QString::fromUtf8(comm.readAll()).trimmed();
    return application;
}

} // namespace

namespace RunningApplications {

QList<RunningApplication> list()
{
    QList<RunningApplication> applications;
    const QDir proc(QStringLiteral("/proc"));
    const auto entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto &name : entries) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        if (auto application = applicationOf(proc.filePath(name), pid))
            applications.append(std::move(*application));
    }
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
