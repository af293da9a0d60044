/*
 * Request paths the fake service is set up to answer, kept in one place so tests and their fake
 * responses use the same strings. The first four belong to client authorization, and the other
 * three ask for the latest release of one product each.
 */
#pragma once

#include <QString>

// The service's paths as the fake service sees them.
namespace servicePaths {
inline const QString start = QStringLiteral("/api/integrations/client-auth/start");
inline const QString status = QStringLiteral("/api/integrations/client-auth/status");
inline const QString session = QStringLiteral("/api/integrations/client-auth/session");
inline const QString logout = QStringLiteral("/api/integrations/client-auth/logout");
inline const QString managerRelease =
    QStringLiteral("/api/client/software/manager/releases/latest");
inline const QString pluginRelease =
    QStringLiteral("/api/client/software/wps-data-analysis/releases/latest");
inline const QString offlineAnalysisRelease =
    QStringLiteral("/api/client/software/offline-analysis/releases/latest");
} // namespace servicePaths
