#pragma once

#include "addins/WpsAddinFiles.h"

#include <QString>

#include <optional>

struct FileLayout;

// Places an unpacked, checked package of the data analysis add-in into WPS's JS add-in
// folder (addonDir) and registers it there. Stateless; safe to run on a worker thread:
// it touches only the file system and the process environment, and takes WpsFilesLock
// for each rewrite of publish.xml and authaddin.json.
namespace PluginInstaller {

inline const QString pluginName = QStringLiteral("HalvraAnalysis");

// Checks the package and works out publish.xml's and authaddin.json's new contents, then
// copies the package into a staging folder with its config.js (links stay links), moves
// it into place as addonDir/HalvraAnalysis_<version> in one step, rewrites the two files
// and deletes every other copy of the add-in in addonDir. A kill at any moment leaves
// the two files naming a complete folder. Throws the first failure (AuthToolError or
// PlatformError): a file that can neither be read nor safely replaced stops it before
// anything in addonDir changes. Returns the files that were replaced as unusable.
WpsAddinFiles::Replacements install(const QString &packageDir, const QString &version);

// The steps of install().
void ensurePackageStructure(const QString &packageDir);
// The version becomes a folder name: one plain path component, else refused.
void ensurePlainVersion(const QString &version);
// Every managed entry but `keep`.
void removeManagedPluginDirectories(const QString &keep = {});
// Copies the source's tree into the destination, merging; never follows a link on either
// side. Throws the first file-system error, an unreadable folder included.
void copyDirectory(const QString &from, const QString &to);
void writeConfigJs(const QString &pluginDir);
// A double-quoted script string literal that no value can break out of.
QString jsStringLiteral(const QString &text);
std::optional<WpsAddinFiles::Replacement> updatePublishXml(bool addEntry, const QString &version);
std::optional<WpsAddinFiles::Replacement> updateAuthAddinJson(bool addEntry,
                                                              const QString &pluginDir);
// The key of the add-in's record in authaddin.json's "et" section.
QString registrationKey();

// Removes the add-in from addonDir as WpsAddinFiles::removeAddin does: its publish.xml
// entries and authaddin.json records (the *Removal rewrites below), and addonDir's entries
// named "HalvraAnalysis" or "HalvraAnalysis_*" (letter case counts), a link as a link, with
// what killed installs and removals left of them. Nothing happens to the folders when
// addonDir is missing; a failed listing or move is thrown, and so is, after both files
// are rewritten and the rest is deleted, the first entry of the add-in that could not be
// deleted.
void uninstall(const QString &addonDir);

// The version WPS loads: of the add-in folders that publish.xml names, the newest
// complete one (a folder that it does not name, complete or not, is not installed).
// Without a usable publish.xml to tell, the newest complete folder. Never throws.
std::optional<QString> installedVersion(const FileLayout &layout);

// The removal's edits of WPS's files (no backup), under WpsFilesLock. Nothing happens
// when the file is missing. Read, decoding and write failures are thrown: the
// *Removal rewrites throw them from prepare(), before anything changes.
WpsAddinFiles::FileRewrite publishEntriesRemoval(const QString &addonDir);
WpsAddinFiles::FileRewrite authEntriesRemoval(const QString &addonDir);
// publish.xml: the add-in's `jsplugin`/`jspluginonline` elements cut out of the UTF-8
// text, everything else kept byte for byte.
void removePublishEntries(const QString &addonDir);
// authaddin.json: the add-in's records removed from every section and each section's
// "namelist" rebuilt from its object members; a top level that is not an object is left.
void removeAuthEntries(const QString &addonDir);

} // namespace PluginInstaller
