#pragma once
// One remote-desktop session of mutter's own D-Bus interface (org.gnome.Mutter.RemoteDesktop)
// with a screen-cast session bound to it: every monitor recorded with the pointer as metadata,
// each a PipeWire node on the session's daemon; pointer, buttons, wheel and keys (evdev codes)
// sent into it; and its clipboard, for text the keyboard layout cannot type. mutter asks the
// user nothing (gnome-shell shows its screen-sharing indicator while the session runs): the
// program's own consent comes first.
//
// Started on the main thread when capture or input first needs it, ended by stop() (sharing
// ended) or by mutter (the screen locked, mutter gone); the next need starts another, with a
// log line. Signals arrive on the main context. streamFor() and ended() are safe from any
// thread; the rest is for the main thread.

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "geometry.h"

namespace raze::platform::gnome {

// The interfaces' version, none where mutter does not offer them (another desktop, a sandbox,
// a GNOME that closed them).
std::optional<uint32_t> mutterRemoteDesktopVersion(GDBusConnection* bus);

struct MonitorStream {
  std::string path;       // the screen-cast stream's object path
  std::string connector;  // the monitor's, as mutter names it
  Rect bounds;            // in the layout
  uint32_t node = 0;      // 0 until mutter announces it
};

class MutterSession {
 public:
  // `bus` is the session bus (a reference is taken).
  explicit MutterSession(GDBusConnection* bus);
  ~MutterSession();
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  // Starts a session unless one runs; false with `error` set when mutter refuses.
  bool ensure(std::string* error);
  bool running() const;
  // Ends the session with a log line saying why.
  void stop(const std::string& why);
  // Counts the sessions started; a stream belongs to the one that was current when found.
  uint64_t generation() const;
  // The stream of the monitor at `bounds` (its top left corner decides) once its node is known,
  // waiting up to 5 s; none with `error` set.
  std::optional<MonitorStream> streamFor(Rect bounds, const std::atomic<bool>& stopping,
                                         std::string* error);
  // Why the session of `generation` ended, once it did.
  std::optional<std::string> ended(uint64_t generation) const;
  // Wakes the threads waiting in streamFor() to see `stopping`.
  void wake();

  // Input; dropped while no session runs.
  void motionTo(Point global);
  void button(uint32_t evdevButton, bool down);
  void wheel(int verticalDown, int horizontalRight);  // discrete steps, Wayland's directions
  void keycode(uint32_t evdevCode, bool down);
  // Whether the keyboard has been used in this session (its first key may be lost).
  bool keyboardUsed() const { return keyboardUsed_; }
  void markKeyboardUsed() { keyboardUsed_ = true; }

  // Offers `text` as the session's clipboard; `served` runs each time an application has read
  // it (true; one paste may read it more than once), or once when it could not be offered or
  // written (false). The clipboard that was there before is read first and offered again by
  // restoreClipboard().
  void offerClipboard(const std::string& text, std::function<void(bool)> served);
  void restoreClipboard();

  struct Signals;

 private:
  void call(const std::string& method, GVariant* parameters);  // fire and forget, in order
  void ended(const std::string& reason);
  void subscribe();
  void unsubscribe();
  void transfer(const std::string& mime, uint32_t serial);
  void setSelection(const std::string& text);
  bool enableClipboard();

  GDBusConnection* bus_ = nullptr;
  std::string session_;     // the remote-desktop session's path; empty: none runs
  std::string screencast_;  // the screen-cast session's
  std::vector<guint> subscriptions_;
  guint nameWatch_ = 0;
  bool keyboardUsed_ = false;
  bool clipboardEnabled_ = false;
  // What the clipboard offers now (ours, or the user's kept), and who is waiting on it.
  std::string offered_;
  std::function<void(bool)> served_;
  // The clipboard's text as the user had it before our pastes, offered again after them; while
  // the session owns the clipboard there is nothing new of the user's to read.
  std::string usersText_;
  bool ownsClipboard_ = false;
  bool pasting_ = false;  // our text is offered; the user's is in usersText_

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MonitorStream> streams_;  // under mutex_
  uint64_t generation_ = 0;             // under mutex_
  std::optional<std::string> endReason_;
  std::atomic<bool> waking_{false};
};

}  // namespace raze::platform::gnome
