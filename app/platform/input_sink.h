#pragma once
// Where the headset's keyboard and pointer land, and what the focused control accepts.

#include <cstdint>
#include <string>

#include "geometry.h"

namespace raze::platform {

class InputSink {
 public:
  virtual ~InputSink() = default;
  // False when the system does not let this program inject input.
  virtual bool allowed() = 0;
  virtual void key(uint16_t evdevCode, bool down) = 0;
  virtual void moveTo(Point global) = 0;
  virtual void button(int headsetButton, bool down, int clickCount) = 0;
  virtual void wheelLines(int vertical, int horizontal) = 0;
  virtual void text(char32_t character) = 0;
  // Undoes what injection set up (spare key bindings...); called when sharing stops.
  virtual void releaseSynthetic() = 0;
  virtual std::string keyboardKind() = 0;  // "qwerty", "qwertz" or "azerty"
};

class TextFocus {
 public:
  virtual ~TextFocus() = default;
  virtual bool available() = 0;
  // True when the focused control takes typed text.
  virtual bool focusedTakesText() = 0;
};

}  // namespace raze::platform
