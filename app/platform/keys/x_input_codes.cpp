/*
 * Translates headset input into X keycodes, buttons and keysyms, and wheel lines into notches. The
 * functions are stateless and return nothing for what has no counterpart; only WheelNotches
 * carries state, the lines left over.
 */
#include "x_input_codes.h"

#include <algorithm>

namespace raze::platform::keys {
namespace {

constexpr int kEvdevToX = 8;
constexpr uint16_t kKeyBackspace = 14, kKeyTab = 15, kKeyEnter = 28;

}  // namespace

std::optional<uint8_t> xKeycode(uint16_t evdevCode) {
  // Tested before the narrowing cast, which would otherwise wrap 248 + 8 to 0.
  if (evdevCode == 0 || evdevCode > 255 - kEvdevToX) return std::nullopt;
  return static_cast<uint8_t>(evdevCode + kEvdevToX);
}

std::optional<uint8_t> xButton(int headsetButton) {
  switch (headsetButton) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 2;
    case 4:
      return 8;
    case 5:
      return 9;
    default:
      return std::nullopt;
  }
}

// The results are evdev codes, without X's offset of 8.
std::optional<uint16_t> controlKey(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
      return kKeyEnter;
    case U'\t':
      return kKeyTab;
    case U'\b':
      return kKeyBackspace;
    default:
      return std::nullopt;
  }
}

std::optional<uint32_t> keysymFor(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) return std::nullopt;
  if (c <= 0xff) return static_cast<uint32_t>(c);
  return 0x01000000u | static_cast<uint32_t>(c);
}

int WheelNotches::add(int lines) {
  const long total = static_cast<long>(rest_) + lines;
  const long notches = total / kLinesPerNotch;  // toward zero, as the logic's lines are
  // The remainder keeps the total's sign: -4 lines give -1 notch and leave -1. Notches cut off by
  // the clamp are dropped, not carried over.
  rest_ = static_cast<int>(total % kLinesPerNotch);
  return static_cast<int>(std::clamp<long>(notches, -kMaxPerCall, kMaxPerCall));
}

}  // namespace raze::platform::keys
