#pragma once
// Keeps the displays awake while it lives, in both places a desktop may watch for idleness:
// the X server's screen saver (suspended; the server resumes it if our connection dies) and
// the desktop's own idle logic through org.freedesktop.ScreenSaver, where a service owns it.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "desktop_session.h"
#include "glib_ptr.h"

namespace raze::platform::linux_x11 {

class XConnection;

class ScreenSaverHold final : public AwakeHold {
 public:
  // `x` may be null (no X display).
  ScreenSaverHold(XConnection* x, const std::string& reason);
  ~ScreenSaverHold() override;
  ScreenSaverHold(const ScreenSaverHold&) = delete;
  ScreenSaverHold& operator=(const ScreenSaverHold&) = delete;

 private:
  void inhibit(const std::string& reason);

  XConnection* x_;
  bool suspended_ = false;
  GObjectPtr<GDBusConnection> bus_;
  std::optional<uint32_t> cookie_;
};

}  // namespace raze::platform::linux_x11
