/*
 * Turns a display id into a running PipeWire frame source fed by KWin. KwinCapture::start checks
 * shareable() and the display list, then hands the shared frame source a KwinOrigin. That origin's
 * open() requests the stream and waits for its node, ended() reports why a stream stopped, and
 * close() releases it. The listener callbacks only record into node_, failure_ and closed_, and
 * they run while open() or ended() dispatches the origin's own queue.
 */
#include "kwin_capture.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "log_line.h"
#include "portal_frame_source.h"
#include "stream_origin.h"
#include "stream_pointer.h"
#include "zkde-screencast-unstable-v1-client.h"

namespace raze::platform::kde {
namespace {

using desktop::logLine;

constexpr const char* kNoKwin =
    "KWin offers this program no screen casting (its .desktop entry must name it: "
    "X-KDE-Wayland-Interfaces)";
constexpr uint32_t kPointerHidden = 1, kPointerMetadata = 4;

// One stream of KWin's: asked on a queue of the frame source's own, so that its events (the
// node, a failure, the end) are read there and none is missed before its listener is set.
class KwinOrigin final : public wayland::StreamOrigin {
 public:
  // Keeps references only, so the connection and the globals must outlive the origin and whatever
  // frame source shares it.
  KwinOrigin(wayland::WaylandConnection& connection, KwinGlobals& globals, uint32_t output)
      : connection_(connection), globals_(globals), output_(output) {}
  ~KwinOrigin() override { close(); }

