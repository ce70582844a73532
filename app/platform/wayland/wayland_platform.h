#pragma once
// The Wayland backend: capture through the desktop portal and PipeWire, input through the
// virtual pointer and keyboard of wlroots compositors, displays from the compositor's outputs.
// The rest (main loop, settings, encoders, sound, text focus, dialogs and tray) is the Linux
// backend's, which works unchanged in a Wayland session.

#include <memory>

#include "linux_platform.h"

namespace raze::platform::wayland {

// Connects to $WAYLAND_DISPLAY if it can; without a compositor nothing can be captured or
// injected, and the application says why.
std::unique_ptr<linux_x11::LinuxPlatform> makeWaylandPlatform();

}  // namespace raze::platform::wayland
