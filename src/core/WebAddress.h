#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Which schemes an address from outside (the service, a configuration) may use.
enum class WebScheme { httpOrHttps, httpsOnly };

// An absolute web address with a host, of an allowed scheme (any letter case).
bool isWebAddress(const QUrl &url, WebScheme allowed);
// The text parsed strictly as such an address; nothing for anything else (file:, qrc:, a
// bare path, an empty text).
std::optional<QUrl> webAddress(const std::optional<QString> &text, WebScheme allowed);
