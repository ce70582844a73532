// From the grab to the encoded frame, as a shared screen runs: the primary monitor captured at
// 1920x1080 and 60 frames a second while a window on it changes every frame, each complete frame
// encoded by x264 at 20 Mbit/s on the capture's thread. Two scenes: coloured boxes jumping about
// a 1600x900 window (a busy desktop), and 800x600 of scrolling noise (the worst an encoder meets).
#include <time.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine_clock.h"
#include "figures.h"
#include "media_parts.h"
#include "parts.h"
#include "x11_frame_source.h"

namespace raze::bench {
namespace {

using namespace std::chrono_literals;
using raze::platform::media::engineNowUs;

struct Monitor {
  uint32_t atom = 0;
  xcb_rectangle_t area{};
};

// The primary monitor, else the first.
std::optional<Monitor> primaryMonitor(xcb_connection_t* c, xcb_window_t root) {
  auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
  std::optional<Monitor> found;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); reply != nullptr && it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const auto& m = *it.data;
    if (!found || m.primary != 0) found = Monitor{m.name, {m.x, m.y, m.width, m.height}};
  }
  std::free(reply);
  return found;
}

enum class Scene { boxes, noise };

// A window in the middle of `area`, repainted 60 times a second on a thread and a connection of
// its own, until destroyed.
class Animation {
 public:
  Animation(const xcb_rectangle_t& area, Scene scene) {
    thread_ = std::thread([this, area, scene] { run(area, scene); });
  }
  ~Animation() {
    done_ = true;
    thread_.join();
  }
  double cpuSeconds() const { return cpu_.load(); }

 private:
  void run(const xcb_rectangle_t& area, Scene scene) {
    const int kW = scene == Scene::noise ? 800 : 1600, kH = scene == Scene::noise ? 600 : 900;
    constexpr int kStrip = 100;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {0, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<int16_t>(area.x + (area.width - kW) / 2),
                      static_cast<int16_t>(area.y + (area.height - kH) / 2),
                      static_cast<uint16_t>(kW), static_cast<uint16_t>(kH), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    std::mt19937 random(3);
    std::vector<uint32_t> texture(scene == Scene::noise ? static_cast<size_t>(kW) * kH * 2 : 0);
    for (auto& p : texture) p = random() & 0xffffff;
    const auto start = std::chrono::steady_clock::now();
    // Bounded: a minute at most, should nobody end it.
    for (int frame = 0; frame < 3600 && !done_.load(); ++frame) {
      if (scene == Scene::noise) {
        const int scroll = (frame * 7) % kH;
        for (int y = 0; y < kH; y += kStrip) {
          const uint32_t* rows = &texture[static_cast<size_t>(scroll + y) * kW];
          xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(kW), kStrip,
                        0, static_cast<int16_t>(y), 0, screen->root_depth,
                        static_cast<uint32_t>(kW * kStrip * 4),
                        reinterpret_cast<const uint8_t*>(rows));
        }
      } else {
        for (int i = 0; i < 40; ++i) {
          const uint32_t colour = random() & 0xffffff;
          xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
          const xcb_rectangle_t box{static_cast<int16_t>(random() % (kW - 200)),
                                    static_cast<int16_t>(random() % (kH - 150)),
                                    static_cast<uint16_t>(20 + random() % 180),
                                    static_cast<uint16_t>(20 + random() % 130)};
          xcb_poly_fill_rectangle(c, window, gc, 1, &box);
        }
      }
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
      cpu_ = threadCpuSeconds();
      std::this_thread::sleep_until(start + (frame + 1) * 16667us);
    }
    xcb_destroy_window(c, window);
    xcb_disconnect(c);
  }

  std::atomic<bool> done_{false};
  std::atomic<double> cpu_{0};
  std::thread thread_;
};

struct Samples {
  std::mutex mutex;
  bool measuring = false;
  std::vector<double> grab, convert, encode, total, share;
  size_t complete = 0, idle = 0, bytes = 0;
};

