#include "input/click_counter.h"

#include <cmath>

namespace raze::app {

int ClickCounter::press(int button, double at, platform::Point where, platform::DoubleClick rule) {
  const bool continues = button == last_.button && at - last_.at < rule.seconds &&
                         std::abs(where.x - last_.where.x) < rule.distance &&
                         std::abs(where.y - last_.where.y) < rule.distance;
  last_ = {button, at, where, continues ? last_.count + 1 : 1};
  return last_.count;
}

}  // namespace raze::app
