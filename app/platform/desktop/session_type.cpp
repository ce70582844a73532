#include "session_type.h"

#include <cstdlib>

namespace raze::platform::desktop {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

SessionType SessionType::fromEnvironment() {
  return SessionType{variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"),
                     variable("DISPLAY")};
}

}  // namespace raze::platform::desktop
