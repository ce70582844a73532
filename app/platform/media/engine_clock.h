#pragma once
// The engine's clock (link_now_us): microseconds of CLOCK_MONOTONIC, so media stamps need no
// conversion on their way to the engine.

#include <time.h>

#include <cstdint>

namespace raze::platform::media {

inline uint64_t engineNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace raze::platform::media
