// The floor: what a frame costs with nothing waiting, measured on the same scene with the
// application's own parts in a bare loop: the X11 source's grab and conversion, then x264 at
// the stream's settings on the same thread.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine_clock.h"
#include "figures.h"
#include "glass.h"
#include "x11_frame_source.h"
#include "x264_encoder.h"

namespace raze::bench::glass {

int runFloor(double seconds) {
  using namespace raze::platform;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
  uint32_t atom = 0;
  int width = 0, height = 0;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); reply != nullptr && it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    if (atom == 0 || it.data->primary != 0) {
      atom = it.data->name;
      width = it.data->width;
      height = it.data->height;
    }
  }
  std::free(reply);
  xcb_disconnect(c);
  // The picture as the application caps it: at most 1920 wide at 16:9 and above.
  if (width > 1920) {
    height = static_cast<int>(static_cast<int64_t>(height) * 1920 / width) & ~1;
    width = 1920;
  }
  EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.fps = 60;
  settings.kbps = 20000;
  std::string error;
  auto encoder = media::X264Encoder::open(settings, &error);
  if (!encoder) return std::printf("floor: %s\n", error.c_str()), 1;
  std::mutex mutex;
  std::vector<double> grab, convert, encode, total;
  std::atomic<x11::X11FrameSource*> self{nullptr};
  bool first = true;
  auto source = x11::X11FrameSource::start(
      x11::FrameSourceRequest{atom, width, height, 60, "floor"},
      [&](const Frame& frame) {
        EncodeOptions options;
        options.forceKey = std::exchange(first, false);
        encoder->encode(frame, options);
        const uint64_t end = media::engineNowUs();
        x11::X11FrameSource* s = self.load();
        if (s == nullptr) return;
        const x11::FrameTimings& t = s->timings();
        std::lock_guard lock(mutex);
        grab.push_back(static_cast<double>(t.grabEndUs - t.grabStartUs) / 1000);
        convert.push_back(static_cast<double>(t.convertEndUs - t.grabEndUs) / 1000);
        encode.push_back(static_cast<double>(end - t.convertEndUs) / 1000);
        total.push_back(static_cast<double>(end - t.grabStartUs) / 1000);
      },
      [](const std::string&) {}, &error);
  if (!source) return std::printf("floor: %s\n", error.c_str()), 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    std::lock_guard lock(mutex);
    grab.clear(), convert.clear(), encode.clear(), total.clear();
  }
  self = source.get();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  source->stop();
  std::lock_guard lock(mutex);
  std::printf("%.2f %.2f %.2f %.2f %.2f %zu\n", quantile(grab, 0.5), quantile(convert, 0.5),
              quantile(encode, 0.5), quantile(encode, 0.99), quantile(total, 0.5), total.size());
  return 0;
}

}  // namespace raze::bench::glass
