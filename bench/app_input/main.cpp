// The headset's input on Linux, measured in one run under the test desktop:
//   - the hop from the engine's event thread to the main thread (GLib post), where input is
//     injected;
//   - XTest injection to the event reaching a real GTK window (the X server's delivery and the
//     window's own handling included, so the server has it sooner);
//   - a burst of 1,000 typed characters through the spare keys, read back from a text field.
//   scripts/with-desktop.sh build/bench/app_input/app_input_bench
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "figures.h"
#include "glib_main_loop.h"
#include "probe_timing.h"
#include "probe_window.h"
#include "x_connection.h"
#include "xtest_input_sink.h"

namespace {

using raze::bench::clock_type;
using raze::bench::msSince;
using raze::bench::p50p99;
using raze::bench::turnLoop;
using raze::platform::desktop::GlibMainLoop;
using raze::platform::x11::ProbeWindow;
using raze::platform::x11::toUtf8;
using raze::platform::x11::XConnection;
using raze::platform::x11::XTestInputSink;

void measurePostHop(GlibMainLoop& loop) {
  constexpr int kTasks = 1000;
  std::vector<double> ms;
  ms.reserve(kTasks);
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) {
      const auto posted = clock_type::now();
      loop.post([&ms, posted] { ms.push_back(msSince(posted)); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto end = clock_type::now() + std::chrono::seconds(10);
  while (ms.size() < kTasks && clock_type::now() < end) g_main_context_iteration(nullptr, TRUE);
  poster.join();
  turnLoop();
  std::printf("  event thread to main thread    %s\n", p50p99(ms).c_str());
}

// Each injected event waits for the window's report before the next one.
void measurePointer(XTestInputSink& sink, ProbeWindow& probe, const ProbeWindow::Box& pad) {
  probe.forgetEvents();
  const auto times = raze::bench::timePointer(sink, probe, pad, 400, 200, 0);
  std::printf("  XTest move to the window       %s\n", p50p99(times.moves).c_str());
  std::printf("  XTest press to the window      %s\n", p50p99(times.presses).c_str());
  std::printf("  (sum with the hop above for datagram-to-desktop; the goal is p99 <= 2 ms)\n");
}

void measureBurst(XTestInputSink& sink, ProbeWindow& probe, const ProbeWindow::Box& entry) {
  sink.moveTo({static_cast<double>(entry.centerX()), static_cast<double>(entry.centerY())}, 0);
  turnLoop();
  probe.ask("focus entry");
  probe.ask("clear entry");
  // Text as people write it, in three scripts: more distinct characters than spare keys.
  const std::u32string words = U"Héllo wörld, ça va? Привет мир! Γειά σου κόσμε € 😀 ";
  std::u32string text;
  while (text.size() < 1000) text += words;
  text.resize(1000);
  const std::string expected = toUtf8(text);
  const auto start = clock_type::now();
  for (char32_t c : text) sink.text(c);
  const auto end = start + std::chrono::seconds(60);
  while (!sink.idle() && clock_type::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
  const double typedMs = msSince(start);
  const std::string got = probe.waitForText("entry", expected, 30);
  const double readMs = msSince(start);
  std::printf("  1000 characters typed in %.0f ms, in the field after %.0f ms: %s\n", typedMs,
              readMs, got == expected ? "exactly as sent" : "DIFFERENT");
  if (got != expected) {
    size_t same = 0;
    while (same < got.size() && same < expected.size() && got[same] == expected[same]) ++same;
    std::printf("  the field holds %zu bytes of %zu, the first %zu as sent; from there: %.60s\n",
                got.size(), expected.size(), same, got.c_str() + same);
  }
  sink.releaseSynthetic();
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("needs the test desktop: scripts/with-desktop.sh %s\n",
                "build/bench/app_input/app_input_bench");
    return 0;
  }
  std::string error;
  auto x = XConnection::open(&error);
  if (!x || !x->extensions().xtest) {
    std::printf("no X server with XTest: %s\n", error.c_str());
    return 1;
  }
  GlibMainLoop loop;
  XTestInputSink sink(*x, loop);
  ProbeWindow probe(100, 120, 420, 520);
  const auto pad = probe.ready() ? probe.where("pad") : std::nullopt;
  const auto entry = probe.where("entry");
  if (!pad || !entry) {
    std::printf("the probe window did not come up\n");
    return 1;
  }
  std::printf("== the headset's input, ms\n");
  measurePostHop(loop);
  measurePointer(sink, probe, *pad);
  measureBurst(sink, probe, *entry);
  return 0;
}
