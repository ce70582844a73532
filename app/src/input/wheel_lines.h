#pragma once
// The headset's wheel, 120 units per notch, as whole lines of 3 per notch; what does not make a
// whole line yet is kept for the next event.

#include <cstdint>
#include <utility>

namespace raze::app {

class WheelLines {
 public:
  // Most lines one event may scroll on each axis; a flood beyond it is dropped, remainder and
  // all, so a bad value cannot queue minutes of scrolling.
  static constexpr int kMaxPerEvent = 60;

  // Whole (vertical, horizontal) lines to scroll now.
  std::pair<int, int> add(int32_t vertical, int32_t horizontal);
  double restVertical() const { return restV_; }
  double restHorizontal() const { return restH_; }

 private:
  double restV_ = 0;
  double restH_ = 0;
};

}  // namespace raze::app
