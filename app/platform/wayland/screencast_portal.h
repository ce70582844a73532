#pragma once
// The desktop portal's ScreenCast interface over the session bus: one session that shares one
// monitor, asked for with persist_mode 2 so that the user's consent comes back with a restore
// token and is not asked again. Runs on the calling thread with a GLib main context of that
// thread's own (the portal answers each request with a signal), and gives up as soon as
// `cancelled` is set (wake the thread with wake()).

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace raze::platform::wayland {

// The error when the user said no in the portal's dialog.
inline constexpr const char* kDeclined = "screen sharing was declined in the desktop's dialog";

// What the portal offers, for the capture's checks; none when there is no ScreenCast portal.
struct PortalOffer {
  uint32_t version = 0;
  uint32_t sourceTypes = 0;  // 1 monitor, 2 window, 4 virtual
  uint32_t cursorModes = 0;  // 1 hidden, 2 embedded, 4 metadata
};
std::optional<PortalOffer> screencastOffer(std::string* error);

// The cursor mode to ask for: metadata where the portal offers it (the pointer's place and
// image come beside the picture, for the headset to draw, as on X11), else the pointer drawn
// into the picture, else hidden; 0 when the portal names none.
uint32_t chosenCursorMode(uint32_t available);

class ScreencastSession {
 public:
  struct Started {
    uint32_t node = 0;                           // the PipeWire node of the monitor's stream
    std::string restoreToken;                    // empty when the portal gave none
    std::optional<int32_t> x, y, width, height;  // the monitor's place, when the portal says
  };

  // Creates the session, selects a monitor (restoring `restoreToken`'s choice when it is still
  // good) and starts it; the user may be asked. Null with `error` set on any refusal.
  // `context` is the thread's default main context for as long as the session lives.
  static std::unique_ptr<ScreencastSession> start(GMainContext* context,
                                                  const std::string& restoreToken,
                                                  uint32_t cursorMode,
                                                  const std::atomic<bool>& cancelled,
                                                  Started* started, std::string* error);
  ~ScreencastSession();
  ScreencastSession(const ScreencastSession&) = delete;
  ScreencastSession& operator=(const ScreencastSession&) = delete;

  // A file descriptor of the PipeWire connection to the stream (the caller owns it); -1 with
  // `error` set when the portal refuses.
  int openPipeWireRemote(std::string* error);
  // True once the portal closed the session (the compositor went away, the user stopped it).
  bool closed() const { return closed_.load(); }
  // Dispatches what arrived for the session (the closing signal) without waiting.
  void poll();
  // Wakes the thread waiting in start() so that it sees `cancelled`.
  static void wake(GMainContext* context);

  struct Detail;

 private:
  ScreencastSession() = default;

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string handle_;
  guint closedWatch_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace raze::platform::wayland
