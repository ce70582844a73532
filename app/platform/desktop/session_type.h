#pragma once
// The kind of session the user logged in to, as the login manager and the compositor tell it:
// XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY and XDG_CURRENT_DESKTOP.

#include <string>

namespace raze::platform::desktop {

struct SessionType {
  std::string type;            // XDG_SESSION_TYPE: "x11", "wayland", "tty" or empty
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string desktop = {};    // XDG_CURRENT_DESKTOP: "GNOME", "KDE", "sway", "ubuntu:GNOME"...

  // Read now; unset variables read as empty.
  static SessionType fromEnvironment();

  // A Wayland session, where X11 capture sees only X11 applications.
  bool wayland() const { return !waylandDisplay.empty() || type == "wayland"; }
  // Whether XDG_CURRENT_DESKTOP names `name` among its colon-separated entries.
  bool desktopIs(const std::string& name) const;
};

}  // namespace raze::platform::desktop
