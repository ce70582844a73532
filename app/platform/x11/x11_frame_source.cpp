#include "x11_frame_source.h"

#include <poll.h>
#include <time.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "damage_watch.h"
#include "engine_clock.h"
#include "grab_pacer.h"
#include "nv12_convert.h"
#include "shm_image.h"
#include "x_connection.h"

namespace raze::platform::x11 {
namespace {

using media::FrameWorker;
using media::kNsPerSecond;
using media::monotonicNs;

// The monitor may move, change size or vanish; asking costs one round trip.
constexpr uint64_t kMonitorCheckUs = 250'000;
constexpr const char* kServerGone = "the X server closed the connection";
constexpr const char* kMonitorGone = "the display went away";

void sleepUntil(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

bool sameArea(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The monitor's area clipped to the root window; none when it is gone (or the server is).
std::optional<xcb_rectangle_t> findMonitor(xcb_connection_t* c, xcb_window_t root, uint32_t atom) {
  auto monitorsCookie = xcb_randr_get_monitors(c, root, 1);
  auto geometryCookie = xcb_get_geometry(c, root);
  auto monitors = waitReply(c, xcb_randr_get_monitors_reply, monitorsCookie);
  auto geometry = waitReply(c, xcb_get_geometry_reply, geometryCookie);
  if (!monitors || !geometry) return std::nullopt;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    if (m.name != atom) continue;
    int x0 = std::max<int>(m.x, 0), y0 = std::max<int>(m.y, 0);
    int x1 = std::min<int>(m.x + m.width, geometry->width);
    int y1 = std::min<int>(m.y + m.height, geometry->height);
    if (x1 - x0 < 2 || y1 - y0 < 2) return std::nullopt;
    return xcb_rectangle_t{static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                           static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0)};
  }
  return std::nullopt;
}

// The conversion reads bytes B, G, R, X: 32 bits a pixel, least significant byte first, red in
// bits 16-23. Every X server on a PC has this layout for depth 24 and 32.
bool pixelsAreBgrx(xcb_connection_t* c, xcb_window_t root) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
    const xcb_screen_t* screen = screens.data;
    if (screen->root != root) continue;
    bool fourBytes = false;
    const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
      if (formats[i].depth == screen->root_depth) fourBytes = formats[i].bits_per_pixel == 32;
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem > 0;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
           xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t& v = *visuals.data;
        if (v.visual_id != screen->root_visual) continue;
        return fourBytes && v.red_mask == 0xff0000 && v.green_mask == 0xff00 && v.blue_mask == 0xff;
      }
    }
  }
  return false;
}

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A connection of the capture's own to the display named by DISPLAY (as the shared one), with
// the versions RandR monitors and XFixes regions need announced.
Connection connectOwn(xcb_window_t* root, std::string* error) {
  int screenNumber = 0;
  Connection c(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(c.get()) != 0) {
    *error = kNoXDisplay;
    return nullptr;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    *error = kNoXDisplay;
    return nullptr;
  }
  *root = screens.data->root;
  for (xcb_extension_t* e : {&xcb_randr_id, &xcb_xfixes_id, &xcb_shm_id}) {
    xcb_prefetch_extension_data(c.get(), e);
  }
  const std::pair<xcb_extension_t*, const char*> needed[] = {
      {&xcb_randr_id, "RandR"}, {&xcb_xfixes_id, "XFixes"}, {&xcb_shm_id, "MIT-SHM"}};
  for (const auto& [extension, name] : needed) {
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(c.get(), extension);
    if (present == nullptr || present->present == 0) {
      *error = std::string("the X server has no ") + name;
      return nullptr;
    }
  }
  auto randr =
      waitReply(c.get(), xcb_randr_query_version_reply, xcb_randr_query_version(c.get(), 1, 6));
  auto xfixes =
      waitReply(c.get(), xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c.get(), 4, 0));
  if (!randr || (randr->major_version == 1 && randr->minor_version < 5) || !xfixes ||
      xfixes->major_version < 2) {
    *error = "the X server has no RandR 1.5 monitors or XFixes regions";
    return nullptr;
  }
  return c;
}

}  // namespace

class X11FrameSource::Worker final : public FrameWorker {
 public:
  Worker(FrameSourceRequest request, std::function<void(const Frame&)> onFrame,
         std::function<void(const std::string&)> onStop)
      : FrameWorker(std::move(onFrame), std::move(onStop)), request_(std::move(request)) {}

  bool open(std::string* error);
  void run() override;

