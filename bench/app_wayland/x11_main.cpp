// The X11 path measured as main.cpp measures Wayland's: the same window and changes, the clock
// started at the change's commit (GTK's frame clock, after painting) and stopped at the frame
// source's grab (its capture time), at the frame handed over, and when x264 has encoded it. The
// window fills the primary monitor, captured at 1920x1080 and 60 fps. Run it on the X11 test
// desktop:
//   scripts/with-desktop.sh build/bench/app_wayland/app_x11_glass_bench
#include <gtk/gtk.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "glass_window.h"
#include "x11_frame_source.h"

namespace {

namespace platform = raze::platform;

struct Monitor {
  uint32_t atom = 0;
  GdkRectangle area{};
};

// The primary monitor, else the first; none without an X server.
std::optional<Monitor> primaryMonitor() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::optional<Monitor> found;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); reply != nullptr && it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      const auto& m = *it.data;
      if (!found || m.primary != 0) found = Monitor{m.name, {m.x, m.y, m.width, m.height}};
    }
    std::free(reply);
  }
  xcb_disconnect(c);
  return found;
}

std::string describe(const GdkRectangle& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + " at " + std::to_string(a.x) +
         "," + std::to_string(a.y);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK's X11 backend even where a Wayland display is around: this is the X11 path.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("skipped: no X display for the window (run under scripts/with-desktop.sh)");
    return 0;
  }
  const std::optional<Monitor> monitor = primaryMonitor();
  if (!monitor) {
    std::puts("skipped: no RandR monitor");
    return 0;
  }
  raze::bench::GlassWindow glass(monitor->area);
  std::string error;
  auto encoder = raze::bench::openGlassEncoder(&error);
  if (!encoder) {
    std::printf("no encoder: %s\n", error.c_str());
    return 1;
  }
  std::atomic<bool> stopped{false};
  using platform::x11::X11FrameSource;
  auto source = X11FrameSource::start(
      platform::x11::FrameSourceRequest{monitor->atom, 1920, 1080, 60, "bench-capture"},
      [&](const platform::Frame& frame) { glass.onFrame(frame, *encoder); },
      [&](const std::string& why) {
        std::printf("capture stopped: %s\n", why.c_str());
        stopped.store(true);
      },
      &error);
  if (!source) {
    std::printf("no capture: %s\n", error.c_str());
    return 1;
  }
  glass.run(1500);  // the same pause as on Wayland, for the window to show
  source->stop();
  if (stopped.load()) return 1;
  glass.print("X11 (XShm + Damage, 1920x1080 at 60 fps; monitor " + describe(monitor->area) + ")",
              "the grab");
  return 0;
}
