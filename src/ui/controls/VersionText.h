#pragma once

#include "addins/PluginInstallState.h"

#include <QString>

#include <optional>

// The version lines of the product cards. Versions are shown as the model holds them,
// behind a literal "v"; only an absent one becomes "?".
namespace VersionText {

// What a card puts around the versions.
struct Texts
{
    // Stands for the versions while the state is notInstalled.
    QString notInstalled;
    // Stands for them while the state is unknown and nothing is installed; absent: nothing.
    std::optional<QString> nothingKnown;
    QString separator;
    QString description;
};

// The line for `state`, ending in the separator and the description.
QString line(PluginInstallState state, const std::optional<QString> &installed,
             const std::optional<QString> &latest, const Texts &texts);
// Present and not only white space.
bool isPresent(const std::optional<QString> &version);

} // namespace VersionText
