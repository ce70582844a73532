#pragma once
// The Linux backend: every platform object for an X11 desktop session, owned in one place.
// It works without an X display too (no displays, no cursor, capture not allowed), so the
// application can still start and say why it cannot share.

#include <memory>

#include "platform.h"

namespace raze::platform::linux_x11 {

class LinuxPlatform {
 public:
  virtual ~LinuxPlatform() = default;
  // References into this object; valid while it lives.
  virtual Platform platform() = 0;
  // From here on a fatal signal leaves a crash report in the log folder.
  virtual void installCrashHandler() = 0;
};

// Connects to $DISPLAY if it can; reads the environment (XDG folders) once, here.
std::unique_ptr<LinuxPlatform> makeLinuxPlatform();

}  // namespace raze::platform::linux_x11