  FrameTimings timings;

 private:
  bool attachSegment(const xcb_rectangle_t& area, std::string* error);
  void allocate(int width, int height);
  // False once capture ended (the reason was told).
  bool followMonitor(bool* moved);
  // `bounds` (root coordinates, inside the monitor) grown to even offsets and sizes from the
  // monitor's corner, as 4:2:0 chroma needs.
  xcb_rectangle_t evenPart(const xcb_rectangle_t& bounds) const;
  bool alive() const { return xcb_connection_has_error(c_.get()) == 0; }
  void waitForDamage();

  FrameSourceRequest request_;
  // The connection goes last: the segment and the damage are released on it.
  Connection c_;
  xcb_window_t root_ = XCB_NONE;
  std::unique_ptr<ShmImage> shm_;
  std::unique_ptr<DamageWatch> damage_;
  media::Nv12Converter converter_;
  std::vector<uint8_t> nv12_;
  media::Nv12View out_;
  xcb_rectangle_t area_{};
  uint64_t monitorCheckedUs_ = 0;
};

bool X11FrameSource::Worker::open(std::string* error) {
  c_ = connectOwn(&root_, error);
  if (!c_) return false;
  xcb_connection_t* c = c_.get();
  if (!pixelsAreBgrx(c, root_)) {
    *error = "the screen's pixel format is not 32-bit BGRX";
    return false;
  }
  std::optional<xcb_rectangle_t> area = findMonitor(c, root_, request_.monitor);
  if (!area) {
    *error = "no display " + std::to_string(request_.monitor) + " to capture";
    return false;
  }
  damage_ = DamageWatch::create(c, root_, error);
  if (!damage_ || !attachSegment(*area, error)) return false;
  area_ = *area;
  monitorCheckedUs_ = media::engineNowUs();
  allocate(request_.width, request_.height);
  return true;
}

bool X11FrameSource::Worker::attachSegment(const xcb_rectangle_t& area, std::string* error) {
  size_t bytes = static_cast<size_t>(area.width) * area.height * 4;
  if (shm_ && shm_->capacity() >= bytes) return true;
  shm_.reset();
  shm_ = ShmImage::attach(c_.get(), bytes, error);
  return shm_ != nullptr;
}

void X11FrameSource::Worker::allocate(int width, int height) {
  // Rows on 64 bytes: whole cache lines and vector loads for the encoder's copy.
  const int stride = (width + 63) & ~63;
  nv12_.assign(static_cast<size_t>(stride) * static_cast<size_t>(height) * 3 / 2, 0);
  out_ = media::Nv12View{nv12_.data(), nv12_.data() + static_cast<ptrdiff_t>(stride) * height,
                         width,        height,
                         stride,       stride};
}

xcb_rectangle_t X11FrameSource::Worker::evenPart(const xcb_rectangle_t& bounds) const {
  const int x0 = (bounds.x - area_.x) & ~1, y0 = (bounds.y - area_.y) & ~1;
  const int x1 = std::min<int>((bounds.x - area_.x + bounds.width + 1) & ~1, area_.width);
  const int y1 = std::min<int>((bounds.y - area_.y + bounds.height + 1) & ~1, area_.height);
  return {static_cast<int16_t>(area_.x + x0), static_cast<int16_t>(area_.y + y0),
          static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0)};
}

bool X11FrameSource::Worker::followMonitor(bool* moved) {
  *moved = false;
  std::optional<xcb_rectangle_t> area = findMonitor(c_.get(), root_, request_.monitor);
  monitorCheckedUs_ = media::engineNowUs();
  if (!alive()) {
    end(kServerGone);
    return false;
  }
  if (!area) {
    end(kMonitorGone);
    return false;
  }
  if (sameArea(*area, area_)) return true;
  std::string error;
  if (!attachSegment(*area, &error)) {
    end(error.c_str());
    return false;
  }
  area_ = *area;
  *moved = true;
  return true;
}

