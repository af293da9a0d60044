#pragma once

#include <QUrl>

namespace platform {

// Hands a web address to the user's default browser; whether that could be done. Needs a
// QGuiApplication.
bool openInDefaultBrowser(const QUrl &url);

} // namespace platform
