#pragma once
// One connection to the X server, shared by the displays, the cursor, the awake hold and input.
// Callers hold lock() around each sequence of requests and replies, so any thread may use it.
// Void requests go out checked and are discarded, and replies take an error pointer, so X
// errors never pile up in the event queue that nobody reads.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

namespace raze::platform::x11 {

// Why nothing on screen can be reached, for the log and the headset.
inline constexpr const char* kNoXDisplay =
    "no X display (a Wayland session without the portal, or no desktop)";

struct FreeDelete {
  void operator()(void* p) const { std::free(p); }
};

template <typename T>
using XReply = std::unique_ptr<T, FreeDelete>;

// Waits for the reply to `cookie`; null on an X error, which is freed here.
template <typename ReplyFn, typename Cookie>
auto waitReply(xcb_connection_t* c, ReplyFn replyFn, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  auto* reply = replyFn(c, cookie, &error);
  std::free(error);
  return XReply<std::remove_pointer_t<decltype(reply)>>(reply);
}

// Lets a checked void request's error, if any, be dropped without waiting for it.
inline void discard(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  xcb_discard_reply(c, cookie.sequence);
}

struct XExtensions {
  bool randr = false;   // 1.5 or newer: monitors
  bool xfixes = false;  // 4 or newer: cursor images
  bool screensaver = false;
  bool dpms = false;
  bool xtest = false;
};

class XConnection {
 public:
  // Null with `error` set when there is no X display to talk to.
  static std::unique_ptr<XConnection> open(std::string* error);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return root_; }
  const XExtensions& extensions() const { return extensions_; }
  // False once the server went away; every query then answers "nothing".
  bool alive() const { return xcb_connection_has_error(c_) == 0; }

 private:
  XConnection(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}
  void announceVersions();

  std::mutex mutex_;
  xcb_connection_t* c_;
  xcb_window_t root_;
  XExtensions extensions_;
};

}  // namespace raze::platform::x11
