#pragma once
// The headset's pointer and keyboard through KWin's fake input device, which KWin grants the
// program its .desktop entry names, asking the user nothing. The pointer moves in the layout's
// logical coordinates; keys are the headset's evdev codes; a character goes on its key of the
// layout (with Shift where it needs it). KWin's device takes keycodes only: a character the
// layout lacks is not typed yet, and the log says so once.

#include <optional>
#include <string>

#include "input_sink.h"
#include "kwin_globals.h"
#include "spare_keymap.h"
#include "wayland_connection.h"
#include "x_input_codes.h"

namespace raze::platform::kde {

class KwinInputSink final : public InputSink {
 public:
  KwinInputSink(wayland::WaylandConnection* connection, KwinGlobals& globals);

  bool allowed() override;
  void key(uint16_t evdevCode, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override {}
  std::optional<Point> pointer() override { return at_; }
  DoubleClick doubleClick() override;
  std::string keyboardKind() override { return kind_; }
  std::string keyboardDescription() override { return description_; }

 private:
  void press(uint32_t evdevCode, bool down);

  wayland::WaylandConnection* connection_;
  KwinGlobals& globals_;
  std::optional<wayland::SpareKeymap> layout_;
  std::string kind_ = "qwerty", description_ = "?";
  std::optional<Point> at_;
  keys::WheelNotches vertical_, horizontal_;
  bool toldOutside_ = false;
};

}  // namespace raze::platform::kde
