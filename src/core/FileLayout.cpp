/*
 * Builds the folder and file paths the tool uses from a home folder and the staging flag; the code
 * shown here creates nothing on disk. halvraSupport places each product under Application
 * Support/Halvra, inside a Staging subfolder in staging, and most other paths hang off those
 * roots. The free functions read the running tool's values on each call.
 */
#include "core/FileLayout.h"

#include "core/Configuration.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QDir>

QString homeDir()
{
    return QDir::homePath();
}

FileLayout FileLayout::current()
{
    // Reads the home path and the environment on each call, so the free path helpers follow the
    // current home folder.
    return FileLayout{homeDir(), isStagingManager()};
}

QString FileLayout::halvraSupport(const QString &product) const
{
    // For example, home /Users/a in staging with product Manager gives
    // /Users/a/Library/Application Support/Halvra/Staging/Manager.
    return home + QStringLiteral("/Library/Application Support/Halvra/") +
           (staging ? QStringLiteral("Staging/") : QString()) + product;
}

QString FileLayout::supportDir() const
{
    return halvraSupport(QStringLiteral("WpsAnalysis"));
}

QString FileLayout::pluginPackageCacheDir() const
{
    return supportDir() + QStringLiteral("/packages");
}

QString FileLayout::pluginPackageDownloadDir() const
{
    return supportDir() + QStringLiteral("/downloads");
}

QString FileLayout::offlineAnalysisSupportDir() const
{
    return halvraSupport(QStringLiteral("OfflineAnalysis"));
}

QString FileLayout::offlineAnalysisInstallDir() const
{
    return offlineAnalysisSupportDir() + QStringLiteral("/app");
}

QString FileLayout::offlineAnalysisDownloadDir() const
{
    return offlineAnalysisSupportDir() + QStringLiteral("/downloads");
}

QString FileLayout::managerSupportDir() const
{
    return halvraSupport(QStringLiteral("Manager"));
}

QString FileLayout::managerSessionURL() const
{
    return managerSupportDir() + QStringLiteral("/manager-session.json");
}

QString FileLayout::managerUpdateDir() const
{
    return managerSupportDir() + QStringLiteral("/updates");
}

QString FileLayout::addonDir() const
{
    // WPS's own folder: the same in both environments.
    return home + QStringLiteral(
                      "/Library/Containers/com.kingsoft.wpsoffice.mac/Data/.kingsoft/wps/jsaddons");
}

QString FileLayout::logDir() const
{
    // Staging appends to the folder name instead of nesting a folder: HalvraWpsAnalysisStaging.
    return home + QStringLiteral("/Library/Logs/HalvraWpsAnalysis") +
           (staging ? QStringLiteral("Staging") : QString());
}

QString FileLayout::installedManagementAppURL(const QString &toolName) const
{
    // No environment folder here: in staging, the tool name passed in already ends in " Staging".
    return home + QStringLiteral("/Applications/Halvra/") + toolName + QStringLiteral(".app");
}

QString installedManagementAppURL()
{
    return FileLayout::current().installedManagementAppURL(managementToolName());
}

QString appVersionFrom(const QVariantMap &info)
{
    // A missing key, or a value that is not a string, yields the fixed fallback version.
    return platform::stringIn(info, QStringLiteral("CFBundleShortVersionString"))
        .value_or(QStringLiteral("1.2.3"));
}

QString appVersion()
{
    return appVersionFrom(platform::Bundle::mainInfo());
}
