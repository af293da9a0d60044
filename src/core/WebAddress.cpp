/*
 * Accepts only absolute addresses that have a host and use https, or also http where allowed. Text
 * is parsed in strict mode, so malformed input gives an invalid address and is refused.
 */
#include "core/WebAddress.h"

bool isWebAddress(const QUrl &url, WebScheme allowed)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (allowed == WebScheme::httpOrHttps && scheme == QLatin1String("http"));
}

std::optional<QUrl> webAddress(const std::optional<QString> &text, WebScheme allowed)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!isWebAddress(url, allowed))
        return std::nullopt;
    return url;
}
