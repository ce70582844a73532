#pragma once
// Input where the desktop lets us inject none: events are dropped, the program says so once.

#include "gtk_double_click.h"
#include "input_sink.h"

namespace raze::platform::desktop {

class NoInputSink final : public InputSink {
 public:
  bool allowed() override { return false; }
  void key(uint16_t, bool) override {}
  void moveTo(Point, int) override {}
  void button(int, bool, int) override {}
  void wheelLines(int, int) override {}
  void text(char32_t) override {}
  void releaseSynthetic() override {}
  std::optional<Point> pointer() override { return std::nullopt; }
  DoubleClick doubleClick() override { return gtkDoubleClick(); }
  std::string keyboardKind() override { return "qwerty"; }
  std::string keyboardDescription() override { return "?"; }
};

}  // namespace raze::platform::desktop
