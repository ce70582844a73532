#include "wayland_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log_line.h"
#include "virtual-keyboard-client.h"
#include "virtual-pointer-client.h"
#include "xdg-output-client.h"

namespace raze::platform::wayland {

using desktop::logLine;

struct WaylandConnection::Output {
  WaylandConnection* owner = nullptr;
  wl_output* proxy = nullptr;
  zxdg_output_v1* xdg = nullptr;
  OutputInfo info;
  ~Output() {
    if (xdg != nullptr) zxdg_output_v1_destroy(xdg);
    if (proxy != nullptr) wl_output_destroy(proxy);
  }
};

int32_t OutputInfo::logicalWidth() const {
  if (xdgWidth > 0) return xdgWidth;
  // Odd transforms turn the output a quarter: its width in the layout is the mode's height.
  const int32_t w = (transform % 2 == 1) ? pixelHeight : pixelWidth;
  return w / std::max(scale, 1);
}

int32_t OutputInfo::logicalHeight() const {
  if (xdgHeight > 0) return xdgHeight;
  const int32_t h = (transform % 2 == 1) ? pixelWidth : pixelHeight;
  return h / std::max(scale, 1);
}

LayoutExtent layoutExtent(const std::vector<OutputInfo>& outputs) {
  if (outputs.empty()) return {};
  int32_t x0 = outputs[0].x, y0 = outputs[0].y;
  int32_t x1 = x0 + outputs[0].logicalWidth(), y1 = y0 + outputs[0].logicalHeight();
  for (const OutputInfo& o : outputs) {
    x0 = std::min(x0, o.x);
    y0 = std::min(y0, o.y);
    x1 = std::max(x1, o.x + o.logicalWidth());
    y1 = std::max(y1, o.y + o.logicalHeight());
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// libwayland calls plain functions; these find the connection through their data pointer.
struct WaylandConnection::Listeners {
  static void geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                       const char*, const char*, int32_t transform) {
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    if (o->xdg == nullptr) {
      o->info.x = x;
      o->info.y = y;
    }
    o->info.transform = transform;
  }
  static void mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                   int32_t refresh) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    o->info.pixelWidth = width;
    o->info.pixelHeight = height;
    o->info.refreshMilliHz = refresh;
  }
  static void done(void* data, wl_output*) {
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    o->info.complete = o->info.pixelWidth > 0 && o->info.pixelHeight > 0;
  }
  static void scale(void* data, wl_output*, int32_t factor) {
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    o->info.scale = factor;
  }
  static void name(void* data, wl_output*, const char* text) {
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    o->info.name = text;
  }
  static void description(void*, wl_output*, const char*) {}

  static constexpr wl_output_listener kOutput{geometry, mode, done, scale, name, description};

  static void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    o->info.x = x;
    o->info.y = y;
  }
  static void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<Output*>(data);
    std::lock_guard lock(o->owner->mutex_);
    o->info.xdgWidth = width;
    o->info.xdgHeight = height;
  }
  static void xdgDone(void*, zxdg_output_v1*) {}
  static void xdgName(void*, zxdg_output_v1*, const char*) {}
  static void xdgDescription(void*, zxdg_output_v1*, const char*) {}

  static constexpr zxdg_output_v1_listener kXdgOutput{logicalPosition, logicalSize, xdgDone,
                                                      xdgName, xdgDescription};

  // Called with the connection's lock held.
  static void describe(WaylandConnection* c, Output& o) {
    if (c->xdgOutputs_ == nullptr || o.xdg != nullptr) return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(c->xdgOutputs_, o.proxy);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutput, &o);
  }

  static void global(void* data, wl_registry* registry, uint32_t id, const char* interface,
                     uint32_t version) {
    auto* c = static_cast<WaylandConnection*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
      auto o = std::make_unique<Output>();
      o->owner = c;
      o->info.id = id;
      o->proxy = static_cast<wl_output*>(
          wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 4u)));
      wl_output_add_listener(o->proxy, &kOutput, o.get());
      std::lock_guard lock(c->mutex_);
      describe(c, *o);
      c->outputs_.push_back(std::move(o));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && c->seat_ == nullptr) {
      c->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
      c->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
      std::lock_guard lock(c->mutex_);
      for (auto& o : c->outputs_) describe(c, *o);
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
      c->pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, id, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
      c->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, id, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (c->other_) {
      c->other_(registry, id, interface, version);
    }
  }
  static void globalRemove(void* data, wl_registry*, uint32_t id) {
    auto* c = static_cast<WaylandConnection*>(data);
    std::lock_guard lock(c->mutex_);
    std::erase_if(c->outputs_, [id](const std::unique_ptr<Output>& o) { return o->info.id == id; });
  }

  static constexpr wl_registry_listener kRegistry{global, globalRemove};
};

std::unique_ptr<WaylandConnection> WaylandConnection::open(std::string* error, OtherGlobal other) {
  std::unique_ptr<WaylandConnection> c(new WaylandConnection());
  c->other_ = std::move(other);
  c->display_ = wl_display_connect(nullptr);
  if (c->display_ == nullptr) {
    *error = "no Wayland compositor answers (WAYLAND_DISPLAY)";
    return nullptr;
  }
  c->registry_ = wl_display_get_registry(c->display_);
  wl_registry_add_listener(c->registry_, &Listeners::kRegistry, c.get());
  // The globals, then what the outputs say about themselves.
  if (wl_display_roundtrip(c->display_) < 0 || wl_display_roundtrip(c->display_) < 0) {
    *error = "the Wayland compositor closed the connection at start";
    return nullptr;
  }
  c->stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->stopFd_ < 0) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps strerror's text per thread
    *error = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  c->thread_ = std::thread([raw = c.get()] { raw->run(); });
  return c;
}

WaylandConnection::~WaylandConnection() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  outputs_.clear();
  if (xdgOutputs_ != nullptr) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (pointerManager_ != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(pointerManager_));
  if (keyboardManager_ != nullptr) {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboardManager_));
  }
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
}

std::vector<OutputInfo> WaylandConnection::outputs() const {
  std::vector<OutputInfo> out;
  std::lock_guard lock(mutex_);
  for (const auto& o : outputs_) {
    if (o->info.complete) out.push_back(o->info);
  }
  return out;
}

wl_output* WaylandConnection::outputProxy(uint32_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& o : outputs_) {
    if (o->info.id == id) return o->proxy;
  }
  return nullptr;
}

void WaylandConnection::onGone(std::function<void()> gone) {
  std::lock_guard lock(mutex_);
  onGone_ = std::move(gone);
}

void WaylandConnection::flush() {
  if (!gone_.load()) wl_display_flush(display_);
}

void WaylandConnection::run() {
  // The usual reading protocol for a display shared between threads: prepare, flush, wait for
  // the socket (or the end), read, dispatch.
  for (;;) {
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) break;
    }
    wl_display_flush(display_);
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      wl_display_cancel_read(display_);
      continue;
    }
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      wl_display_cancel_read(display_);
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      if (wl_display_read_events(display_) < 0) break;
    } else {
      wl_display_cancel_read(display_);
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) break;
    }
    if (wl_display_dispatch_pending(display_) < 0) break;
  }
  gone_.store(true);
  logLine("wayland: the compositor closed the connection");
  std::function<void()> gone;
  {
    std::lock_guard lock(mutex_);
    gone = onGone_;
  }
  if (gone) gone();
  // Wait for the end, so the destructor's join is the only way out.
  pollfd stop{stopFd_, POLLIN, 0};
  while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace raze::platform::wayland
