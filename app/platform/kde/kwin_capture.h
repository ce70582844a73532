#pragma once
// Screen capture on KDE Plasma: KWin's screen-cast protocol streams the shown output (or, where
// RAZE_KWIN_STREAM_WINDOW names a window's id, that window: KWin's headless outputs stream no
// picture, so the tests show a window instead) as a PipeWire node on the session's daemon, read
// by the Wayland backend's frame source (NV12 as pictures arrive, the kept picture sent again),
// the pointer's place and image from the stream's metadata. KWin asks the user nothing.

#include "capture.h"
#include "defaults.h"
#include "displays.h"
#include "kwin_globals.h"
#include "wayland_connection.h"

namespace raze::platform::kde {

class KwinCapture final : public Capture {
 public:
  KwinCapture(wayland::WaylandConnection* connection, KwinGlobals& globals, Displays& displays,
              Defaults& defaults)
      : connection_(connection), globals_(globals), displays_(displays), defaults_(defaults) {}

  Shareable shareable() override;
  std::unique_ptr<FrameSource> start(uint32_t display, int width, int height, int fps,
                                     const std::string& threadName,
                                     std::function<void(const Frame&)> onFrame,
                                     std::function<void(const std::string&)> onStop,
                                     std::string* error) override;

 private:
  wayland::WaylandConnection* connection_;
  KwinGlobals& globals_;
  Displays& displays_;
  Defaults& defaults_;
};

}  // namespace raze::platform::kde
