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
#include <QFileInfo>
#include <QUuid>

#include <atomic>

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

void removeQuietly(const QString &path)
{
    try {
        platform::removeEntry(path);
    } catch (const std::exception &) {
    }
}

std::function<void(const QString &)> &removalHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// Installs of this process that have not ended: while one runs, its swap may leave the
// install folder missing for a moment, which is no interrupted swap to mend.
std::atomic<int> runningInstalls{0};

class RunningInstall final
{
public:
    RunningInstall() { ++runningInstalls; }
    ~RunningInstall() { --runningInstalls; }
    Q_DISABLE_COPY_MOVE(RunningInstall)
};

const QString backupPattern = QStringLiteral("app.backup-*");
const QString removalPattern = QStringLiteral("app.removing-*");

// The version that version.json in the folder names; nothing when it cannot be read. The
// read never blocks and takes regular files only, so a FIFO in its place cannot hang.
std::optional<QString> versionIn(const QString &folder)
{
    try {
        const QByteArray json =
            platform::readWholeFile(QDir(folder).filePath(QStringLiteral("version.json")));
        return stringValue(dictionaryFromJSON(json).value(QStringLiteral("version")));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QStringList entriesMatching(const QString &folder, const QStringList &patterns,
                            QDir::SortFlags order = QDir::NoSort)
{
    QStringList paths;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(
             patterns, QDir::AllEntries | QDir::Hidden | QDir::System, order))
        paths.append(entry.filePath());
    return paths;
}

// An install killed at its swap leaves no install folder while the previous version lies
// whole at a backup name: the newest complete backup (a real folder holding index.html and
// a readable version.json) is moved back. Returns the version put back.
std::optional<QString> restoreInterruptedSwap(const FileLayout &layout)
{
    const QString installDir = layout.offlineAnalysisInstallDir();
    if (platform::entryExists(installDir))
        return std::nullopt;
    for (const QString &backup :
         entriesMatching(layout.offlineAnalysisSupportDir(), {backupPattern}, QDir::Time)) {
        const QFileInfo index(QDir(backup).filePath(QStringLiteral("index.html")));
        if (!platform::isRealDirectory(backup) || !index.isFile() || index.isSymLink())
            continue;
        const std::optional<QString> version = versionIn(backup);
        if (!version)
            continue;
        try {
            platform::moveEntry(backup, installDir);
            return version;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString restoredLine(const QString &version)
{
    return QStringLiteral("离线分析上次安装被中断，已恢复原有版本 ") + version +
           QStringLiteral("。");
}

// Leftovers of interrupted installs and removals. An install folder that an interrupted
// swap left missing is first put back from the newest backup, so no installation is lost.
QStringList cleanUpLeftovers(const FileLayout &layout)
{
    QStringList notes;
    if (const auto restored = restoreInterruptedSwap(layout))
        notes.append(restoredLine(*restored));
    QStringList leftovers =
        entriesMatching(layout.offlineAnalysisSupportDir(),
                        {backupPattern, removalPattern, QStringLiteral("app.staging-*")});
    leftovers += entriesMatching(
        layout.offlineAnalysisDownloadDir(),
        {QStringLiteral("offline-analysis-*.zip"), QStringLiteral(".download-*")});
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
            platform::moveEntry(installDir, backup);
            movedAside = true;
        }
        beforeSwapStep(SwapStep::movingPackageIn);
        platform::moveEntry(packageRoot, installDir);
    } catch (...) {
        if (!hadPrevious || movedAside)
            removeQuietly(installDir);
        if (movedAside) {
            try {
                platform::moveEntry(backup, installDir);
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
    const QList<platform::ZipListing::Entry> entries =
        OfflineAnalysisPackage::validateArchiveEntries(archive);
    platform::createDirectories(staging);
    const platform::SystemTools::Command extraction =
        platform::SystemTools::zipExtraction(archive, staging);
    OfflineAnalysisPackage::runProcess(extraction.executable, extraction.arguments);
    // Folders may come without their owner's search right, as archives written by some
    // tools hold them; a package zipped from a read-only tree must also move, and later be
    // replaced. The files keep their modes.
    platform::letOwnerWriteFolders(staging);
    OfflineAnalysisPackage::validateUnpackedEntries(entries, staging);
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

std::optional<QString> installedVersion(const LogSink &log)
{
    const FileLayout layout = FileLayout::current();
    if (runningInstalls == 0) {
        if (const auto restored = restoreInterruptedSwap(layout))
            writeLog(log, {restoredLine(*restored)});
    }
    return versionIn(layout.offlineAnalysisInstallDir());
}

QCoro::Task<> install(PluginRelease release, LogSink log, qint64 maxBytes)
{
    if (!release.downloadURL)
        throw AuthToolError::message(QStringLiteral("授权服务未返回离线分析下载地址。"));
    const RunningInstall running;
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
        // Named first: g++ 12 destroys temporaries of a co_await expression twice.
        auto download =
            downloadToFile(*release.downloadURL, downloadDir, {}, DownloadLimits{maxBytes, false});
        const DownloadedFile downloaded = co_await std::move(download);
        const bool accepted =
            downloaded.httpStatus && *downloaded.httpStatus >= 200 && *downloaded.httpStatus <= 299;
        if (!accepted) {
            if (!downloaded.path.isEmpty())
                QFile::remove(downloaded.path);
            throw AuthToolError::message(QStringLiteral("离线分析下载失败。"));
        }
        try {
            platform::moveEntry(downloaded.path, archive);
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

void uninstall(const LogSink &log)
{
    const FileLayout layout = FileLayout::current();
    // Backups go first, while the application is still in place: a removal killed later
    // leaves nothing that the next start could put back.
    for (const QString &leftover :
         entriesMatching(layout.offlineAnalysisSupportDir(), {backupPattern, removalPattern}))
        platform::removeEntry(leftover);
    const QString installDir = layout.offlineAnalysisInstallDir();
    if (!platform::entryExists(installDir))
        return;
    // One rename takes the application away whole; what a killed or failed deletion leaves
    // of it lies at a name no one opens and the next install or removal clears.
    const QString aside = QDir(layout.offlineAnalysisSupportDir())
                              .filePath(QStringLiteral("app.removing-") + uuidText());
    platform::moveEntry(installDir, aside);
    if (const auto &hook = removalHook())
        hook(aside);
    try {
        platform::removeEntry(aside);
    } catch (const std::exception &error) {
        writeLog(log, {QStringLiteral("离线分析卸载后遗留的文件未能删除，将在下次安装时清理：") +
                       localizedDescription(error)});
    }
}

void setSwapStepHookForTesting(std::function<void(SwapStep)> hook)
{
    swapStepHook() = std::move(hook);
}

void setRemovalHookForTesting(std::function<void(const QString &)> hook)
{
    removalHook() = std::move(hook);
}

} // namespace OfflineAnalysisManager
