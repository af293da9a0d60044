#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace platform {

// One running process of the current user. A process whose executable lies in an
// application bundle (X.app/Contents/MacOS/) carries that bundle's identifier and name;
// any other process has no identifier and is named after its executable.
struct RunningApplication
{
    qint64 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    QString executablePath;
};

namespace RunningApplications {

// The current user's processes, read afresh at every call.
QList<RunningApplication> list();
// SIGTERM; false when the signal could not be sent.
bool terminate(qint64 processIdentifier);
// SIGKILL; false when the signal could not be sent.
bool forceTerminate(qint64 processIdentifier);

} // namespace RunningApplications

} // namespace platform