// Grabs when the screen changes: a damage event wakes the thread, and a change is grabbed at
// once unless that would make more than one grab a frame interval (then it waits, gathering
// whatever else changed meanwhile). A still screen costs no grab at all.
void X11FrameSource::Worker::run() {
  media::GrabPacer pacer(kNsPerSecond / request_.fps);
  bool needComplete = true;  // the first frame, and the first after any change of size
  bool damaged = true;       // a damage event came since the region was last taken
  while (!stopping()) {
    if (media::engineNowUs() - monitorCheckedUs_ >= kMonitorCheckUs) {
      bool moved = false;
      if (!followMonitor(&moved)) return;
      needComplete = needComplete || moved;
    }
    // Every event on this connection is XDamage's: it says only that something changed, and
    // the region taken below says what. Read after the last request's reply, which may have
    // brought events into xcb's queue, and right before waiting on the socket.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_.get())) {
      damaged = true;
      std::free(event);
    }
    if (!alive()) return end(kServerGone);
    if (const auto size = takeNewSize()) {
      allocate(size->width, size->height);
      needComplete = true;
    }
    needComplete = takeCompleteWanted() || needComplete;
    if (!damaged && !needComplete) {
      waitForDamage();
      continue;
    }
    if (const int64_t now = monotonicNs(), allowed = pacer.allowedAt(now); now < allowed) {
      sleepUntil(std::min(allowed, now + FrameWorker::kLongestSleepNs));
      continue;
    }

    damaged = false;
    std::optional<DamageWatch::Change> change = damage_->takeWithin(area_);
    if (!change) return end(kServerGone);
    if (!needComplete && !change->any) continue;  // a change on another monitor

    // The picture kept from the last frames stays right outside what changed: only that part
    // is grabbed and converted again, unless the whole is due or the picture is scaled.
    const bool whole = needComplete || out_.width != area_.width || out_.height != area_.height;
    const xcb_rectangle_t part = whole ? area_ : evenPart(change->bounds);
    const int64_t grabNs = monotonicNs();
    timings.grabStartUs = media::engineNowUs();
    if (!shm_->grab(root_, part)) {
      if (!alive()) return end(kServerGone);
      // The monitor changed under the grab: follow it, and try again an interval later.
      bool moved = false;
      if (!followMonitor(&moved)) return;
      needComplete = true;
      pacer.grabbed(grabNs);
      continue;
    }
    pacer.grabbed(grabNs);
    Frame frame{out_.width, out_.height, out_.y, out_.uv, out_.yStride, out_.uvStride, 0, true};
    timings.grabEndUs = frame.captureUs = media::engineNowUs();
    const media::BgraView pixels{shm_->pixels(), part.width, part.height, part.width * 4};
    if (whole) {
      converter_.convert(pixels, out_);
    } else {
      const int x = part.x - area_.x, y = part.y - area_.y;
      converter_.convert(
          pixels, media::Nv12View{out_.y + static_cast<ptrdiff_t>(y) * out_.yStride + x,
                                  out_.uv + static_cast<ptrdiff_t>(y / 2) * out_.uvStride + x,
                                  part.width, part.height, out_.yStride, out_.uvStride});
    }
    timings.convertEndUs = media::engineNowUs();
    timings.pixels = static_cast<uint64_t>(part.width) * part.height;
    needComplete = false;
    deliver(frame);
  }
}

// Until the connection has something to read (a damage event), a wish or a stop can be seen
// (kLongestSleepNs), or the monitor is due to be checked again.
void X11FrameSource::Worker::waitForDamage() {
  const uint64_t sinceCheckUs = media::engineNowUs() - monitorCheckedUs_;
  const int64_t untilCheckMs = sinceCheckUs >= kMonitorCheckUs
                                   ? 0
                                   : static_cast<int64_t>(kMonitorCheckUs - sinceCheckUs) / 1000;
  const int64_t limitMs = std::min<int64_t>(FrameWorker::kLongestSleepNs / 1'000'000, untilCheckMs);
  pollfd fd{xcb_get_file_descriptor(c_.get()), POLLIN, 0};
  poll(&fd, 1, static_cast<int>(std::max<int64_t>(limitMs, 1)));
}

X11FrameSource::X11FrameSource(const std::shared_ptr<Worker>& worker, const std::string& threadName)
    : ThreadedFrameSource(worker, threadName), worker_(*worker) {}

std::unique_ptr<X11FrameSource> X11FrameSource::start(
    const FrameSourceRequest& request, std::function<void(const Frame&)> onFrame,
    std::function<void(const std::string&)> onStop, std::string* error) {
  if (!media::checkFrameRequest(request.width, request.height, request.fps, error)) {
    return nullptr;
  }
  auto worker = std::make_shared<Worker>(request, std::move(onFrame), std::move(onStop));
  if (!worker->open(error)) return nullptr;
  return std::unique_ptr<X11FrameSource>(new X11FrameSource(worker, request.threadName));
}

const FrameTimings& X11FrameSource::timings() const { return worker_.timings; }

}  // namespace raze::platform::x11
