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
#include "mutter_capture.h"
#include "mutter_input_sink.h"
#include "mutter_session.h"
#include "probe_window.h"
#include "wayland_connection.h"
#include "wayland_displays.h"

namespace {

namespace platform = raze::platform;
using clock_type = std::chrono::steady_clock;

class MemoryDefaults final : public platform::Defaults {
 public:
  std::optional<std::string> get(const std::string& key) override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool set(const std::string& key, const std::string& value) override {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

double msSince(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

void turnLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Each event waits for the window's report before the next one.
void measureInput(platform::InputSink& sink) {
  using platform::x11::ProbeWindow;
  ProbeWindow probe(0, 0, 1920, 1080);
  if (!probe.ready()) {
    std::puts("  no probe window");
    return;
  }
  g_usleep(500'000);  // full screen
  const auto pad = probe.where("pad");
  if (!pad) {
    std::puts("  the probe does not say where its pad is");
    return;
  }
  constexpr int kMoves = 200, kClicks = 100;
  std::vector<double> moves, presses;
  // The session starts with the first event; its set-up is not the figure.
  sink.moveTo({double(pad->x + 5), double(pad->y + 5)}, 0);
  turnLoop();
  probe.waitForEvents(1, 2);
  size_t seen = probe.waitForEvents(0).size();
  for (int i = 0; i < kMoves; ++i) {
    const double x = pad->x + 10 + (i % 2 == 0 ? 0 : pad->width / 2);
    const double y = pad->y + 10 + (i % 7) * 3;
    const auto start = clock_type::now();
    sink.moveTo({x, y}, 0);
    turnLoop();
    if (probe.waitForEvents(seen + 1, 2).size() <= seen) break;
    seen = probe.waitForEvents(0).size();
    moves.push_back(msSince(start));
  }
  for (int i = 0; i < kClicks; ++i) {
    const auto start = clock_type::now();
    sink.button(1, true, 1);
    turnLoop();
    if (probe.waitForEvents(seen + 1, 2).size() <= seen) break;
    presses.push_back(msSince(start));
    sink.button(1, false, 1);
    turnLoop();
    seen = probe.waitForEvents(seen + 2, 2).size();
  }
  std::printf("== the headset's input on GNOME (mutter's remote-desktop session)\n");
  std::printf("  move to the window             %s\n", raze::bench::p50p99(moves).c_str());
  std::printf("  button press to the window     %s\n", raze::bench::p50p99(presses).c_str());
}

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
  measureInput(sink);
  sink.releaseSynthetic();
  return 0;
}
