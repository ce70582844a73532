#pragma once
// Where the headset's keyboard and pointer land, and what the focused control accepts.

#include <cstdint>
#include <optional>
#include <string>

#include "geometry.h"

namespace raze::platform {

// Two presses of one button make a double click when they come within `seconds` of each other
// and less than `distance` apart on each axis.
struct DoubleClick {
  double seconds = 0.4;
  double distance = 5;
};

// Called on the main thread, except keyboardKind().
class InputSink {
 public:
  virtual ~InputSink() = default;
  // False when the system does not let this program inject input.
  virtual bool allowed() = 0;
  // Linux input-event (evdev) key codes, as the headset sends them.
  virtual void key(uint16_t evdevCode, bool down) = 0;
  // `dragButton` is the headset button held while moving (1 left, 2 right, 3 and up others), or
  // 0 for a plain move.
  virtual void moveTo(Point global, int dragButton) = 0;
  virtual void button(int headsetButton, bool down, int clickCount) = 0;
  // Whole lines; vertical positive is up, horizontal positive is right.
  virtual void wheelLines(int vertical, int horizontal) = 0;
  virtual void text(char32_t character) = 0;
  // Undoes what injection set up (spare key bindings...); called when sharing stops.
  virtual void releaseSynthetic() = 0;
  // Where the pointer is now; none when it cannot be read.
  virtual std::optional<Point> pointer() = 0;
  virtual DoubleClick doubleClick() = 0;
  // "qwerty", "qwertz" or "azerty"; safe from any thread (the host description asks for it on
  // an engine thread).
  virtual std::string keyboardKind() = 0;
  // The keyboard layout in words, for the log.
  virtual std::string keyboardDescription() = 0;
};

class TextFocus {
 public:
  virtual ~TextFocus() = default;
  // False when the focused control cannot be known here (no accessibility bus).
  virtual bool available() = 0;
  // True when the focused control takes typed text.
  virtual bool focusedTakesText() = 0;
};

}  // namespace raze::platform
