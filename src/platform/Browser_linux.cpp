#include "platform/Browser.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

namespace platform {

bool openInDefaultBrowser(const QUrl &url)
{
    // The desktop platforms (xcb, wayland) open addresses through the freedesktop opener.
    // The headless ones (offscreen, minimal) have no opener of their own in Qt 6.4, so the
    // same opener is asked directly; outside a desktop session it hands the address to the
    // browser named by $BROWSER.
    const QString platform = QGuiApplication::platformName();
    if (platform != u"offscreen" && platform != u"minimal")
        return QDesktopServices::openUrl(url);
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({QString::fromLatin1(url.toEncoded())});
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    return opener.startDetached();
}

} // namespace platform
