#include "input/wheel_lines.h"

#include <cmath>

namespace raze::app {
namespace {

constexpr double kUnitsPerNotch = 120;
constexpr double kLinesPerNotch = 3;

// Takes the whole lines out of `rest` plus `units`, leaving the fraction in `rest`.
int wholeLines(double& rest, int32_t units) {
  const double lines = rest + units / kUnitsPerNotch * kLinesPerNotch;
  const double whole = std::trunc(lines);
  if (std::abs(whole) > WheelLines::kMaxPerEvent) {
    rest = 0;
    return whole > 0 ? WheelLines::kMaxPerEvent : -WheelLines::kMaxPerEvent;
  }
  rest = lines - whole;
  return static_cast<int>(whole);
}

}  // namespace

std::pair<int, int> WheelLines::add(int32_t vertical, int32_t horizontal) {
  return {wholeLines(restV_, vertical), wholeLines(restH_, horizontal)};
}

}  // namespace raze::app
