// GNOME through mutter's own remote-desktop and screen-cast interface, at 1080p, measured as on
// wlroots (bench/app_wayland) in one run:
//   - a visible change to the encoded frame: a window of our own changes grey ten times a
//     second; from each change's commit to mutter's picture showing it (PipeWire's buffer), to
//     the frame handed over and to x264 having encoded it;
//   - the headset's input to a real GTK window (the input tests' probe, full screen): a move
//     and a button press sent into the session until the window reports it, one at a time.
//   scripts/with-gnome.sh build-gnome/bench/app_gnome/app_gnome_bench
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "figures.h"
#include "glass_window.h"
#include "glib_main_loop.h"
#include "memory_defaults.h"
#include "mutter_capture.h"
#include "mutter_input_sink.h"
#include "mutter_session.h"
#include "probe_timing.h"
#include "probe_window.h"
#include "wayland_connection.h"
#include "wayland_displays.h"

namespace {

namespace platform = raze::platform;
using raze::bench::MemoryDefaults;
using raze::bench::turnLoop;

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("skipped: no Wayland display for the window (run under scripts/with-gnome.sh)");
    return 0;
  }
  GError* busError = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &busError);
  if (bus == nullptr || !platform::gnome::mutterRemoteDesktopVersion(bus)) {
    std::puts(
        "skipped: mutter's remote-desktop interface is not offered (run under "
        "scripts/with-gnome.sh)");
    if (busError != nullptr) g_error_free(busError);
    return 0;
  }
  platform::desktop::GlibMainLoop loop;
  MemoryDefaults defaults;
  setenv("RAZE_TEST_FULLSCREEN", "1", 1);  // the glass window and the probe over the output
  platform::gnome::GnomeConsent(defaults).giveScreen();
  platform::gnome::GnomeConsent(defaults).giveInput();
  std::string error;
  auto wayland = platform::wayland::WaylandConnection::open(&error);
  platform::wayland::WaylandDisplays displays(wayland.get());
  platform::gnome::MutterSession session(bus);
  g_object_unref(bus);
  {
    platform::gnome::MutterCapture capture(session, loop, displays, defaults, true);
    raze::bench::GlassWindow glass(std::nullopt);
    auto encoder = raze::bench::openGlassEncoder(&error);
    if (!encoder) {
      std::printf("no encoder: %s\n", error.c_str());
      return 1;
    }
    const auto shareable = capture.shareable();
    if (shareable.displays.empty()) {
      std::puts("no display");
      return 1;
    }
    std::atomic<bool> stopped{false};
    auto source = capture.start(
        shareable.displays.front(), 1920, 1080, 60, "bench-capture",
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
    glass.run(1500);  // the session's set-up, then the changes
    source->stop();
    if (stopped.load()) return 1;
    glass.print("GNOME (mutter's screen cast + PipeWire, 1920x1080 at 60 fps)", "mutter's picture");
  }
  platform::gnome::MutterInputSink sink(session, loop, defaults);
  raze::bench::measureProbeInput(sink, "GNOME (mutter's remote-desktop session)");
  sink.releaseSynthetic();
  return 0;
}
