#pragma once

#include <QString>
#include <QVariantMap>

// Where the tool reads and writes, under the user's home folder. Worked out afresh on
// every read from $HOME and the environment; nothing here creates a folder.
struct FileLayout final
{
    QString home;
    bool staging = false;

    // The running tool's layout: the current home folder and environment.
    static FileLayout current();

    QString supportDir() const;
    QString pluginPackageCacheDir() const;
    QString pluginPackageDownloadDir() const;
    QString offlineAnalysisSupportDir() const;
    QString offlineAnalysisInstallDir() const;
    QString offlineAnalysisDownloadDir() const;
    QString managerSupportDir() const;
    QString managerSessionURL() const;
    QString managerUpdateDir() const;
    QString addonDir() const;
    QString logDir() const;
    QString installedManagementAppURL(const QString &managementToolName) const;

private:
    QString halvraSupport(const QString &product) const;
};

QString homeDir();
inline QString supportDir()
{
    return FileLayout::current().supportDir();
}
inline QString pluginPackageCacheDir()
{
    return FileLayout::current().pluginPackageCacheDir();
}
inline QString pluginPackageDownloadDir()
{
    return FileLayout::current().pluginPackageDownloadDir();
}
inline QString offlineAnalysisSupportDir()
{
    return FileLayout::current().offlineAnalysisSupportDir();
}
inline QString offlineAnalysisInstallDir()
{
    return FileLayout::current().offlineAnalysisInstallDir();
}
inline QString offlineAnalysisDownloadDir()
{
    return FileLayout::current().offlineAnalysisDownloadDir();
}
inline QString managerSupportDir()
{
    return FileLayout::current().managerSupportDir();
}
inline QString managerSessionURL()
{
    return FileLayout::current().managerSessionURL();
}
inline QString managerUpdateDir()
{
    return FileLayout::current().managerUpdateDir();
}
inline QString addonDir()
{
    return FileLayout::current().addonDir();
}
inline QString logDir()
{
    return FileLayout::current().logDir();
}
QString installedManagementAppURL();

// The running tool's version: the bundle's CFBundleShortVersionString when it is a
// string, else "1.2.3".
QString appVersion();
QString appVersionFrom(const QVariantMap &info);
