/*
 * Lets the installer copy the management app embedded in its resources over the installed copy and
 * then open it. installAndRelaunchIfNeeded acts only when the running identifier is the
 * installer's; it installs, launches, logs the outcome and shows an alert on failure, and returns
 * true in both cases so the caller knows the run was handled. Installing stops running copies,
 * copies the embedded app to a hidden temporary name next to the destination and swaps it in with
 * renames. Setup carries the resource path, configuration, home folder and an optional rename that
 * replaces std::rename.
 */
#include "update/InstallerBootstrap.h"

#include "core/AuthToolError.h"
#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/OpenApplication.h"
#include "platform/PlatformError.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace InstallerBootstrap {
namespace {

using namespace std::chrono_literals;

// After a polite request, apps get 3 s; any still running are forced and get 2 s more; both waits
// poll in slices of at most 100 ms.
constexpr auto politeWait = 3000ms;
constexpr auto forcedWait = 2000ms;
constexpr auto waitSlice = 100ms;

void renameOrThrow(const Setup &setup, const QString &from, const QString &to)
{
    // A rename supplied in Setup takes the place of std::rename; a nonzero result becomes a
    // PlatformError built from errno and the target path.
    const auto rename = setup.rename ? setup.rename : &std::rename;
    if (rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw PlatformError::fromErrno(errno, to);
}

// Best-effort cleanup: any exception is swallowed so it cannot hide the error being handled.
void removeQuietly(const QString &path)
{
    try {
        platform::removeEntry(path);
    } catch (...) {
    }
}

} // namespace

Setup Setup::current()
{
    const auto &bundle = platform::Bundle::main();
    // Without a main bundle the resource path is empty, which the install turns into its
    // missing-app error; the empty last field leaves rename to std::rename.
    return Setup{bundle ? bundle->resourcesPath() : QString(), ::configuration(), homeDir(), {}};
}

QString Setup::destination() const
{
    return FileLayout{home, configuration.isStagingManager}.installedManagementAppURL(
        configuration.managementToolName);
}

QString Setup::logDir() const
{
    return FileLayout{home, configuration.isStagingManager}.logDir();
}

bool installAndRelaunchIfNeeded()
{
    const auto &bundle = platform::Bundle::main();
    const auto identifier = bundle ? bundle->identifier() : std::nullopt;
    // This overload checks against installerToolBundleId(), and the other overload checks again
    // against the configuration's installer identifier.
    if (!identifier || *identifier != installerToolBundleId())
        return false;
    return installAndRelaunchIfNeeded(identifier, Setup::current());
}

bool installAndRelaunchIfNeeded(const std::optional<QString> &runningIdentifier, const Setup &setup)
{
    if (!runningIdentifier || *runningIdentifier != setup.configuration.installerToolBundleId)
        return false;
    // Every failure is logged and shown here instead of propagating, and the function still
    // returns true.
    try {
        const QString installed = installEmbeddedManagementApp(setup);
        launchInstalledManagementApp(installed);
        appendLog(QStringLiteral("安装器已覆盖安装并打开管理工具：") + installed, setup.logDir());
    } catch (...) {
        const auto error = std::current_exception();
        appendLog(QStringLiteral("安装器覆盖安装失败：") + localizedDescription(error),
                  setup.logDir());
        showFailure(error);
    }
    return true;
}

QString installEmbeddedManagementApp(const Setup &setup)
{
    const QString name = setup.configuration.managementToolName + QStringLiteral(".app");
    const QString source = setup.resourcesPath + u'/' + name;
    // The empty-path check matters because an empty resourcesPath would turn source into a name at
    // the filesystem root.
    if (setup.resourcesPath.isEmpty() || !platform::entryExists(source))
        throw PlatformError(errorDomain, missingEmbeddedApp,
                            QStringLiteral("安装包缺少内嵌的 Halvra 管理工具，请重新下载 DMG。"));

    const QString destination = setup.destination();
    const QString folder = QFileInfo(destination).path();
    // One UUID names both the temporary and the set-aside copy, so each run's leftovers share a
    // tag and do not collide with those of earlier runs; the leading dot hides them.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString temporary = folder + QStringLiteral("/.") +
                              setup.configuration.managementToolName +
                              QStringLiteral("-installing-") + uuid + QStringLiteral(".app");
    const QString aside = folder + QStringLiteral("/.") + setup.configuration.managementToolName +
                          QStringLiteral("-replaced-") + uuid + QStringLiteral(".app");

    // Running copies are stopped before the installed copy is touched.
    terminateRunningManagementApps(setup.configuration.authToolBundleId);
    platform::createDirectories(folder);
    removeQuietly(temporary);
    try {
        platform::copyTree(source, temporary);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }

    // Never a moment without an installed copy that could stay that way: the old one waits
    // aside until the new one is in place.
    bool movedAside = false;
    try {
        if (platform::entryExists(destination)) {
            renameOrThrow(setup, destination, aside);
            movedAside = true;
        }
        renameOrThrow(setup, temporary, destination);
    } catch (...) {
        // If the old copy was moved aside but the new one failed to take its place, it is moved
        // back; a failed restore is ignored so the original error is rethrown.
        if (movedAside) {
            try {
                renameOrThrow(setup, aside, destination);
            } catch (...) {
            }
        }
        removeQuietly(temporary);
        throw;
    }
    // The old copy is removed only after the new one is in place.
    if (movedAside)
        removeQuietly(aside);
    return destination;
}

void launchInstalledManagementApp(const QString &path)
{
    if (!platform::openApplication(path))
        throw PlatformError(
            errorDomain, openFailed,
            QStringLiteral("管理工具已安装，但打开失败。请到 ~/Applications/Halvra 手动打开。"));
}

void terminateRunningManagementApps(const QString &bundleIdentifier)
{
    namespace running = platform::RunningApplications;
    const auto applications = running::withBundleIdentifier(bundleIdentifier);
    // Nothing running means no termination requests and no wait.
    if (applications.isEmpty())
        return;
    for (const auto &application : applications) {
        if (!running::isTerminated(application))
            running::terminate(application);
    }
    waitForTermination(applications, politeWait);

    // Only the apps that survived the polite wait are forced and waited on again.
    QList<platform::RunningApplication> remaining;
    for (const auto &application : applications) {
        if (!running::isTerminated(application)) {
            running::forceTerminate(application);
            remaining.append(application);
        }
    }
    waitForTermination(remaining, forcedWait);
}

void waitForTermination(const QList<platform::RunningApplication> &applications,
                        std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Returns once all are terminated or silently at the deadline; each slice runs a nested event
    // loop so events keep flowing, lasting the time left clamped to 1 to 100 ms, e.g. 40 ms left
    // gives a 40 ms slice.
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::all_of(applications.cbegin(), applications.cend(),
                        platform::RunningApplications::isTerminated))
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        QEventLoop slice;
        QTimer::singleShot(std::clamp(left, 1ms, std::chrono::milliseconds(waitSlice)), &slice,
                           &QEventLoop::quit);
        slice.exec();
    }
}

void appendLog(const QString &message, const QString &logFolder)
{
    LogFile::append(message, logFolder);
}

void showFailure(const std::exception_ptr &error)
{
    platform::Alert alert;
    alert.style = platform::Alert::Style::critical;
    alert.messageText = QStringLiteral("Halvra 管理工具安装失败");
    alert.informativeText = localizedDescription(error);
    alert.buttons = {QStringLiteral("知道了")};
    // Modal: blocks until the user dismisses the alert.
    platform::runModalAlert(alert);
}

} // namespace InstallerBootstrap
