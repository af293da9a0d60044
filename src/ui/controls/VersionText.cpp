/*
 * Builds a card's version line from the install state. It shows a fixed text while nothing is
 * installed, and the installed and latest versions when an update is available or the add-in is up
 * to date. When the state is unknown it shows the installed version alone, or the card's fallback.
 * The description always ends the line, and the separator comes before it only when a version part
 * exists.
 */
#include "ui/controls/VersionText.h"

namespace {

QString shown(const std::optional<QString> &version)
{
    // An absent version shows as "v?", while an empty one shows as "v" alone.
    return QStringLiteral("v") + version.value_or(QStringLiteral("?"));
}

std::optional<QString> versions(PluginInstallState state, const std::optional<QString> &installed,
                                const std::optional<QString> &latest,
                                const VersionText::Texts &texts)
{
    switch (state) {
    case PluginInstallState::notInstalled:
        return texts.notInstalled;
    case PluginInstallState::updateAvailable:
        return shown(installed) + QStringLiteral(" → ") + shown(latest) + QStringLiteral(" 可用");
    case PluginInstallState::upToDate:
        return shown(installed) + QStringLiteral(" (最新)");
    case PluginInstallState::unknown:
        break;
    }
    // Unknown, and any value outside the enum, ends here. With nothing installed the part is
    // nothingKnown, which may itself be absent.
    return installed ? shown(installed) : texts.nothingKnown;
}

} // namespace

namespace VersionText {

QString line(PluginInstallState state, const std::optional<QString> &installed,
             const std::optional<QString> &latest, const Texts &texts)
{
    const std::optional<QString> part = versions(state, installed, latest, texts);
    return part ? *part + texts.separator + texts.description : texts.description;
}

bool isPresent(const std::optional<QString> &version)
{
    // " 1.2 " counts as present; all white space and an absent value do not.
    return version && !version->trimmed().isEmpty();
}

} // namespace VersionText
