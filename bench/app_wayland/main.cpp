// A visible change on a Wayland desktop to the encoded frame that goes to link_send_frame, at
// 1080p: a window of our own changes colour ten times a second; each change's commit (GTK's
// frame clock, after painting) starts the clock; it stops when the portal's picture shows the
// new colour (PipeWire's buffer arrives), when the frame source hands the frame over, and when
// x264 has encoded it. Run it on the Wayland test desktop:
//   scripts/with-wayland.sh build-wl/bench/app_wayland/app_wayland_bench
#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend_parts.h"
#include "engine_clock.h"
#include "figures.h"
#include "portal_frame_source.h"

namespace {

using raze::bench::p50p99;
using raze::platform::linux_x11::engineNowUs;
namespace platform = raze::platform;

constexpr int kChanges = 100;

// Two greys far apart in luma, so that a decoded sample cannot mistake one for the other.
constexpr double kGreys[2] = {0.2, 0.8};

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

struct Shared {
  std::atomic<int> shown{0};  // the grey index painted last
  std::atomic<uint64_t> committedUs{0};
  std::atomic<bool> waiting{false};  // a change committed and not seen yet
  std::mutex mutex;
  std::vector<double> toArrival, toHandover, toEncoded;
};

Shared shared;
GtkWidget* area = nullptr;
int changes = 0;

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  const double g = kGreys[shared.shown.load()];
  cairo_set_source_rgb(cr, g, g, g);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return TRUE;
}

void afterPaint(GdkFrameClock*, gpointer) {
  if (shared.waiting.load() && shared.committedUs.load() == 0) {
    shared.committedUs.store(engineNowUs());
  }
}

gboolean change(gpointer) {
  if (shared.waiting.load()) return G_SOURCE_CONTINUE;  // the last change is not seen yet
  if (++changes > kChanges) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  shared.committedUs.store(0);
  shared.shown.store(1 - shared.shown.load());
  shared.waiting.store(true);
  gtk_widget_queue_draw(area);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("skipped: no Wayland display for the window (run under scripts/with-wayland.sh)");
    return 0;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  area = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "draw", G_CALLBACK(draw), nullptr);
  gtk_widget_show_all(window);
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(afterPaint),
                   nullptr);

  auto encoders = raze::platform::linux_x11::makeVideoEncoders();
  platform::EncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.fps = 60;
  settings.kbps = 20000;
  std::string error;
  auto encoder = encoders->open(settings, &error);
  if (!encoder) {
    std::printf("no encoder: %s\n", error.c_str());
    return 1;
  }
  MemoryDefaults defaults;
  std::atomic<bool> stopped{false};
  const platform::wayland::PortalRequest request{0,  {0, 0, 1920, 1080}, 1920, 1080,
                                                 60, "bench-capture"};
  auto source = platform::wayland::PortalFrameSource::start(
      request, defaults,
      [&](const platform::Frame& frame) {
        const uint64_t handedUs = engineNowUs();
        if (!frame.complete) return;
        const uint8_t y = frame.y[(frame.height / 2) * frame.yStride + frame.width / 2];
        // Video-range luma of the grey painted last.
        const double want = 16 + 219 * kGreys[shared.shown.load()];
        const uint64_t committed = shared.committedUs.load();
        const bool seen = shared.waiting.load() && committed != 0 && std::abs(y - want) < 20;
        platform::EncodeOptions options;
        encoder->encode(frame, options);
        if (!seen) return;
        const uint64_t encodedUs = engineNowUs();
        auto ms = [committed](uint64_t us) {
          return static_cast<double>(static_cast<int64_t>(us - committed)) / 1000;
        };
        std::lock_guard lock(shared.mutex);
        shared.toArrival.push_back(ms(frame.captureUs));
        shared.toHandover.push_back(ms(handedUs));
        shared.toEncoded.push_back(ms(encodedUs));
        shared.waiting.store(false);
      },
      [&](const std::string& why) {
        std::printf("capture stopped: %s\n", why.c_str());
        stopped.store(true);
      },
      &error);
  if (!source) {
    std::printf("no capture: %s\n", error.c_str());
    return 1;
  }
  g_timeout_add(
      1500,
      [](gpointer) -> gboolean {  // the portal's set-up, then the changes
        g_timeout_add(100, change, nullptr);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // Bounded: the changes take 10 s; a stalled capture ends the run at 60 s.
  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  source->stop();
  if (stopped.load()) return 1;
  std::lock_guard lock(shared.mutex);
  std::printf(
      "\n== a visible change on Wayland (portal + PipeWire, 1920x1080 at 60 fps), %zu of "
      "%d changes seen\n",
      shared.toEncoded.size(), kChanges);
  std::printf("  commit to the portal's picture  %s\n", p50p99(shared.toArrival).c_str());
  std::printf("  commit to the frame handed over %s\n", p50p99(shared.toHandover).c_str());
  std::printf("  commit to encoded (link_send_frame) %s\n", p50p99(shared.toEncoded).c_str());
  return 0;
}
