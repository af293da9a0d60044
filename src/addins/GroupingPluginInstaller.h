#pragma once

#include "addins/WpsAddinFiles.h"

#include <QString>
#include <QStringList>

#include <optional>

inline const QString groupingPluginName = QStringLiteral("Halvra");
inline const QString groupingPluginLegacyName = QStringLiteral("wps-halvra-plugin");
inline const QString groupingPluginVersion = QStringLiteral("1.2.2");
inline const QString groupingPluginResourceDirectoryName = QStringLiteral("wps-grouping-plugin");
inline const QString groupingPluginOnlinePath = QStringLiteral("/wps-plugin/");
inline const QString groupingPluginPricingPath =
    QStringLiteral("/pricing?source=wps-plugin&feature=batch-grouping");

// Adds, repairs and removes the free grouping add-in whose files the tool carries in its
// own bundle's resources. Stateless; runs synchronously on the calling thread and takes
// WpsFilesLock for each rewrite of publish.xml and authaddin.json.
namespace GroupingPluginInstaller {

inline const QStringList iconNames{QStringLiteral("batch"), QStringLiteral("single"),
                                   QStringLiteral("chat"), QStringLiteral("codes"),
                                   QStringLiteral("pin-sidebar")};
inline const QStringList resourceFileNames{
    QStringLiteral("ribbon.xml"), QStringLiteral("ribbon-bootstrap.js"),
    QStringLiteral("index.html"), QStringLiteral("manifest.xml")};

// The add-in's files in the running bundle's resources; nothing outside a bundle or when
// the bundle lacks them. Never the working directory.
std::optional<QString> resourceDir();
// addonDir/Halvra_1.2.2.
QString pluginDir();

// Works out publish.xml's and authaddin.json's new contents, places a fresh pluginDir
// with the add-in's files in one step, lists it in publish.xml, cleans its records out
// of authaddin.json and deletes its other folders. Throws the first failure; a file that
// can neither be read nor safely replaced stops it before anything changes. Returns the
// files replaced as unusable.
WpsAddinFiles::Replacements installOrRepair();
// The same from a given resource folder (tests pass their own).
WpsAddinFiles::Replacements installOrRepair(const std::optional<QString> &resourceDir);
// Removes the add-in's publish.xml entry, authaddin.json records and folders as
// WpsAddinFiles::removeAddin does, with what killed installs and removals left of them.
// A folder that cannot be deleted is passed over.
WpsAddinFiles::Replacements uninstall();
// The version of the newest complete Halvra_<version> folder in addonDir; never throws.
std::optional<QString> installedVersion();

// The steps.
void ensureResourceStructure(const std::optional<QString> &resourceDir);
void copyResources(const QString &resourceDir, const QString &target);
void copyFile(const QString &from, const QString &to);
std::optional<WpsAddinFiles::Replacement> updatePublishXml(bool addEntry);
std::optional<WpsAddinFiles::Replacement> updateAuthAddinJson();

} // namespace GroupingPluginInstaller
