#pragma once
// Turns the headset's input events into the platform's: absolute positions mapped onto the
// shown displays, the wheel's 120 units per notch into lines, multi-clicks counted, and a record
// of what is held so that drags are known and nothing stays down when sharing stops. The
// pointer never goes to, and never clicks on, a display the headset does not show.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "geometry.h"
#include "input/click_counter.h"
#include "input/wheel_lines.h"
#include "input_sink.h"

namespace raze::app {

// Seconds on the steady clock.
double steadySeconds();

class Input {
 public:
  using Clock = std::function<double()>;

  explicit Input(platform::InputSink& sink, Clock now = steadySeconds)
      : sink_(sink), now_(std::move(now)) {}

  // The shown displays, in stream order.
  std::vector<platform::Rect> screens;

  bool allowed() { return sink_.allowed(); }
  void key(int32_t code, bool down);
  // x and y are 0…65535 across the display shown as `stream`.
  void moveAbsolute(int32_t stream, int32_t x, int32_t y);
  // Global coordinates; a point off the shown displays is brought to the nearest edge of one.
  void move(platform::Point to);
  void button(int32_t button, bool down);
  void wheel(int32_t vertical, int32_t horizontal);
  void text(uint32_t scalar);
  void releaseAll();

 private:
  std::optional<platform::Point> ontoShown(platform::Point p) const;
  bool onShown(platform::Point p) const;
  int dragButton() const;

  platform::InputSink& sink_;
  Clock now_;
  std::set<uint16_t> held_;
  std::set<int32_t> buttons_;
  ClickCounter clicks_;
  WheelLines wheel_;
};

}  // namespace raze::app
