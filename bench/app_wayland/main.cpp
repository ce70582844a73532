// A visible change on a Wayland desktop to the encoded frame that goes to link_send_frame, at
// 1080p: a window of our own changes colour ten times a second; each change's commit (GTK's
// frame clock, after painting) starts the clock; it stops when the portal's picture shows the
// new colour (PipeWire's buffer arrives), when the frame source hands the frame over, and when
// x264 has encoded it. Run it on the Wayland test desktop:
//   scripts/with-wayland.sh build-wl/bench/app_wayland/app_wayland_bench
// x11_main.cpp measures the X11 path the same way.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "glass_window.h"
#include "memory_defaults.h"
#include "portal_frame_source.h"

namespace {

namespace platform = raze::platform;
using raze::bench::MemoryDefaults;

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("skipped: no Wayland display for the window (run under scripts/with-wayland.sh)");
    return 0;
  }
  // Placed by the compositor, which tiles it over the whole output.
  raze::bench::GlassWindow glass(std::nullopt);
  std::string error;
  auto encoder = raze::bench::openGlassEncoder(&error);
  if (!encoder) {
    std::printf("no encoder: %s\n", error.c_str());
    return 1;
  }
  MemoryDefaults defaults;
  const platform::wayland::PortalRequest request{0,  {0, 0, 1920, 1080}, 1920, 1080,
                                                 60, "bench-capture"};
  return measureCapture(
      glass, *encoder,
      [&](auto onFrame, auto onStopped, std::string* why) {
        return platform::wayland::PortalFrameSource::start(request, defaults, onFrame, onStopped,
                                                           why);
      },
      "Wayland (portal + PipeWire, 1920x1080 at 60 fps)", "the portal's picture");
}
