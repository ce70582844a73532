#pragma once
// The headset's input in X terms. X servers with the evdev rules (all current ones) number keys
// as the Linux input-event code plus 8, so keys need no table and the server keeps the
// modifier state itself.

#include <cstdint>
#include <optional>

namespace raze::platform::keys {

// None for code 0 and for codes past the last X keycode (255).
std::optional<uint8_t> xKeycode(uint16_t evdevCode);

// The headset's 1 left, 2 right, 3 middle, 4 back, 5 forward; none for the others.
std::optional<uint8_t> xButton(int headsetButton);

// X's wheel buttons: 4 up, 5 down, 6 left, 7 right.
inline constexpr uint8_t kWheelUp = 4, kWheelDown = 5, kWheelLeft = 6, kWheelRight = 7;

// The evdev key that types a control character (newline, return, tab, backspace), if any.
std::optional<uint16_t> controlKey(char32_t c);

// The keysym that types `c` once bound to a key: Latin-1 keysyms are the code points, the rest
// of Unicode is 0x01000000 plus the code point. None for control characters.
std::optional<uint32_t> keysymFor(char32_t c);

// One X wheel notch scrolls about 3 lines in most toolkits: whole notches out of lines, the
// rest kept for the next call.
class WheelNotches {
 public:
  static constexpr int kLinesPerNotch = 3;
  static constexpr int kMaxPerCall = 20;  // the logic bounds lines already; this bounds clicks

  int add(int lines);

 private:
  int rest_ = 0;
};

}  // namespace raze::platform::keys
