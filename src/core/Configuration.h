#pragma once

#include <QString>
#include <QVariantMap>

// The production service host is a build setting; staging is always "staging." + it.
inline const QString productionServiceHost = QStringLiteral(HALVRA_SERVICE_HOST);

// What follows from the application's own Info.plist: the environment and its names.
// A pure function of the Info.plist values; the process-wide values below compute it once.
struct Configuration final
{
    QString managerTargetEnvironment;
    bool isStagingManager = false;
    QString managementToolName;
    QString authToolBundleId;
    QString installerToolBundleId;
    QString officialClientAuthBaseURL;

    static Configuration fromInfo(const QVariantMap &info,
                                  const QString &serviceHost = productionServiceHost);
};

QString configuredTargetEnvironment(const QVariantMap &info);
QString configuredClientAuthBaseURL(const QVariantMap &info,
                                    const QString &serviceHost = productionServiceHost);

// The running tool's configuration, computed once from its bundle's Info.plist.
const Configuration &configuration();

inline const QString &managerTargetEnvironment()
{
    return configuration().managerTargetEnvironment;
}
inline bool isStagingManager()
{
    return configuration().isStagingManager;
}
inline const QString &managementToolName()
{
    return configuration().managementToolName;
}
inline const QString &authToolBundleId()
{
    return configuration().authToolBundleId;
}
inline const QString &installerToolBundleId()
{
    return configuration().installerToolBundleId;
}
inline const QString &officialClientAuthBaseURL()
{
    return configuration().officialClientAuthBaseURL;
}

// Fixed codes of the service protocol and the package checks.
inline const QString managerProductCode = QStringLiteral("halvra_manager");
inline const QString managerGrantType = QStringLiteral("account_session");
inline const QString clientType = QStringLiteral("desktop_tool");
inline const QString pluginReleasePlatform = QStringLiteral("macos");
inline const QString offlineAnalysisProductCode = QStringLiteral("drg_dip_offline_analysis");
inline const QString offlineAnalysisAPIPath = QStringLiteral("offline-analysis");
