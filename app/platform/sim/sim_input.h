#pragma once
// The simulated input sink and text focus, recording what reaches them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace raze::platform::sim {

// Records each call as a line such as "key 30 down", "move 10,20", "button 1 up", "wheel 3,0",
// "text 233", "release".
class SimInputSink final : public InputSink {
 public:
  bool allowed() override { return allow; }
  void key(uint16_t code, bool down) override;
  void moveTo(Point global) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override { calls.push_back("release"); }
  std::string keyboardKind() override { return kind; }

  bool allow = true;
  std::string kind = "qwerty";
  std::vector<std::string> calls;
};

class SimTextFocus final : public TextFocus {
 public:
  bool available() override { return true; }
  bool focusedTakesText() override {
    ++reads;
    return focused;
  }
  bool focused = false;
  int reads = 0;
};

}  // namespace raze::platform::sim
