#include "addins/PluginPackages.h"

#include "core/AuthToolError.h"
#include "core/Digest.h"
#include "core/JsonValues.h"
#include "core/ProcessRunner.h"
#include "core/WorkerThread.h"
#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/SideBySide.h"
#include "platform/ZipListing.h"
#include "service/ClientAuthAPI.h"
#include "service/StreamingDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace PluginPackages {
namespace {

const QString unzipTool = QStringLiteral("/usr/bin/unzip");
const QString structureMessage = QStringLiteral("插件包结构不完整，请重新下载。");
const QString unsafeEntryMessage = QStringLiteral("插件包中含有不安全的文件路径，已拒绝使用。");

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The folder's direct entries in the order the file system lists them, hidden ones
// included. Throws the file system's error.
QStringList listEntries(const QString &folder)
{
    std::error_code error;
    fs::directory_iterator it(nativePath(folder), error);
    QStringList entries;
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        entries.append(fromNative(it->path()));
    if (error)
        throw PlatformError::fromErrno(error.value(), folder);
    return entries;
}

const QList<QByteArray> requiredEntries{QByteArrayLiteral("ribbon.xml"),
                                        QByteArrayLiteral("app/index.html")};

// Whether the folder holds the package's required entries; a package root must hold them
// as files (a link to one may stand for it), not as folders of those names.
bool holdsPackage(const QString &folder, bool asFiles = false)
{
    const QDir dir(folder);
    return std::all_of(requiredEntries.cbegin(), requiredEntries.cend(),
                       [&](const QByteArray &entry) {
                           const QFileInfo info(dir.filePath(QString::fromLatin1(entry)));
                           return asFiles ? info.isFile() : info.exists();
                       });
}

// ---- Unpacking ----------------------------------------------------------------------------

bool endedWell(const ProcessRunner::Result &result)
{
    // 1 means warnings only: the archive was still read whole.
    return result.started && !result.crashed && (result.exitStatus == 0 || result.exitStatus == 1);
}

// What a tool wrote, for the log; nothing when it wrote only blanks.
void noteOutput(const QByteArray &bytes, QStringList &logLines)
{
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (!text.isEmpty())
        logLines.append(text);
}

// The archive's entries as vetted, and whether its own record gave them (two runs side by
// side need that).
struct VettedEntries
{
    QList<platform::ZipListing::Entry> entries;
    bool plain = false;
};

// The entries as unzip's listing shows them, refused when unzip could write one outside
// the unpacking folder: names that are absolute, not UTF-8 or hold a ".." component, kinds
// other than files, folders and links, and entries below a link of the archive or in its
// place (unzip would write them wherever the link points). Links may stay.
QList<platform::ZipListing::Entry> listedEntries(const QString &archive,
                                                 const QString &scratchFile,
                                                 QStringList &logLines)
{
    using platform::ZipListing::Entry;
    using platform::ZipListing::foldedPath;
    const platform::SystemTools::Command command = platform::ZipListing::command(archive);
    // The lister writes each line in several pieces: through a file, not a pipe.
    const auto listing = ProcessRunner::run(command.executable, command.arguments, scratchFile);
    const std::optional<QList<Entry>> entries =
        endedWell(listing)
            ? platform::ZipListing::parse(listing.standardOutput, archive, listing.exitStatus != 0)
            : std::nullopt;
    if (!entries) {
        noteOutput(listing.standardOutput + listing.standardError, logLines);
        throw AuthToolError::message(structureMessage);
    }
    QSet<QByteArray> links;
    for (const Entry &entry : *entries) {
        if (entry.kind == Entry::Kind::other || !platform::ZipListing::isSafeEntryName(entry.name))
            throw AuthToolError::message(unsafeEntryMessage);
        if (entry.kind == Entry::Kind::link)
            links.insert(foldedPath(entry.name));
    }
    if (links.isEmpty())
        return *entries;
    for (const Entry &entry : *entries) {
        const QByteArray path = foldedPath(entry.name);
        for (qsizetype end = path.indexOf('/'); end >= 0; end = path.indexOf('/', end + 1)) {
            if (links.contains(path.left(end)))
                throw AuthToolError::message(unsafeEntryMessage);
        }
        if (entry.kind != Entry::Kind::link && links.contains(path))
            throw AuthToolError::message(unsafeEntryMessage);
    }
    return *entries;
}

// Lists the archive once, before anything is unpacked, from its own record when that holds
// only files and folders under safe names (nothing for the lister to settle), else through
// unzip's listing; refuses what cannot be unpacked as listed.
VettedEntries vetEntries(const QString &archive, const QString &scratchFile,
                         QStringList &logLines)
{
    VettedEntries vetted;
    if (auto plain = platform::ZipListing::readPlainEntries(archive))
        vetted = {std::move(*plain), true};
    else
        vetted = {listedEntries(archive, scratchFile, logLines), false};
    if (!platform::ZipListing::unpacksAsListed(vetted.entries) ||
        !platform::ZipListing::mayHoldFilesNearTop(vetted.entries, requiredEntries))
        throw AuthToolError::message(structureMessage);
    return vetted;
}

// Whether every run ended well; what they wrote goes to the log.
bool noteRuns(const QList<ProcessRunner::Result> &runs, QStringList &logLines)
{
    bool well = true;
    for (const ProcessRunner::Result &run : runs) {
        noteOutput(run.standardOutput, logLines);
        if (!endedWell(run)) {
            noteOutput(run.standardError, logLines);
            well = false;
        }
    }
    return well;
}

// Two unzips side by side on disjoint entries, which halves the wait for a package of
// thousands of small files. Every folder is made first: two runs making one would race.
QList<ProcessRunner::Result> unpackInTwo(const QString &archive, const QString &temporary,
                                         const platform::ZipListing::UnpackSplit &split)
{
    const QByteArray base = QFile::encodeName(temporary) + '/';
    for (const QByteArray &folder : split.folders) {
        if (::mkdir((base + folder).constData(), 0777) != 0)
            throw PlatformError::fromErrno(errno, temporary + u'/' + QString::fromLatin1(folder));
    }
    const auto run = [&archive, &temporary](const QStringList &patterns) {
        const auto command = platform::ZipListing::unpackCommand(archive, patterns, temporary);
        return ProcessRunner::run(command.executable, command.arguments);
    };
    ProcessRunner::Result first;
    ProcessRunner::Result second;
    platform::runSideBySide([&] { first = run(split.firstPatterns); },
                            [&] { second = run(split.secondPatterns); });
    return {std::move(first), std::move(second)};
}

// Every link of the package must lead, from its own place in the package, to a place inside
// it: the root is moved into the cache and later copied into WPS's folder under another
// name, and a link climbing through the root's own name would lead out of it there.
void vetLinks(const QString &root)
{
    if (!platform::linksStayInside(root))
        throw AuthToolError::message(unsafeEntryMessage);
}

// Unpacks the archive into `temporary`: in two runs when its entries allow it, else in one,
// as also when the two fail (an unzip without "-W" cannot split).
void unpack(const QString &archive, const QString &temporary, const VettedEntries &vetted,
            QStringList &logLines)
{
    if (const auto split = vetted.plain ? platform::ZipListing::splitForUnpacking(vetted.entries)
                                        : std::nullopt) {
        QStringList lines;
        if (noteRuns(unpackInTwo(archive, temporary, *split), lines)) {
            logLines.append(lines);
            return;
        }
        platform::removeEntry(temporary);
        platform::createDirectories(temporary);
    }
    const ProcessRunner::Result whole = ProcessRunner::run(
        unzipTool, {QStringLiteral("-q"), archive, QStringLiteral("-d"), temporary});
    if (!noteRuns({whole}, logLines))
        throw AuthToolError::message(structureMessage);
}

// Worker-thread part of the extraction: unpack into `temporary`, vet, and move the package
// root to `destination`. Log lines are collected for the caller's thread.
void unpackIntoCache(const QString &archive, const QString &temporary, const QString &destination,
                     QStringList &logLines)
{
    const VettedEntries vetted =
        vetEntries(archive, temporary + QStringLiteral(".listing"), logLines);
    unpack(archive, temporary, vetted, logLines);
    // Folders may come without their owner's search right, as archives written by some
    // tools hold them; a package zipped from a read-only tree must also move, and later be
    // replaced. The files keep their modes.
    platform::letOwnerWriteFolders(temporary);
    // unzip only warns of an entry it could not write, and one run cannot see what the other
    // wrote: the tree itself must show every vetted entry, and nothing else.
    if (!platform::ZipListing::isUnpackedAsListed(vetted.entries, temporary))
        throw AuthToolError::message(structureMessage);
    const QString root = locatePackageRoot(temporary);
    vetLinks(root);
    if (const auto version = readPackageVersion(root); version && !isUsableVersion(*version))
        throw AuthToolError::message(QStringLiteral("插件包中的版本号无效。"));
    if (platform::entryExists(destination))
        platform::removeEntry(destination);
    platform::moveEntry(root, destination);
}

// Removes the folder when the scope ends, whatever happened; a failure is ignored.
class TemporaryFolder final
{
public:
    explicit TemporaryFolder(const QString &path)
        : m_path(path)
    {}
    ~TemporaryFolder()
    {
        try {
            platform::removeEntry(m_path);
        } catch (...) {
        }
    }
    Q_DISABLE_COPY_MOVE(TemporaryFolder)

private:
    QString m_path;
};

// ---- Pruning ------------------------------------------------------------------------------

struct PruneRule
{
    std::function<bool(const QString &name)> matches;
    QString removedLine;
    QString failedLine;
};

QCoro::Task<> prune(QString folder, QString keeping, PruneRule rule, LogSink log)
{
    // Deleting whole package folders may take a while: the file work runs on a worker
    // thread, and the log lines are written here afterwards.
    auto work = [folder, keeping, rule] {
        QStringList result;
        if (!platform::entryExists(folder))
            return result;
        QStringList entries;
        try {
            entries = listEntries(folder);
        } catch (const std::exception &) {
            return result;
        }
        const QString kept = QDir::cleanPath(keeping);
        for (const QString &entry : entries) {
            const QString name = QFileInfo(entry).fileName();
            if (!rule.matches(name) || QDir::cleanPath(entry) == kept)
                continue;
            try {
                platform::removeEntry(entry);
                result.append(rule.removedLine + name);
            } catch (const std::exception &error) {
                result.append(rule.failedLine + name + QStringLiteral("：") +
                              localizedDescription(error));
            }
        }
        return result;
    };
    const QStringList lines = co_await onWorkerThread(std::move(work));
    if (log)
        for (const QString &line : lines)
            log(line);
}

std::optional<QString> metadataText(const std::optional<QJsonObject> &metadata, const char *key)
{
    return metadata ? stringValue(metadata->value(QLatin1String(key))) : std::nullopt;
}

fs::file_time_type modificationDate(const QString &path)
{
    std::error_code error;
    const auto date = fs::last_write_time(nativePath(path), error);
    return error ? fs::file_time_type::min() : date;
}

// A release whose version could not name a package folder is refused before anything is
// written.
void requireUsableVersion(const PluginRelease &release)
{
    if (!isUsableVersion(release.version))
        throw AuthToolError::message(QStringLiteral("插件发布信息中的版本号无效。"));
}

} // namespace

