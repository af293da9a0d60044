#pragma once

#include "addins/PluginRelease.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Installs, reports and removes the offline analysis application in the install folder
// under the offline analysis support folder; the folder on disk is its only state.
namespace OfflineAnalysisManager {

// Receives the log lines of an operation, on the calling thread.
using LogSink = std::function<void(const QString &line)>;

// The installed application's version from its version.json; nothing when it cannot be
// read. Never fails.
std::optional<QString> installedVersion();

// Downloads the release's package on the main thread's network session, checks and unpacks
// it on a worker thread and swaps it into the install folder. Throws AuthToolError with the
// user's text, or the network's or file system's error. Before the swap the installed
// application is never touched; a failed swap puts it back whole. Run one at a time.
QCoro::Task<> install(PluginRelease release, LogSink log = {});

// Removes the installed application; nothing installed is no error. Throws PlatformError.
void uninstall();

// The steps of the swap into the install folder, for tests that make one of them fail.
enum class SwapStep { movingPreviousAside, movingPackageIn, removingBackup };
// Tests only: called on the worker before each swap step; what it throws fails the step.
void setSwapStepHookForTesting(std::function<void(SwapStep)> hook);

} // namespace OfflineAnalysisManager