void measureScene(const Monitor& monitor, Scene scene) {
  using namespace raze::platform;
  using namespace raze::platform::media;
  using namespace raze::platform::x11;
  std::printf("  %s:\n", scene == Scene::boxes ? "40 boxes a frame jumping about 1600x900"
                                               : "800x600 of noise scrolling");
  std::string error;
  EncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.kbps = 20000;
  std::unique_ptr<VideoEncoder> encoder = makeVideoEncoders()->open(settings, &error);
  if (!encoder) {
    std::printf("  no encoder: %s\n", error.c_str());
    return;
  }
  Animation animation(monitor.area, scene);
  Samples samples;
  std::atomic<X11FrameSource*> sourcePtr{nullptr};
  bool first = true;
  auto source = X11FrameSource::start(
      FrameSourceRequest{monitor.atom, 1920, 1080, 60, "link-stream-0"},
      [&](const Frame& frame) {
        if (!frame.complete) {
          std::lock_guard lock(samples.mutex);
          ++samples.idle;
          return;
        }
        EncodeOptions options;
        options.forceKey = first;
        first = false;
        auto encoded = encoder->encode(frame, options);
        const uint64_t done = engineNowUs();
        std::lock_guard lock(samples.mutex);
        if (!samples.measuring) return;
        const FrameTimings& t = sourcePtr.load()->timings();
        ++samples.complete;
        samples.bytes += encoded ? encoded->annexB.size() : 0;
        samples.grab.push_back(static_cast<double>(t.grabEndUs - t.grabStartUs) / 1000);
        samples.convert.push_back(static_cast<double>(t.convertEndUs - t.grabEndUs) / 1000);
        samples.encode.push_back(static_cast<double>(done - t.convertEndUs) / 1000);
        samples.total.push_back(static_cast<double>(done - t.grabStartUs) / 1000);
        samples.share.push_back(static_cast<double>(t.pixels) / (1920.0 * 1080.0));
      },
      [](const std::string& why) { std::printf("  capture stopped: %s\n", why.c_str()); }, &error);
  if (!source) {
    std::printf("  no capture: %s\n", error.c_str());
    return;
  }
  sourcePtr = source.get();
  std::this_thread::sleep_for(1s);  // first grabs fault their pages in

  const pid_t server = xServerPid();
  const double cpuBefore = processCpuSeconds() - animation.cpuSeconds();
  const double serverBefore = otherProcessCpuSeconds(server);
  const auto from = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(samples.mutex);
    samples.measuring = true;
    samples.idle = 0;
  }
  std::this_thread::sleep_for(6s);
  {
    std::lock_guard lock(samples.mutex);
    samples.measuring = false;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  const double cpu = processCpuSeconds() - animation.cpuSeconds() - cpuBefore;
  const double serverCpu = otherProcessCpuSeconds(server) - serverBefore;
  source->stop();

  std::lock_guard lock(samples.mutex);
  std::printf("    %.1f s: %zu complete frames (%.1f fps), %.1f Mbit/s\n", seconds,
              samples.complete, static_cast<double>(samples.complete) / seconds,
              static_cast<double>(samples.bytes) * 8 / seconds / 1e6);
  std::printf("    grab     %s; %.0f%% of the screen grabbed on average\n",
              p50p99(samples.grab).c_str(), mean(samples.share) * 100);
  std::printf("    convert  %s\n", p50p99(samples.convert).c_str());
  std::printf("    encode   %s\n", p50p99(samples.encode).c_str());
  std::printf("    total    %s  (goal p50 <= 5, p99 <= 10)\n", p50p99(samples.total).c_str());
  std::printf("    CPU: capture + encode %.2f s/s (goal <= 1.5 of the %u cores)", cpu / seconds,
              std::thread::hardware_concurrency());
  if (server > 0) {
    std::printf("; X server %.2f s/s (its grab copies and the animation's drawing)",
                serverCpu / seconds);
  }
  std::printf("\n");
}

}  // namespace

bool measureGlassToEncoded() {
  std::printf("\n== grab + NV12 + x264 at 20 Mbit/s, 1920x1080 at 60 fps, with moving content\n");
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("  skipped: no DISPLAY\n");
    return false;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::optional<Monitor> monitor;
  if (xcb_connection_has_error(c) == 0) {
    monitor = primaryMonitor(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
  }
  xcb_disconnect(c);
  if (!monitor) {
    std::printf("  skipped: no X server or no monitor\n");
    return false;
  }
  std::printf("  monitor %ux%u at %d,%d\n", monitor->area.width, monitor->area.height,
              monitor->area.x, monitor->area.y);
  measureScene(*monitor, Scene::boxes);
  measureScene(*monitor, Scene::noise);
  return true;
}

}  // namespace raze::bench
