#pragma once
// Suspends the X server's screen saver while it lives; the server resumes it if our connection
// dies.

#include "desktop_session.h"

namespace raze::platform::x11 {

class XConnection;

class ScreenSaverSuspend final : public AwakeHold {
 public:
  // `x` must be alive, with the screen-saver extension, and outlive the hold.
  explicit ScreenSaverSuspend(XConnection& x);
  ~ScreenSaverSuspend() override;
  ScreenSaverSuspend(const ScreenSaverSuspend&) = delete;
  ScreenSaverSuspend& operator=(const ScreenSaverSuspend&) = delete;

 private:
  XConnection& x_;
};

}  // namespace raze::platform::x11