  std::optional<wayland::OpenedStream> open(GMainContext*, bool pointerWanted,
                                            const std::atomic<bool>& stopping,
                                            std::string* error) override {
    wl_display* display = connection_.display();
    queue_ = wl_display_create_queue(display);
    // A proxy inherits its queue from the object that creates it. The wrapper carries queue_
    // without moving the shared manager off its own queue, so the new stream's events land on
    // queue_ from the start.
    auto* manager =
        static_cast<zkde_screencast_unstable_v1*>(wl_proxy_create_wrapper(globals_.screencast()));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue_);
    const uint32_t pointer = pointerWanted ? kPointerMetadata : kPointerHidden;
    const char* window = std::getenv("RAZE_KWIN_STREAM_WINDOW");
    // A non-empty variable replaces the display altogether: output_ is not looked up in that case.
    if (window != nullptr && *window != '\0') {
      stream_ = zkde_screencast_unstable_v1_stream_window(manager, window, pointer);
      logLine(std::string("kde: streaming window ") + window + " (RAZE_KWIN_STREAM_WINDOW)");
    } else {
      wl_output* output = connection_.outputProxy(output_);
      if (output == nullptr) {
        wl_proxy_wrapper_destroy(manager);
        *error = "screen capture: the output went away";
        return std::nullopt;
      }
      stream_ = zkde_screencast_unstable_v1_stream_output(manager, output, pointer);
    }
    // The wrapper was needed only for the request; the stream keeps the queue it was created with.
    wl_proxy_wrapper_destroy(manager);
    // Setting the listener after the request loses nothing, because queue_ is first dispatched in
    // the loop below.
    zkde_screencast_stream_unstable_v1_add_listener(stream_, &kListener, this);
    wl_display_flush(display);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::seconds(5);
    // A roundtrip returns once the compositor has answered the sync, which may be before it
    // announces the node. So the loop repeats, with a 5 ms pause between tries, until one of the
    // three callbacks has fired, a stop is asked for, or 5 seconds have passed.
    while (node_ == 0 && failure_.empty() && !closed_) {
      if (stopping.load()) {
        *error = "stopped";
        // The early returns leave the stream and the queue in place; close(), which the destructor
        // also calls, frees them.
        return std::nullopt;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        *error = "screen capture: KWin announced no PipeWire stream";
        return std::nullopt;
      }
      if (wl_display_roundtrip_queue(display, queue_) < 0) {
        *error = "screen capture: the compositor closed the connection";
        return std::nullopt;
      }
      if (node_ == 0 && failure_.empty() && !closed_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // One roundtrip can deliver several events, so a failure or a close counts even when a node
    // arrived with it.
    if (!failure_.empty() || closed_) {
      *error = "screen capture: KWin refused the stream: " +
               (failure_.empty() ? std::string("closed at once") : failure_);
      return std::nullopt;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    logLine("kde: KWin's stream, PipeWire node " + std::to_string(node_) + " (" +
            std::to_string(ms) + " ms)");
    wayland::OpenedStream opened;
    opened.node = node_;
    opened.cursorMetadata = pointerWanted;
    return opened;
  }

  std::optional<std::string> ended() override {
    if (!connection_.alive()) return std::string("the compositor closed the connection");
    // Runs only events already sorted into queue_; it neither reads the socket nor blocks, so it
    // can be polled. The fields tested below are current only after this call.
    wl_display_dispatch_queue_pending(connection_.display(), queue_);
    if (closed_) return std::string("KWin closed the screen-cast stream");
    if (!failure_.empty()) return "KWin's screen-cast stream failed: " + failure_;
    return std::nullopt;
  }

  // Can be called repeatedly: both pointers are nulled, so the destructor's call after an explicit
  // one does nothing more to them.
  void close() override {
    if (stream_ != nullptr) {
      // On a live connection the close request tells KWin and also frees the proxy. On a dead one
      // nothing can be sent, so only the local proxy is destroyed.
      if (connection_.alive())
        zkde_screencast_stream_unstable_v1_close(stream_);
      else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(stream_));
      stream_ = nullptr;
      connection_.flush();
    }
    // The queue goes last, since libwayland requires the proxies attached to a queue to be
    // destroyed before it.
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
    queue_ = nullptr;
  }

 private:
  static void closedEvent(void* data, zkde_screencast_stream_unstable_v1*) {
    static_cast<KwinOrigin*>(data)->closed_ = true;
  }
  static void createdEvent(void* data, zkde_screencast_stream_unstable_v1*, uint32_t node) {
    static_cast<KwinOrigin*>(data)->node_ = node;
  }
  static void failedEvent(void* data, zkde_screencast_stream_unstable_v1*, const char* error) {
    // An empty failure_ means no failure, so a null message is stored as "?" to end the wait in
    // open().
    static_cast<KwinOrigin*>(data)->failure_ = error != nullptr ? error : "?";
  }
  // The callbacks stand in the order of the protocol's events: closed, created, failed.
  static constexpr zkde_screencast_stream_unstable_v1_listener kListener{closedEvent, createdEvent,
                                                                         failedEvent};

  wayland::WaylandConnection& connection_;
  KwinGlobals& globals_;
  uint32_t output_;
  wl_event_queue* queue_ = nullptr;
  zkde_screencast_stream_unstable_v1* stream_ = nullptr;
  // Written while the frame source's thread dispatches the queue, read there.
  uint32_t node_ = 0;
  std::string failure_;
  bool closed_ = false;
};

}  // namespace

Shareable KwinCapture::shareable() {
  Shareable s;
  if (connection_ == nullptr || !connection_->alive()) {
    s.error = "no Wayland compositor (WAYLAND_DISPLAY)";
    return s;
  }
  if (globals_.screencast() == nullptr) {
    s.error = kNoKwin;
    return s;
  }
  // Allowed depends on the connection and the manager alone; with no displays the list is simply
  // empty, and start() then fails on the id.
  s.allowed = true;
  for (const Display& d : displays_.list()) s.displays.push_back(d.id);
  return s;
}

std::unique_ptr<FrameSource> KwinCapture::start(uint32_t display, int width, int height, int fps,
                                                const std::string& threadName,
                                                std::function<void(const Frame&)> onFrame,
                                                std::function<void(const std::string&)> onStop,
                                                std::string* error) {
  const Shareable s = shareable();
  if (!s.allowed) {
    *error = s.error;
    return nullptr;
  }
  const auto displays = displays_.list();
  const auto shown = std::find_if(displays.begin(), displays.end(),
                                  [display](const Display& d) { return d.id == display; });
  if (shown == displays.end()) {
    *error = "no display " + std::to_string(display);
    return nullptr;
  }
  wayland::PortalRequest request{display, shown->bounds, width, height, fps, threadName};
  request.pointers = &wayland::StreamPointers::process();
  // Nothing is asked of KWin here: the origin only stores its arguments until its open() is
  // called.
  request.origin = std::make_shared<KwinOrigin>(*connection_, globals_, display);
  request.logPrefix = "kde";
  return wayland::PortalFrameSource::start(request, defaults_, std::move(onFrame),
                                           std::move(onStop), error);
}

}  // namespace raze::platform::kde
