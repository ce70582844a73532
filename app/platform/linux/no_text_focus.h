#pragma once
// Text focus is not read yet, so the headset never opens its keyboard on its own.

#include "backend_parts.h"
#include "input_sink.h"

namespace raze::platform::linux_x11 {

class NoTextFocus final : public TextFocus {
 public:
  bool available() override { return false; }
  bool focusedTakesText() override { return false; }
};

inline std::unique_ptr<TextFocus> makeTextFocus(MainLoop&) {
  return std::make_unique<NoTextFocus>();
}

}  // namespace raze::platform::linux_x11
