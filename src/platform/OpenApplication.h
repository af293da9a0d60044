#pragma once

#include <QString>

namespace platform {

// Starts an application bundle the way the desktop opens it: its Contents/MacOS/
// <CFBundleExecutable>, detached from us in a session of its own, with our environment and
// without arguments. True once it has started; false when the bundle has no executable or
// it could not be started.
bool openApplication(const QString &bundlePath);

} // namespace platform
