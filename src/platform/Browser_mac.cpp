/*
 * Hands the address to QDesktopServices, which opens the system's default handler.
 */
#include "platform/Browser.h"

#include <QDesktopServices>

namespace platform {

bool openInDefaultBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace platform
