/*
 * Takes a snapshot of the session variables and searches the desktop list; later changes to the
 * environment don't show in it.
 */
#include "session_type.h"

#include <algorithm>
#include <cstdlib>

namespace raze::platform::desktop {
namespace {

std::string variable(const char* name) {
  // A std::string must not be built from the null that getenv gives for an unset variable.
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

SessionType SessionType::fromEnvironment() {
  return SessionType{variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"),
                     variable("XDG_CURRENT_DESKTOP")};
}

bool SessionType::desktopIs(const std::string& name) const {
  size_t start = 0;
  while (start <= desktop.size()) {
    // For "ubuntu:GNOME", 0 to 6 compares "ubuntu", then 7 to 12 compares "GNOME"; next, 13
    // exceeds the size 12 and ends the loop.
    const size_t end = std::min(desktop.find(':', start), desktop.size());
    if (desktop.compare(start, end - start, name) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace raze::platform::desktop
