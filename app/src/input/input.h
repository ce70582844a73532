#pragma once
// Turns the headset's input events into the platform's: absolute positions mapped onto the
// shown displays, the wheel's 120 units per notch into lines, and a record of what is held so
// that nothing stays down when sharing stops.

#include <cstdint>
#include <set>
#include <vector>

#include "geometry.h"
#include "input_sink.h"

namespace raze::app {

class Input {
 public:
  explicit Input(platform::InputSink& sink) : sink_(sink) {}

  // The shown displays, in stream order.
  std::vector<platform::Rect> screens;

  bool allowed() { return sink_.allowed(); }
  void key(int32_t code, bool down);
  void moveAbsolute(int32_t stream, int32_t x, int32_t y);
  void move(platform::Point to);
  void button(int32_t button, bool down);
  void wheel(int32_t vertical, int32_t horizontal);
  void text(uint32_t scalar);
  void releaseAll();

 private:
  platform::InputSink& sink_;
  std::set<uint16_t> held_;
  std::set<int32_t> buttons_;
  double wheelRestV_ = 0;
  double wheelRestH_ = 0;
};

}  // namespace raze::app
