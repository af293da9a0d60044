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
    // When the process started (clock ticks since boot): tells it from a later process that
    // was given the same identifier.
    quint64 startTime = 0;
};

namespace RunningApplications {

// The current user's processes, read afresh at every call. A bundle process whose Info.plist
// is there but cannot be read is left out.
QList<RunningApplication> list();
// The current user's processes whose bundle identifier is exactly `bundleIdentifier`.
QList<RunningApplication> withBundleIdentifier(const QString &bundleIdentifier);
// SIGTERM; false when the signal could not be sent.
bool terminate(qint64 processIdentifier);
// SIGKILL; false when the signal could not be sent.
bool forceTerminate(qint64 processIdentifier);

// The same signals to a listed process, sent only while its identifier still names that very
// process; false when it has gone or the signal could not be sent.
bool terminate(const RunningApplication &application);
bool forceTerminate(const RunningApplication &application);
// Whether the listed process has ended (a process that only awaits reaping has ended).
bool isTerminated(const RunningApplication &application);

} // namespace RunningApplications

} // namespace platform
