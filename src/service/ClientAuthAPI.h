#pragma once

#include <QString>
#include <QUrl>

// The one client of the service's HTTPS JSON API; it holds nothing but its base URL.
class ClientAuthAPI final
{
public:
    // The configured base URL (officialClientAuthBaseURL()).
    ClientAuthAPI();
    explicit ClientAuthAPI(const QUrl &baseURL);

    const QUrl &baseURL() const { return m_baseURL; }

    // An absolute URL is returned unchanged; any other path is placed under the base URL.
    QUrl webURL(const QString &path) const;

private:
    QUrl m_baseURL;
};
