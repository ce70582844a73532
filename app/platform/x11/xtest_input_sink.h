#pragma once
// Input lands through XTest, as if from a local keyboard and mouse. Keys are the headset's evdev
// codes plus 8; characters that no key types go through spare keycodes (spare_keys.h). What
// must wait (a character whose spare key is not free yet) holds back the events after it, so
// everything arrives in the order the headset sent it.

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "input_sink.h"
#include "main_loop.h"
#include "spare_keys.h"
#include "x_connection.h"
#include "x_input_codes.h"
#include "xkb_keyboard_watch.h"

namespace raze::platform::x11 {

class XTestInputSink final : public InputSink {
 public:
  // How long a spare key's binding stays after its press before it may change: clients read the
  // binding when they handle the event, which may be late when they are busy: at 50 ms a GTK
  // window on a loaded two-core machine garbled a third of a 1,000-character burst. People type
  // far slower than the spare keys turn over; only a long burst of varied text waits for it.
  static constexpr double kSpareKeySettle = 0.25;
  // Events waiting behind a character; more are refused.
  static constexpr size_t kMaxWaiting = 4096;

  XTestInputSink(XConnection& x, MainLoop& loop);
  ~XTestInputSink() override;
  XTestInputSink(const XTestInputSink&) = delete;
  XTestInputSink& operator=(const XTestInputSink&) = delete;

  bool allowed() override;
  void key(uint16_t evdevCode, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override;
  std::optional<Point> pointer() override;
  DoubleClick doubleClick() override;
  std::string keyboardKind() override;
  std::string keyboardDescription() override;

  // True when nothing waits to be typed.
  bool idle() const { return waiting_.empty(); }

 private:
  struct Waiting {
    char32_t character = 0;
    std::function<void()> action;  // empty for a character
  };
  void enqueue(Waiting w);
  void drain();
  bool type(char32_t c);
  void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
  void clearSpareKeys();
  void keyboardReplaced();

  XConnection& x_;
  MainLoop& loop_;
  std::unique_ptr<XkbKeyboardWatch> keyboard_;
  std::optional<keys::SpareKeys> spare_;  // found on first use
  std::deque<Waiting> waiting_;
  std::optional<MainLoop::TimerId> retry_;
  keys::WheelNotches vertical_, horizontal_;
};

}  // namespace raze::platform::x11
