#include "offline/OfflineAnalysisManager.h"

#include "core/AuthToolError.h"
#include "core/Digest.h"
#include "core/FileLayout.h"
#include "core/JsonValues.h"
#include "core/WorkerThread.h"
#include "offline/OfflineAnalysisPackage.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/SystemTools.h"
#include "service/StreamingDownload.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>

namespace OfflineAnalysisManager {
namespace {

std::function<void(SwapStep)> &swapStepHook()
{
    static std::function<void(SwapStep)> hook;
    return hook;
}

void beforeSwapStep(SwapStep step)
{
    if (const auto &hook = swapStepHook())
        hook(step);
}

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void moveEntry(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw PlatformError::fromErrno(errno, from);
}

void removeQuietly(const QString &path)
{
    try {
        platform::removeEntry(path);
    } catch (const std::exception &) {
    }
}

// Leftovers of interrupted installs. An install folder that an interrupted swap left
// missing is first put back from the newest backup, so no installation is lost.
QStringList cleanUpLeftovers(const FileLayout &layout)
{
    QStringList notes;
    const QDir support(layout.offlineAnalysisSupportDir());
    const QFileInfoList backups =
        support.entryInfoList({QStringLiteral("app.backup-*")},
                              QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Time);
    const QString installDir = layout.offlineAnalysisInstallDir();
    if (!platform::entryExists(installDir)) {
        for (const QFileInfo &backup : backups) {
            if (platform::isRealDirectory(backup.filePath()) &&
                OfflineAnalysisPackage::isPackageRoot(backup.filePath())) {
                try {
                    moveEntry(backup.filePath(), installDir);
                } catch (const std::exception &) {
                }
                break;
            }
        }
    }
    QStringList leftovers;
    for (const QFileInfo &entry :
         support.entryInfoList({QStringLiteral("app.backup-*"), QStringLiteral("app.staging-*")},
                               QDir::AllEntries | QDir::Hidden | QDir::System))
        leftovers.append(entry.filePath());
    const QDir downloads(layout.offlineAnalysisDownloadDir());
    for (const QFileInfo &entry : downloads.entryInfoList(
             {QStringLiteral("offline-analysis-*.zip"), QStringLiteral(".download-*")},
             QDir::AllEntries | QDir::Hidden | QDir::System))
        leftovers.append(entry.filePath());
    for (const QString &path : leftovers) {
        try {
            platform::removeEntry(path);
        } catch (const std::exception &error) {
            notes.append(QStringLiteral("离线分析遗留的临时文件未能删除：") +
                         localizedDescription(error));
        }
    }
    return notes;
}

// Moves the package root into the install folder, keeping the previous installation as a
// backup until the new one is in place. Returns the log lines of the swap.
QStringList replaceInstallDirectory(const FileLayout &layout, const QString &packageRoot)
{
    const QString installDir = layout.offlineAnalysisInstallDir();
    const QString backup = QDir(layout.offlineAnalysisSupportDir())
                               .filePath(QStringLiteral("app.backup-") + uuidText());
    const bool hadPrevious = platform::entryExists(installDir);
    bool movedAside = false;
    try {
        if (hadPrevious) {
            beforeSwapStep(SwapStep::movingPreviousAside);
            moveEntry(installDir, backup);
            movedAside = true;
        }
        beforeSwapStep(SwapStep::movingPackageIn);
        moveEntry(packageRoot, installDir);
    } catch (...) {
        if (!hadPrevious || movedAside)
            removeQuietly(installDir);
        if (movedAside) {
            try {
                moveEntry(backup, installDir);
            } catch (const std::exception &) {
            }
        }
        throw;
    }
    if (!hadPrevious)
        return {};
    // The new version is in place: a backup that will not go is left for the next install
    // to clear, never a reason to undo the installation.
    try {
        beforeSwapStep(SwapStep::removingBackup);
        platform::removeEntry(backup);
    } catch (const std::exception &error) {
        return {QStringLiteral("离线分析旧版本备份未能删除，将在下次安装时清理：") +
                localizedDescription(error)};
    }
    return {};
}

// Everything of an install after the download, on a worker thread.
QStringList installArchive(const FileLayout &layout, const QString &archive, const QString &staging,
                           const PluginRelease &release)
{
    if (sha256File(archive).compare(release.sha256, Qt::CaseInsensitive) != 0)
        throw AuthToolError::message(
            QStringLiteral("离线分析安装包 SHA-256 校验失败，已拒绝安装。"));
    OfflineAnalysisPackage::validateArchivePaths(archive);
    platform::createDirectories(staging);
    const platform::SystemTools::Command extraction =
        platform::SystemTools::zipExtraction(archive, staging);
    OfflineAnalysisPackage::runProcess(extraction.executable, extraction.arguments);
    OfflineAnalysisPackage::validateExtractedTree(staging);
    const QString packageRoot = OfflineAnalysisPackage::locatePackageRoot(staging);
    OfflineAnalysisPackage::validatePackage(packageRoot, release.version);
    return replaceInstallDirectory(layout, packageRoot);
}

void writeLog(const LogSink &log, const QStringList &lines)
{
    if (log) {
        for (const QString &line : lines)
            log(line);
    }
}

} // namespace

std::optional<QString> installedVersion()
{
    QFile file(QDir(offlineAnalysisInstallDir()).filePath(QStringLiteral("version.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return stringValue(dictionaryFromJSON(file.readAll()).value(QStringLiteral("version")));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<> install(PluginRelease release, LogSink log)
{
    if (!release.downloadURL)
        throw AuthToolError::message(QStringLiteral("授权服务未返回离线分析下载地址。"));
    const FileLayout layout = FileLayout::current();
    const QString downloadDir = layout.offlineAnalysisDownloadDir();
    platform::createDirectories(downloadDir);
    // Named lambdas: g++ 12 destroys a closure built inside a co_await expression twice.
    const auto cleanUp = [layout] {
        return cleanUpLeftovers(layout);
    };
    const QStringList cleanUpNotes = co_await onWorkerThread(cleanUp);
    writeLog(log, cleanUpNotes);

    const QString uuid = uuidText();
    const QString archive =
        QDir(downloadDir).filePath(QStringLiteral("offline-analysis-%1.zip").arg(uuid));
    const QString staging =
        QDir(layout.offlineAnalysisSupportDir()).filePath(QStringLiteral("app.staging-") + uuid);

    std::exception_ptr failure;
    try {
        const DownloadedFile downloaded =
            co_await downloadToFile(*release.downloadURL, downloadDir);
        const bool accepted =
            downloaded.httpStatus && *downloaded.httpStatus >= 200 && *downloaded.httpStatus <= 299;
        if (!accepted) {
            if (!downloaded.path.isEmpty())
                QFile::remove(downloaded.path);
            throw AuthToolError::message(QStringLiteral("离线分析下载失败。"));
        }
        try {
            moveEntry(downloaded.path, archive);
        } catch (...) {
            QFile::remove(downloaded.path);
            throw;
        }
        const auto checkAndSwap = [layout, archive, staging, release] {
            return installArchive(layout, archive, staging, release);
        };
        const QStringList swapNotes = co_await onWorkerThread(checkAndSwap);
        writeLog(log, swapNotes);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto removeTemporaries = [archive, staging] {
        removeQuietly(archive);
        removeQuietly(staging);
    };
    co_await onWorkerThread(removeTemporaries);
    if (failure)
        std::rethrow_exception(failure);
}

void uninstall()
{
    platform::removeEntry(offlineAnalysisInstallDir());
}

void setSwapStepHookForTesting(std::function<void(SwapStep)> hook)
{
    swapStepHook() = std::move(hook);
}

} // namespace OfflineAnalysisManager
