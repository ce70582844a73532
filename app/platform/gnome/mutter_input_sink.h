#pragma once
// The headset's pointer and keyboard through mutter's remote-desktop session, once the user
// consented in the welcome window. Keys are the headset's evdev codes; a character goes as its
// keysym when the layout has it (mutter finds the key and the level), any other through the
// session's clipboard and Ctrl+V, the user's clipboard put back once the pasting is over. While
// a paste waits to be read (and a little after, as a window may read it twice), later events
// wait behind it, so that nothing typed is reordered; a run of characters waiting together goes
// as one paste. A session's first key goes a moment after a harmless Shift: the keys sent while
// the keyboard's focus arrives are lost.

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "defaults.h"
#include "gnome_consent.h"
#include "input_sink.h"
#include "main_loop.h"
#include "mutter_session.h"
#include "spare_keymap.h"
#include "x_input_codes.h"

namespace raze::platform::gnome {

class MutterInputSink final : public InputSink {
 public:
  MutterInputSink(MutterSession& session, MainLoop& loop, Defaults& defaults);
  ~MutterInputSink() override;
  MutterInputSink(const MutterInputSink&) = delete;
  MutterInputSink& operator=(const MutterInputSink&) = delete;

  bool allowed() override { return GnomeConsent(defaults_).input(); }
  void key(uint16_t evdevCode, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override;
  std::optional<Point> pointer() override { return at_; }
  DoubleClick doubleClick() override;
  std::string keyboardKind() override { return kind_; }
  std::string keyboardDescription() override { return description_; }

 private:
  struct Waiting {
    std::function<void()> action;  // or, when empty, a character to paste
    char32_t pasted = 0;
  };
  // Runs `action` now, or after the pastes waiting.
  void send(std::function<void()> action);
  bool ready();  // a session runs (started now if need be) and input is allowed
  void keyboardFirst();
  // Later events wait `seconds`, then go in order.
  void hold(double seconds);
  void paste(std::u32string characters);
  void drain();

  MutterSession& session_;
  MainLoop& loop_;
  Defaults& defaults_;
  std::optional<wayland::SpareKeymap> layout_;
  std::string kind_ = "qwerty", description_ = "?";
  std::optional<Point> at_;
  keys::WheelNotches vertical_, horizontal_;
  std::deque<Waiting> waiting_;
  bool holding_ = false;  // events wait in `waiting_`
  uint64_t holdId_ = 0;   // counts holds, so that a timer of an earlier one does nothing
  MainLoop::TimerId holdTimer_ = 0;
  uint64_t pasteId_ = 0;  // the paste whose reads count
  bool toldRefused_ = false;
};

}  // namespace raze::platform::gnome
