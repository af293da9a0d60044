#pragma once

// The installer role of the executable, chosen by the running bundle's identifier.
namespace InstallerBootstrap {

// False, having done nothing, unless the running bundle is the installer; true when the
// process ran as the installer and its work is over.
bool installAndRelaunchIfNeeded();

} // namespace InstallerBootstrap
