#include "service/ClientAuthAPI.h"

#include "core/Configuration.h"
#include "core/Text.h"

ClientAuthAPI::ClientAuthAPI()
    : ClientAuthAPI(QUrl(officialClientAuthBaseURL()))
{}

ClientAuthAPI::ClientAuthAPI(const QUrl &baseURL)
    : m_baseURL(baseURL)
{}

QUrl ClientAuthAPI::webURL(const QString &path) const
{
    const QUrl given(path, QUrl::StrictMode);
    if (!path.isEmpty() && given.isValid() && !given.scheme().isEmpty())
        return given;
    const QString base = trimmingCharacter(m_baseURL.toString(QUrl::FullyEncoded), u'/');
    const QUrl joined(base + (path.startsWith(u'/') ? path : QStringLiteral("/") + path),
                      QUrl::StrictMode);
    return joined.isValid() ? joined : m_baseURL;
}
