#pragma once
// A backend: every platform object for one kind of desktop session, owned in one place.
// main() picks one for the session, installs its crash handler and hands its platform() to the
// application.

#include "platform.h"

namespace raze::platform {

class Backend {
 public:
  virtual ~Backend() = default;
  // References into this object; valid while it lives.
  virtual Platform platform() = 0;
  // From here on a fatal signal leaves a crash report in the log folder.
  virtual void installCrashHandler() = 0;
};

}  // namespace raze::platform
