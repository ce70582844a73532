#pragma once
// Text focus is not read yet, so the headset never opens its keyboard on its own.

#include "input_sink.h"

namespace raze::platform::linux_x11 {

class NoTextFocus final : public TextFocus {
 public:
  bool available() override { return false; }
  bool focusedTakesText() override { return false; }
};

}  // namespace raze::platform::linux_x11
