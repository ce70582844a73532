#include "clock/clock.h"

#include <ctime>

namespace raze {

Micros now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Micros>(ts.tv_sec) * 1000000u + static_cast<Micros>(ts.tv_nsec) / 1000u;
}

}  // namespace raze
