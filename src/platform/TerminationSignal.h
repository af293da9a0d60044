#pragma once

namespace platform {

// Makes SIGTERM end the application's event loop, so the process shuts down as after a
// quit from the menu. Call once, after the application object exists.
void quitOnTerminationSignal();

} // namespace platform
