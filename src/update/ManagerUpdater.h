#pragma once

#include "core/Configuration.h"
#include "core/FileLayout.h"
#include "core/LogFile.h"
#include "update/ManagerRelease.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

// How the management tool replaces itself: a newer release's disk image is downloaded from
// the service's own host, checked by size and SHA-256, attached, its installer and the
// application it carries checked against the running tool, the installer copied into the
// update folder and started. The caller then ends the application; the started copy
// installs the new version.
namespace ManagerUpdater {

// Who is updating: the running tool's names, version, service and update folder. A value, so
// that the update can be run for another tool than the running process.
struct RunningTool final
{
    Configuration configuration;
    QString appVersion;
    QString managerUpdateDir;

    // The running process: its bundle's configuration and version, the current home folder.
    static RunningTool current();
};

// Downloads, checks and starts the release's installer (runs on the main thread; the checks,
// the image and the copy run on a worker thread). Returns only once the staged installer has
// started; throws AuthToolError with the user's text, or the system's error unchanged. The
// disk image and its volume are gone on every way out; a staged installer stays.
QCoro::Task<> downloadAndLaunch(ManagerRelease release, RunningTool tool = RunningTool::current());

// Removes entries of the update folder last modified more than 24 hours before `now` (or
// without a date); a link is removed as a link. An update folder that is itself a link is
// left alone, with one line to `log` saying so. Never fails.
void cleanupOldDownloads(const QString &updateDir = managerUpdateDir(), const LogSink &log = {},
                         const QDateTime &now = QDateTime::currentDateTimeUtc());

// The release's address: https, the service's host and port, a path under
// "/downloads/halvra-tools/" ending in "-macOS.dmg" without "." or ".." segments, no query,
// no fragment.
bool isTrustedDownloadURL(const QUrl &url, const QString &baseURL = officialClientAuthBaseURL());

// The steps on the disk image; each throws AuthToolError with the user's text or the
// system's error unchanged.
QString attach(const QString &imagePath);
QString findAndValidateInstaller(const QString &volume, const QString &expectedVersion,
                                 const Configuration &configuration);
// "HalvraManagerUpdater-<version>-<UUID>.app" in the update folder, replaced by a copy of the
// installer.
QString stageInstaller(const QString &installer, const QString &updateDir, const QString &version,
                       const QString &uuid);
void detach(const QString &volume);
void launch(const QString &stagedInstaller);
// Runs a tool with standard output and error joined; its output when it exits with 0.
QByteArray runProcess(const QString &program, const QStringList &arguments);

} // namespace ManagerUpdater
