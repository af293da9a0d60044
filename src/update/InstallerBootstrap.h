#pragma once

#include "core/Configuration.h"
#include "platform/RunningApplications.h"

#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// The installer role of the executable, chosen by the running bundle's identifier: it stops
// the running management tools, puts the management application it carries into
// ~/Applications/Halvra and opens it.
namespace InstallerBootstrap {

// Errors of the installer itself; others are the system's own.
inline const QString errorDomain = QStringLiteral("HalvraInstaller");
enum ErrorCode : qint64 { missingEmbeddedApp = 1, openFailed = 2 };

// What the installer reads of its surroundings; current() is the running process.
struct Setup final
{
    // The running bundle's resources folder; empty outside a bundle.
    QString resourcesPath;
    Configuration configuration;
    QString home;
    // Renames an entry as rename(2) does; tests make a step of the replacement fail.
    std::function<int(const char *from, const char *to)> rename;

    static Setup current();
    QString destination() const;
    QString logDir() const;
};

// False, having done nothing, unless the running bundle is the installer; true when the
// process ran as the installer and its work is over (done, or failed, logged and shown).
bool installAndRelaunchIfNeeded();
bool installAndRelaunchIfNeeded(const std::optional<QString> &runningIdentifier,
                                const Setup &setup);

// Stops the running copies, then replaces the installed application with the carried one:
// the old copy is moved aside, the new one renamed in, the old one removed; a failure after
// the move aside puts the old copy back. Returns the installed path; throws.
QString installEmbeddedManagementApp(const Setup &setup);
// Opens the installed application; error 2 when it could not be started.
void launchInstalledManagementApp(const QString &path);
// Asks the user's processes of that bundle identifier to quit, forces those left after 3 s,
// and waits up to 2 s more for them. Reports nothing.
void terminateRunningManagementApps(const QString &bundleIdentifier);
// Returns once every listed process has ended or the time-out has passed, running the event
// loop in 100 ms slices meanwhile.
void waitForTermination(const QList<platform::RunningApplication> &applications,
                        std::chrono::milliseconds timeout);
void appendLog(const QString &message, const QString &logFolder);
// The critical alert "Halvra 管理工具安装失败" with the error's text; returns once answered.
void showFailure(const std::exception_ptr &error);

} // namespace InstallerBootstrap