bool isUsableVersion(const QString &version)
{
    return version.isEmpty() || platform::isPlainPathComponent(version);
}

QString archiveName(const PluginRelease &release)
{
    requireUsableVersion(release);
    const QString name =
        release.fileName.value_or(packagePrefix + release.version + QStringLiteral(".zip"));
    if (!platform::isPlainPathComponent(name))
        throw AuthToolError::message(QStringLiteral("插件发布信息中的文件名无效。"));
    return name;
}

QCoro::Task<QString> downloadPluginArchive(FileLayout layout, QUrl from, PluginRelease release,
                                           qint64 maxBytes)
{
    const QString name = archiveName(release);
    const QString folder = layout.pluginPackageDownloadDir();
    platform::createDirectories(folder);

    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto downloading =
        downloadToFile(from, folder, {}, DownloadLimits{maxBytes, false}, BodyDigest::sha256);
    const DownloadedFile download = co_await std::move(downloading);
    // A refused answer never replaces an earlier archive of the same name.
    if (!download.isAccepted())
        throw AuthToolError::message(httpErrorMessage(download.httpStatus.value_or(0)));

    const QString destination = QDir(folder).filePath(name);
    const QString expected = release.sha256.toLower();
    auto work = [download, destination, expected] {
        try {
            if (platform::entryExists(destination))
                platform::removeEntry(destination);
            platform::moveEntry(download.path, destination);
        } catch (...) {
            QFile::remove(download.path);
            throw;
        }
        // The digest was taken as the body was written: the archive is not read again.
        if (download.sha256 == expected)
            return true;
        try {
            platform::removeEntry(destination);
        } catch (...) {
        }
        return false;
    };
    const bool matches = co_await onWorkerThread(std::move(work));
    if (!matches)
        throw AuthToolError::message(
            QStringLiteral("安装包校验失败，文件可能不完整，请重新下载。"));
    co_return destination;
}

