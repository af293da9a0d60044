/*
 * Derives the running tool's environment, display name, bundle identifiers and service base
 * address from Info.plist values. configuredTargetEnvironment reduces the environment key to
 * staging or production. fromInfo builds the names and identifiers from that choice.
 * configuredClientAuthBaseURL accepts a configured base address only when it is a bare https
 * origin on the expected host, and otherwise gives the default address. configuration() computes
 * all of this once for the process.
 */
#include "core/Configuration.h"

#include "core/Text.h"
#include "core/WebAddress.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <QUrl>

namespace {

const QString stagingName = QStringLiteral("staging");

bool isStagingEnvironment(const QString &environment)
{
    return environment == stagingName;
}

QString expectedHost(bool staging, const QString &serviceHost)
{
    return staging ? QStringLiteral("staging.") + serviceHost : serviceHost;
}

} // namespace

QString configuredTargetEnvironment(const QVariantMap &info)
{
    // No trimming: a value with blanks around it is not the staging word.
    const auto value = platform::stringIn(info, QStringLiteral("HalvraTargetEnvironment"));
    // Case-insensitive: "Staging" or "STAGING" both select staging, and any other value or a
    // missing key means production.
    if (value && value->toLower() == stagingName)
        return stagingName;
    return QStringLiteral("production");
}

QString configuredClientAuthBaseURL(const QVariantMap &info, const QString &serviceHost)
{
    const bool staging = isStagingEnvironment(configuredTargetEnvironment(info));
    const QString host = expectedHost(staging, serviceHost);
    const QString fallback = QStringLiteral("https://") + host;

    const auto value = platform::stringIn(info, QStringLiteral("HalvraServiceBaseURL"));
    if (!value)
        return fallback;
    // The value is checked with its slashes trimmed, so a trailing slash is not counted as a path
    // below.
    const QString candidate = trimmingCharacter(*value, u'/');
    if (candidate.isEmpty())
        return fallback;
    const QUrl url(candidate, QUrl::StrictMode);
    if (!isWebAddress(url, WebScheme::httpsOnly))
        return fallback;
    // Only a bare origin is accepted; any path, query or fragment falls back to the default
    // address.
    if (url.hasQuery() || url.hasFragment() || !url.path().isEmpty())
        return fallback;
    // Hosts are compared case-insensitively. For example, with serviceHost "a.com" in staging,
    // only a host of staging.a.com is accepted.
    if (url.host().isEmpty() || url.host().toLower() != host.toLower())
        return fallback;
    // Kept exactly as written: capitals, a port or a user part stay in it.
    return candidate;
}

Configuration Configuration::fromInfo(const QVariantMap &info, const QString &serviceHost)
{
    Configuration config;
    config.managerTargetEnvironment = configuredTargetEnvironment(info);
    config.isStagingManager = isStagingEnvironment(config.managerTargetEnvironment);
    // In staging, a suffix is added to the display name and to each bundle identifier; in
    // production they are left unchanged.
    const QString nameSuffix = config.isStagingManager ? QStringLiteral(" Staging") : QString();
    const QString idSuffix = config.isStagingManager ? QStringLiteral(".staging") : QString();
    config.managementToolName = QStringLiteral("Halvra 管理工具") + nameSuffix;
    config.authToolBundleId = QStringLiteral("halvrasoft.wps.analysis.auth-tool") + idSuffix;
    config.installerToolBundleId = QStringLiteral("halvrasoft.wps.analysis.installer") + idSuffix;
    config.officialClientAuthBaseURL = configuredClientAuthBaseURL(info, serviceHost);
    return config;
}

const Configuration &configuration()
{
    // Function-local static: computed once, also when first read from several threads.
    static const Configuration running = Configuration::fromInfo(platform::Bundle::mainInfo());
    return running;
}
