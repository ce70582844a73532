#pragma once
// Whether the accessibility bus can be reached. libatspi ends the program when it finds no
// bus, so it is started only after this said yes.

#include "display_server.h"

namespace raze::platform::desktop {

// Looks where libatspi looks, in the same order: AT_SPI_BUS_ADDRESS, the display server's word
// (on X the root window's AT_SPI_BUS property), then org.a11y.Bus on the session bus (which starts
// the bus on demand where at-spi2-core is installed); then connects once. Never starts a session
// bus.
bool accessibilityBusReachable(const DisplayServer& server);

}  // namespace raze::platform::desktop
