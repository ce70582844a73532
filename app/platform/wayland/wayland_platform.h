#pragma once
// The Wayland backend: capture through the desktop portal and PipeWire, input through the
// virtual pointer and keyboard of wlroots compositors, displays from the compositor's outputs.
// The rest is shared: the desktop shell (main loop, settings, text focus, dialogs and tray) and
// the media (encoders, sound), which work unchanged in a Wayland session.

#include <memory>

#include "backend.h"

namespace raze::platform::wayland {

// Connects to $WAYLAND_DISPLAY if it can; without a compositor nothing can be captured or
// injected, and the application says why.
std::unique_ptr<Backend> makeWaylandPlatform();

}  // namespace raze::platform::wayland
