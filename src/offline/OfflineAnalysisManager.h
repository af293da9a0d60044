#pragma once

#include "addins/PluginRelease.h"
#include "core/LogFile.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Installs, reports and removes the offline analysis application in the install folder
// under the offline analysis support folder; the folder on disk is its only state.
namespace OfflineAnalysisManager {

// The installed application's version from its version.json; nothing when it cannot be
// read. When an install was killed at its swap (no install folder, the previous version
// whole at its backup name) and no install runs, the backup is put back first and a line
// says so. Never fails.
std::optional<QString> installedVersion(const LogSink &log = {});

// The largest package a download takes, far above any real one: a longer one stops the
// download before it fills the disk.
inline constexpr qint64 maxPackageBytes = qint64(1) << 30;

// Downloads the release's package on the main thread's network session, checks and unpacks
// it on a worker thread and swaps it into the install folder. Throws AuthToolError with the
// user's text, DownloadLimitExceeded past maxBytes, or the network's or file system's
// error. Before the swap the installed application is never touched; a failed swap puts it
// back whole. Run one at a time.
QCoro::Task<> install(PluginRelease release, LogSink log = {}, qint64 maxBytes = maxPackageBytes);

// Removes the installed application and every backup an earlier install left; nothing
// installed is no error. The application is renamed away in one step before its files are
// deleted; files that will not go are logged and left for the next install. Throws
// PlatformError, with the application untouched.
void uninstall(const LogSink &log = {});

// The steps of the swap into the install folder, for tests that make one of them fail.
enum class SwapStep { movingPreviousAside, movingPackageIn, removingBackup };
// Tests only: called on the worker before each swap step; what it throws fails the step.
void setSwapStepHookForTesting(std::function<void(SwapStep)> hook);
// Tests only: called with the folder whose files a removal is about to delete.
void setRemovalHookForTesting(std::function<void(const QString &folder)> hook);

} // namespace OfflineAnalysisManager
