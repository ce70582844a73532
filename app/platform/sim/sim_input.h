#pragma once
// The simulated input sink and text focus, recording what reaches them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace raze::platform::sim {

// Records each call as a line such as "key 30 down", "move 10,20", "move 10,20 drag 1",
// "button 1 up", "wheel 3,0", "text 233", "release"; the click count of each button call goes
// to `clicks`. The pointer is where the last move put it, or `at` as the test sets it. With
// `forward` set, every call also goes on to that sink, which then answers the questions.
class SimInputSink final : public InputSink {
 public:
  bool allowed() override { return forward ? forward->allowed() : allow; }
  void key(uint16_t code, bool down) override;
  void moveTo(Point global, int dragButton) override;
  void button(int headsetButton, bool down, int clickCount) override;
  void wheelLines(int vertical, int horizontal) override;
  void text(char32_t character) override;
  void releaseSynthetic() override;
  std::optional<Point> pointer() override { return forward ? forward->pointer() : at; }
  DoubleClick doubleClick() override { return forward ? forward->doubleClick() : doubleClickRule; }
  std::string keyboardKind() override { return forward ? forward->keyboardKind() : kind; }
  std::string keyboardDescription() override {
    return forward ? forward->keyboardDescription() : description;
  }

  bool allow = true;
  std::optional<Point> at;
  DoubleClick doubleClickRule;
  std::string kind = "qwerty";
  std::string description = "sim keyboard";
  InputSink* forward = nullptr;
  std::vector<std::string> calls;
  std::vector<int> clicks;
};

class SimTextFocus final : public TextFocus {
 public:
  bool available() override { return present; }
  bool focusedTakesText() override {
    ++reads;
    return focused;
  }
  bool present = true;
  bool focused = false;
  int reads = 0;
};

}  // namespace raze::platform::sim
