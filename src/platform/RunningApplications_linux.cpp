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

std::optional<RunningApplication> applicationOf(const QString &procEntry, qint64 pid)
{
    // Only our own processes: their /proc entries belong to our user.
    struct stat status {};
    if (::stat(QFile::encodeName(procEntry).constData(), &status) != 0
        || status.st_uid != ::getuid())
        return std::nullopt;

    RunningApplication application;
    application.processIdentifier = pid;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink((procEntry + QStringLiteral("/exe")).toStdString(),
                                                   error);
    if (!error)
        application.executablePath = QString::fromStdString(exe.string());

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
