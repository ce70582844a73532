#pragma once
// What the desktop input benchmarks share: the main loop turned by hand, and the headset's
// pointer timed to a real window (the input tests' probe), one event at a time.

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "figures.h"
#include "input_sink.h"
#include "probe_window.h"

namespace raze::bench {

using clock_type = std::chrono::steady_clock;

inline double msSince(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Runs what the main loop has ready, without waiting.
inline void turnLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct PointerTimes {
  std::vector<double> moves, presses;  // ms from the sink's call to the window's report
};

// `moves` moves across `pad`, then `clicks` presses (each released after its report); each event
// waits for the window's report before the next one. `seen` is how many events the probe has
// reported already. Stops early at an event the window does not report within 2 s.
inline PointerTimes timePointer(platform::InputSink& sink, platform::x11::ProbeWindow& probe,
                                const platform::x11::ProbeWindow::Box& pad, int moves, int clicks,
                                size_t seen) {
  PointerTimes times;
  for (int i = 0; i < moves; ++i) {
    const double x = pad.x + 10 + (i % 2 == 0 ? 0 : pad.width / 2);
    const double y = pad.y + 10 + (i % 7) * 3;
    const auto start = clock_type::now();
    sink.moveTo({x, y}, 0);
    turnLoop();
    if (probe.waitForEvents(seen + 1, 2).size() <= seen) break;
    seen = probe.waitForEvents(0).size();
    times.moves.push_back(msSince(start));
  }
  for (int i = 0; i < clicks; ++i) {
    const auto start = clock_type::now();
    sink.button(1, true, 1);
    turnLoop();
    if (probe.waitForEvents(seen + 1, 2).size() <= seen) break;
    times.presses.push_back(msSince(start));
    sink.button(1, false, 1);
    turnLoop();
    seen = probe.waitForEvents(seen + 2, 2).size();
  }
  return times;
}

// The headset's pointer to the probe window over the whole 1920x1080 screen, printed under the
// heading "the headset's input on `where`".
inline void measureProbeInput(platform::InputSink& sink, const std::string& where) {
  platform::x11::ProbeWindow probe(0, 0, 1920, 1080);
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
  // The session starts with the first event; its set-up is not the figure.
  sink.moveTo({double(pad->x + 5), double(pad->y + 5)}, 0);
  turnLoop();
  probe.waitForEvents(1, 2);
  const PointerTimes times =
      timePointer(sink, probe, *pad, 200, 100, probe.waitForEvents(0).size());
  std::printf("== the headset's input on %s\n", where.c_str());
  std::printf("  move to the window             %s\n", p50p99(times.moves).c_str());
  std::printf("  button press to the window     %s\n", p50p99(times.presses).c_str());
}

}  // namespace raze::bench
