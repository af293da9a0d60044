#include "update/InstallerBootstrap.h"

#include "core/Configuration.h"
#include "platform/Bundle.h"

namespace InstallerBootstrap {

bool installAndRelaunchIfNeeded()
{
    const auto &bundle = platform::Bundle::main();
    const auto identifier = bundle ? bundle->identifier() : std::nullopt;
    return identifier && *identifier == installerToolBundleId();
}

} // namespace InstallerBootstrap
