#pragma once
// One connection to the Wayland compositor, read on a thread of its own: the outputs with
// their place in the layout, the seat, and the virtual input managers the compositor offers.
// Requests may be sent from any thread (libwayland locks its queue); flush() after them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zxdg_output_manager_v1;

namespace raze::platform::wayland {

// One output as the compositor describes it. Position and logical size are in the layout's
// coordinates (what the compositor and virtual pointers use), from xdg-output: wl_output's own
// position is 0,0 on wlroots. The mode is in pixels.
struct OutputInfo {
  uint32_t id = 0;  // the output's global name: stable while it stays connected
  std::string name;
  int32_t x = 0, y = 0;
  int32_t xdgWidth = 0, xdgHeight = 0;  // the logical size from xdg-output; 0 when unknown
  int32_t pixelWidth = 0, pixelHeight = 0;
  int32_t refreshMilliHz = 0;
  int32_t scale = 1;
  int32_t transform = 0;
  bool complete = false;  // a mode and a position arrived

  int32_t logicalWidth() const;
  int32_t logicalHeight() const;
};

// The smallest rectangle around every output, in layout coordinates.
struct LayoutExtent {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
LayoutExtent layoutExtent(const std::vector<OutputInfo>& outputs);

class WaylandConnection {
 public:
  // Each global the connection does not bind itself, for a desktop's own protocols: called on
  // the connection's thread, or in open() for those announced at start.
  using OtherGlobal = std::function<void(wl_registry* registry, uint32_t name,
                                         const char* interface, uint32_t version)>;
  // Null with `error` set when no compositor answers (WAYLAND_DISPLAY unset or dead).
  static std::unique_ptr<WaylandConnection> open(std::string* error, OtherGlobal other = nullptr);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  std::vector<OutputInfo> outputs() const;
  // The output's proxy while it is connected, for requests about it; null otherwise.
  wl_output* outputProxy(uint32_t id) const;
  bool alive() const { return !gone_.load(); }
  // Runs on the connection's thread once the compositor closed the connection.
  void onGone(std::function<void()> gone);

  wl_display* display() const { return display_; }
  wl_seat* seat() const { return seat_; }
  zwlr_virtual_pointer_manager_v1* pointerManager() const { return pointerManager_; }
  zwp_virtual_keyboard_manager_v1* keyboardManager() const { return keyboardManager_; }
  void flush();

  struct Output;
  struct Listeners;

 private:
  WaylandConnection() = default;
  void run();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  mutable std::mutex mutex_;  // guards outputs_ and gone handler
  std::vector<std::unique_ptr<Output>> outputs_;
  std::function<void()> onGone_;
  OtherGlobal other_;
  std::atomic<bool> gone_{false};
  int stopFd_ = -1;  // an eventfd that wakes the thread to end
  std::thread thread_;
};

}  // namespace raze::platform::wayland
