#pragma once
// Counts multi-clicks: a press continues the count of the one before when it is the same
// button, close enough in time and place; otherwise it starts over at 1.

#include "geometry.h"
#include "input_sink.h"

namespace raze::app {

class ClickCounter {
 public:
  // The count of a press of `button` at `at` seconds, at `where`.
  int press(int button, double at, platform::Point where, platform::DoubleClick rule);
  // The count of the last press, which its release carries too.
  int count() const { return last_.count; }

 private:
  struct Press {
    int button = 0;
    double at = 0;
    platform::Point where;
    int count = 0;
  };
  Press last_;
};

}  // namespace raze::app