QCoro::Task<CachedPluginPackage> extractPluginPackage(FileLayout layout, QString archive,
                                                      PluginRelease release, LogSink log)
{
    requireUsableVersion(release);
    const QDir cache(layout.pluginPackageCacheDir());
    platform::createDirectories(cache.path());
    const QString temporary = cache.filePath(
        QStringLiteral(".extract-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString destination = cache.filePath(packagePrefix + release.version);
    platform::createDirectories(temporary);

    auto logLines = std::make_shared<QStringList>();
    std::exception_ptr failure;
    auto work = [archive, temporary, destination, logLines] {
        TemporaryFolder cleanup(temporary);
        unpackIntoCache(archive, temporary, destination, *logLines);
    };
    try {
        co_await onWorkerThread(std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (log)
        for (const QString &line : std::as_const(*logLines))
            log(line);
    if (failure)
        std::rethrow_exception(failure);
    co_return CachedPluginPackage{destination, release.version, release.minManagerVersion};
}

QString locatePackageRoot(const QString &folder)
{
    if (holdsPackage(folder, true))
        return folder;
    for (const QString &entry : listEntries(folder))
        if (platform::isRealDirectory(entry) && holdsPackage(entry, true))
            return entry;
    throw AuthToolError::message(structureMessage);
}

std::optional<QJsonObject> readPackageMetadata(const QString &packageDir)
{
    QByteArray bytes;
    try {
        bytes = platform::readWholeFile(QDir(packageDir).filePath(QStringLiteral("version.json")));
    } catch (const PlatformError &) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> readPackageVersion(const QString &packageDir)
{
    return metadataText(readPackageMetadata(packageDir), "version");
}

QCoro::Task<> prunePluginPackageCache(FileLayout layout, QString keeping, LogSink log)
{
    return prune(layout.pluginPackageCacheDir(), keeping,
                 {[](const QString &name) {
                      return name.startsWith(packagePrefix) ||
                             name.startsWith(QLatin1String(".extract-"));
                  },
                  QStringLiteral("已清理旧插件缓存："), QStringLiteral("清理旧插件缓存失败：")},
                 log);
}

QCoro::Task<> pruneDownloadedPluginArchives(FileLayout layout, QString keeping, LogSink log)
{
    return prune(layout.pluginPackageDownloadDir(), keeping,
                 {[](const QString &name) {
                      return (name.startsWith(packagePrefix) &&
                              name.endsWith(QLatin1String(".zip"))) ||
                             name.startsWith(QLatin1String(".download-"));
                  },
                  QStringLiteral("已清理旧下载包："), QStringLiteral("清理旧下载包失败：")},
                 log);
}

std::optional<CachedPluginPackage> packageFolder(const QString &entry)
{
    const QString name = QFileInfo(entry).fileName();
    if (!name.startsWith(packagePrefix) || !holdsPackage(entry))
        return std::nullopt;
    const auto metadata = readPackageMetadata(entry);
    const auto version = metadataText(metadata, "version");
    if (version && !isUsableVersion(*version))
        return std::nullopt;
    return CachedPluginPackage{entry, version.value_or(name.mid(packagePrefix.size())),
                               metadataText(metadata, "minManagerVersion")};
}

bool isNewerPackage(const CachedPluginPackage &first, const CachedPluginPackage &second)
{
    return modificationDate(first.directory) > modificationDate(second.directory);
}

std::optional<CachedPluginPackage> newestPackageIn(const QString &folder)
{
    if (!platform::entryExists(folder))
        return std::nullopt;
    std::optional<CachedPluginPackage> newest;
    for (const QString &entry : listEntries(folder)) {
        auto package = packageFolder(entry);
        if (package && (!newest || isNewerPackage(*package, *newest)))
            newest = std::move(package);
    }
    return newest;
}

std::optional<CachedPluginPackage> latestCachedPluginPackage(const FileLayout &layout)
{
    return newestPackageIn(layout.pluginPackageCacheDir());
}

std::optional<QString> installedPluginVersionFromDisk(const FileLayout &layout)
{
    try {
        if (const auto package = newestPackageIn(layout.addonDir()))
            return package->version;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace PluginPackages
