/*
 * Sends one suspend request when built and the matching resume when destroyed, each under the
 * connection's lock and flushed at once.
 */
#include "screen_saver_suspend.h"

#include <xcb/screensaver.h>

#include "x_connection.h"

namespace raze::platform::x11 {

ScreenSaverSuspend::ScreenSaverSuspend(XConnection& x) : x_(x) {
  auto lock = x_.lock();
  discard(x_.get(), xcb_screensaver_suspend_checked(x_.get(), 1));
  xcb_flush(x_.get());
}

ScreenSaverSuspend::~ScreenSaverSuspend() {
  auto lock = x_.lock();
  discard(x_.get(), xcb_screensaver_suspend_checked(x_.get(), 0));
  xcb_flush(x_.get());
}

}  // namespace raze::platform::x11
