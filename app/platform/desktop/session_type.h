#pragma once
// The kind of session the user logged in to, as the login manager and the compositor tell it:
// XDG_SESSION_TYPE, WAYLAND_DISPLAY and DISPLAY.

#include <string>

namespace raze::platform::desktop {

struct SessionType {
  std::string type;            // XDG_SESSION_TYPE: "x11", "wayland", "tty" or empty
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY

  // Read now; unset variables read as empty.
  static SessionType fromEnvironment();

  // A Wayland session, where X11 capture sees only X11 applications.
  bool wayland() const { return !waylandDisplay.empty() || type == "wayland"; }
};

}  // namespace raze::platform::desktop
