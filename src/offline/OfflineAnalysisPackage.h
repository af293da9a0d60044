#pragma once

#include "platform/ZipListing.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The checks that an offline analysis package passes before it is installed: its archive's
// entry names, the unpacked tree, the package root and its version.json. Each throws
// AuthToolError with the text the user sees, or the platform's error unchanged. They block
// and belong on a worker thread.
namespace OfflineAnalysisPackage {

// Runs a tool without a shell and with no input; its standard output (and, for the
// failure text, its diagnostics). A start failure throws PlatformError; an exit status
// other than 0 throws "离线分析安装包解压失败：<output>".
QByteArray runProcess(const QString &executable, const QStringList &arguments);

// Lists the archive once and refuses it, before anything is unpacked, when an entry name is
// not safe, when an entry is anything but a file or a folder (a link could carry later
// entries outside), when unzip could not unpack the entries as listed, or when no package
// root holds its three files. Returns them.
QList<platform::ZipListing::Entry> validateArchiveEntries(const QString &archive);

// Refuses an unpacked tree in `stagingFolder` that is not what the vetted entries announce
// (unzip only warns of an entry it could not write); the "__MACOSX" folder that the
// unpacking leaves out is not looked at.
void validateUnpackedEntries(const QList<platform::ZipListing::Entry> &entries,
                             const QString &stagingFolder);

// Refuses an unpacked tree that holds a symbolic link anywhere, or an entry whose resolved
// path leaves the staging folder (resolved too, so a home reached through a link passes).
void validateExtractedTree(const QString &stagingFolder);

bool isPackageRoot(const QString &folder);
// The staging folder itself, or its one top-level folder, when that is a package root.
QString locatePackageRoot(const QString &stagingFolder);

// version.json must name the offline analysis product and exactly the expected version.
void validatePackage(const QString &packageRoot, const QString &expectedVersion);

} // namespace OfflineAnalysisPackage
