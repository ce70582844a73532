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
#include "memory_defaults.h"
#include "probe_timing.h"
#include "probe_window.h"
#include "wayland_connection.h"
#include "wayland_displays.h"

namespace {

namespace platform = raze::platform;
using raze::bench::MemoryDefaults;
using raze::bench::turnLoop;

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
  raze::bench::measureProbeInput(sink, "KDE Plasma (KWin's fake input)");
  return 0;
}
