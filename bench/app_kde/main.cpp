// KDE Plasma through KWin's protocols for trusted clients, at 1080p, measured as on wlroots
// (bench/app_wayland) in one run on the headless KDE desktop:
//   - a visible change to the encoded frame: a window of our own changes grey ten times a
//     second; from each change's commit to KWin's picture of the window showing it (PipeWire's
//     buffer), to the frame handed over and to x264 having encoded it (KWin's headless outputs
//     stream no picture, so the window is streamed, its id from a KWin script);
//   - the headset's input to a real GTK window (the input tests' probe, full screen): a move
//     and a button press through KWin's fake input until the window reports it, one at a time.
//   scripts/with-kde.sh build-wl/bench/app_kde/app_kde_bench
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "figures.h"
#include "glass_window.h"
#include "glib_main_loop.h"
#include "kwin_capture.h"
#include "kwin_globals.h"
#include "kwin_input_sink.h"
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

// KWin's id of this process's window: a script of KWin's prints it to KWin's log, which the
// test desktop keeps in $RAZE_KDE_LOGS.
std::optional<std::string> ownWindowId() {
  const char* logs = std::getenv("RAZE_KDE_LOGS");
  if (logs == nullptr) return std::nullopt;
  const std::string pid = std::to_string(getpid());
  const std::string script = std::string(logs) + "/bench-ids.js";
  std::ofstream(script) << "var c = workspace.clientList();\n"
                           "for (var i = 0; i < c.length; i++) if (c[i].pid == "
                        << pid << ") print(\"raze-bench " << pid << " \" + c[i].internalId);\n";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  for (const auto& [method, args] :
       {std::pair{"loadScript", g_variant_new("(ss)", script.c_str(), "raze-bench")},
        std::pair{"start", static_cast<GVariant*>(nullptr)}}) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.kde.KWin", "/Scripting",
                                                  "org.kde.kwin.Scripting", method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }
  g_object_unref(bus);
  const std::regex line("raze-bench " + pid + " (\\{[-0-9a-f]+\\})");
  for (int i = 0; i < 50; ++i) {
    std::ifstream log(std::string(logs) + "/kwin.log");
    std::string text;
    std::smatch match;
    while (std::getline(log, text)) {
      if (std::regex_search(text, match, line)) return match[1].str();
    }
    turnLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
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
  std::printf("== the headset's input on KDE Plasma (KWin's fake input)\n");
  std::printf("  move to the window             %s\n", raze::bench::p50p99(moves).c_str());
  std::printf("  button press to the window     %s\n", raze::bench::p50p99(presses).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("skipped: no Wayland display for the window (run under scripts/with-kde.sh)");
    return 0;
  }
  platform::kde::KwinGlobals globals;
  std::string error;
  auto wayland = platform::wayland::WaylandConnection::open(&error, globals.hook());
  if (!wayland || globals.screencast() == nullptr || globals.fakeInput() == nullptr) {
    std::puts(
        "skipped: KWin grants this program no screen casting or fake input (run under "
        "scripts/with-kde.sh)");
    return 0;
  }
  platform::desktop::GlibMainLoop loop;
  MemoryDefaults defaults;
  setenv("RAZE_TEST_FULLSCREEN", "1", 1);  // the glass window and the probe over the output
  platform::wayland::WaylandDisplays displays(wayland.get());
  {
    platform::kde::KwinCapture capture(wayland.get(), globals, displays, defaults);
    raze::bench::GlassWindow glass(std::nullopt);
    for (int i = 0; i < 10; ++i) {
      turnLoop();
      g_usleep(50'000);
    }
    const auto id = ownWindowId();
    if (!id) {
      std::puts("no window id from KWin (run under scripts/with-kde.sh)");
      return 1;
    }
    setenv("RAZE_KWIN_STREAM_WINDOW", id->c_str(), 1);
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
    glass.run(1500);  // the stream's set-up, then the changes
    source->stop();
    unsetenv("RAZE_KWIN_STREAM_WINDOW");
    if (stopped.load()) return 1;
    glass.print("KDE Plasma (KWin's window stream + PipeWire, 1920x1080 at 60 fps)",
                "KWin's picture");
  }
  platform::kde::KwinInputSink sink(wayland.get(), globals, loop);
  measureInput(sink);
  return 0;
}
