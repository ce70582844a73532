#pragma once
// Keeps the displays awake while it lives, in both places a desktop may watch for idleness:
// the display server's own screen saver (a hold from its backend, taken first and released
// last) and the desktop's idle logic through org.freedesktop.ScreenSaver, where a service owns
// it.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop_session.h"
#include "glib_ptr.h"

namespace raze::platform::desktop {

class ScreenSaverInhibit final : public AwakeHold {
 public:
  // `serverHold` may be null (a server without a screen saver of its own, or no display).
  ScreenSaverInhibit(std::unique_ptr<AwakeHold> serverHold, const std::string& reason);
  ~ScreenSaverInhibit() override;
  ScreenSaverInhibit(const ScreenSaverInhibit&) = delete;
  ScreenSaverInhibit& operator=(const ScreenSaverInhibit&) = delete;

 private:
  void inhibit(const std::string& reason);

  std::unique_ptr<AwakeHold> serverHold_;
  GObjectPtr<GDBusConnection> bus_;
  std::optional<uint32_t> cookie_;
};

}  // namespace raze::platform::desktop
