#pragma once
// Keys and pastes in the order the headset sent them, where characters the keyboard layout
// lacks go through the clipboard (offered, then Ctrl+V): while a paste waits for the focused
// window to read it, and a little after (a window may read it twice), every later event waits
// behind it; characters waiting side by side go as one paste; a read before Ctrl+V is not the
// paste's (something looked at the new clipboard); once nothing waits any more, the user's
// clipboard is put back. A hold can also be asked for by itself (a keyboard's focus
// arriving). Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "main_loop.h"

namespace raze::platform::wayland {

// What a desktop's clipboard does for the queue.
class Paster {
 public:
  virtual ~Paster() = default;
  // Offers `utf8` as the clipboard; `read` runs each time a window reads it (true), or once
  // when it could not be offered or written (false).
  virtual void offer(const std::string& utf8, std::function<void(bool)> read) = 0;
  // Ctrl+V on the keyboard.
  virtual void pressPaste() = 0;
  // Puts back what the user's clipboard held before the pastes.
  virtual void restore() = 0;
};

class TypingQueue {
 public:
  // How long a paste may wait for a read before the events behind it go on without it, and how
  // long after a read the clipboard stays as it is.
  static constexpr double kPasteTimeout = 1.0;
  static constexpr double kPasteSettle = 0.06;
  // From the offer to Ctrl+V: the focused window hears of the new clipboard first.
  static constexpr double kOfferReaches = 0.03;

  // `prefix` starts the log lines ("gnome", "kde").
  TypingQueue(MainLoop& loop, Paster& paster, std::string prefix);
  ~TypingQueue();
  TypingQueue(const TypingQueue&) = delete;
  TypingQueue& operator=(const TypingQueue&) = delete;

  // Runs `action` now, or after what waits.
  void send(std::function<void()> action);
  // Types `character` through the clipboard, in order with the rest.
  void paste(char32_t character);
  // Later events wait `seconds`, then go in order.
  void hold(double seconds);
  // Forgets what waits (sharing ended) and puts the user's clipboard back.
  void clear();
  bool idle() const { return !holding_ && waiting_.empty(); }

 private:
  struct Waiting {
    std::function<void()> action;  // or, when empty, a character to paste
    char32_t pasted = 0;
  };
  void startPaste(std::u32string characters);
  void drain();

  MainLoop& loop_;
  Paster& paster_;
  std::string prefix_;
  std::deque<Waiting> waiting_;
  bool holding_ = false;
  uint64_t holdId_ = 0;  // counts holds, so that a timer of an earlier one does nothing
  MainLoop::TimerId holdTimer_ = 0;
  uint64_t pasteId_ = 0;  // the paste whose reads count
  bool pasted_ = false;   // something was pasted since the clipboard was last put back
};

// UTF-8 of `characters`.
std::string utf8(const std::u32string& characters);

}  // namespace raze::platform::wayland
