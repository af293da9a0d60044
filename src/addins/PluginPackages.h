#pragma once

#include "addins/CachedPluginPackage.h"
#include "addins/PluginRelease.h"
#include "core/FileLayout.h"
#include "core/LogFile.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The data analysis add-in's packages: the archive download, its unpacking into the
// package cache, the cache's pruning and the scans of a folder of packages. The slow work
// (hashing, unpacking, deleting) runs on a worker thread; the coroutines resume on the
// caller's thread, which keeps its event loop running meanwhile.
namespace PluginPackages {

inline const QString packagePrefix = QStringLiteral("HalvraAnalysis_");

// Whether a version can name an add-in folder "HalvraAnalysis_<version>", in the cache and
// in WPS's folder alike: empty, or one plain path component (no "/", "\", NUL, control
// character, not "." or "..").
bool isUsableVersion(const QString &version);

// The archive's name in the downloads folder: the release's fileName, else
// "HalvraAnalysis_<version>.zip". Throws AuthToolError when the release's fileName or
// version could lead outside the folder.
QString archiveName(const PluginRelease &release);

// The largest add-in archive a download takes, far above any real package: a longer one
// stops the download before it fills the disk.
inline constexpr qint64 maxArchiveBytes = qint64(1) << 30;

// Downloads the release's archive from `from` into the layout's downloads folder and
// checks its SHA-256 against the release; returns the archive's path. Throws the transport
// failure unchanged, AuthToolError for a refused HTTP status (an earlier archive of the
// same name stays) and for a digest mismatch (the archive is deleted),
// DownloadLimitExceeded past maxBytes (the partial file is removed, an earlier archive
// stays), and the file system's error.
QCoro::Task<QString> downloadPluginArchive(FileLayout layout, QUrl from, PluginRelease release,
                                           qint64 maxBytes = maxArchiveBytes);

// Unpacks the verified archive into the layout's package cache as
// "HalvraAnalysis_<release version>", replacing an earlier folder of that name, and returns
// the package with the release's version and minimum. The archive's entry list and the
// unpacked links are vetted first; nothing reaches the cache unless they pass. Throws
// AuthToolError or the file system's error; the temporary folder never stays.
QCoro::Task<CachedPluginPackage> extractPluginPackage(FileLayout layout, QString archive,
                                                      PluginRelease release, LogSink log);

// The folder itself when it holds ribbon.xml and app/index.html, else the first of its
// direct sub-folders (links excluded) that does. Throws AuthToolError
// "插件包结构不完整，请重新下载。" when there is none, the file system's error when the
// folder cannot be listed.
QString locatePackageRoot(const QString &folder);

// The JSON object in the package's version.json, or nothing (missing, not a regular file,
// unreadable, not JSON, not an object). Never fails, never waits on a pipe.
std::optional<QJsonObject> readPackageMetadata(const QString &packageDir);
// "version" of that object through the JSON string reader, or nothing. Never fails.
std::optional<QString> readPackageVersion(const QString &packageDir);

// Remove every entry of the package cache named "HalvraAnalysis_*" or ".extract-*", and
// every entry of the downloads folder named "HalvraAnalysis_*.zip" or ".download-*", but
// the kept one; each removal and each failed removal is logged. Links are removed as links.
// Never fail.
QCoro::Task<> prunePluginPackageCache(FileLayout layout, QString keeping, LogSink log);
QCoro::Task<> pruneDownloadedPluginArchives(FileLayout layout, QString keeping, LogSink log);

// The package folder test: an entry named "HalvraAnalysis_*" that holds ribbon.xml and
// app/index.html, read with its version.json (the version falls back to the name without
// the prefix). A version.json version that could not name a folder fails the test.
std::optional<CachedPluginPackage> packageFolder(const QString &entry);
// Newest-first order: true when the first package's folder was modified later than the
// second's; a date that cannot be read counts as the earliest.
bool isNewerPackage(const CachedPluginPackage &first, const CachedPluginPackage &second);
// The newest package among the folder's entries, the first listed winning a tie. Nothing
// when the folder does not exist or holds none; throws the file system's error when it
// cannot be listed.
std::optional<CachedPluginPackage> newestPackageIn(const QString &folder);

// The two lookups of the add-in flows over newestPackageIn: the package cache (a listing
// failure is thrown) and the version installed in WPS's add-in folder (nothing on any
// failure).
std::optional<CachedPluginPackage> latestCachedPluginPackage(const FileLayout &layout);
std::optional<QString> installedPluginVersionFromDisk(const FileLayout &layout);

} // namespace PluginPackages
