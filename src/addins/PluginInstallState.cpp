/*
 * Derives a product card's install state from the installed and newest known versions, then picks
 * the main button's title from that state.
 */
#include "addins/PluginInstallState.h"

namespace {

// Missing and whitespace-only versions both count as blank.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

PluginInstallState installStateFor(const std::optional<QString> &installed,
                                   const std::optional<QString> &latest)
{
    if (isBlank(latest))
        return PluginInstallState::unknown;
    if (isBlank(installed))
        return PluginInstallState::notInstalled;
    // Equality only, no ordering: " 1.2.2 " against "1.2.2" is upToDate, while "1.2.10" against
    // "1.2.9" is updateAvailable, as the reverse would be.
    return installed->trimmed().compare(latest->trimmed(), Qt::CaseInsensitive) == 0
               ? PluginInstallState::upToDate
               : PluginInstallState::updateAvailable;
}

QString primaryButtonText(PluginInstallState state, const std::optional<QString> &latest,
                          const std::optional<QString> &installed)
{
    switch (state) {
    case PluginInstallState::notInstalled:
        return QStringLiteral("安装");
    case PluginInstallState::updateAvailable:
        return QStringLiteral("更新到 ") + latest.value_or(QString());
    case PluginInstallState::upToDate:
        return QStringLiteral("检查更新");
    case PluginInstallState::unknown:
        break;
    }
    // Nothing newer is known yet: offer a check when something is installed.
    if (installed && !installed->trimmed().isEmpty())
        return QStringLiteral("检查更新");
    return QStringLiteral("安装");
}
