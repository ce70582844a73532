#pragma once
// The engine's clock (link_now_us): microseconds of CLOCK_MONOTONIC, so media stamps need no
// conversion on their way to the engine; and nanoseconds of it, for pacing.

#include <time.h>

#include <cstdint>

namespace raze::platform::media {

inline constexpr int64_t kNsPerSecond = 1'000'000'000;

// Nanoseconds of the same clock, for pacing on absolute times.
inline int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

inline uint64_t engineNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace raze::platform::media
