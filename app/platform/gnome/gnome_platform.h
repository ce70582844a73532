#pragma once
// The GNOME backend: capture and input through mutter's own remote-desktop and screen-cast
// interface (one session, after the program's own consent), displays from the compositor's
// outputs; the rest is the Linux backend's, as on other Wayland desktops.

#include <memory>

#include "backend.h"

namespace raze::platform::gnome {

// Whether mutter offers its remote-desktop interface on the session bus (its Version answers).
bool mutterOffered();

std::unique_ptr<Backend> makeGnomePlatform();

}  // namespace raze::platform::gnome
