#include "rate/pacing.h"

#include <algorithm>
#include <cmath>

namespace raze {
namespace {

constexpr uint32_t kBurstEvery = 4;
constexpr double kPaceOverRate = 2.5;

}  // namespace

double frame_pacing_kbps(uint32_t number, std::size_t length, double rate_kbps, uint32_t fps) {
  if (number % kBurstEvery == 0) return 0;
  const double half_interval_ms = 1000.0 / std::max<uint32_t>(fps, 1) / 2;
  return std::max(kPaceOverRate * rate_kbps, static_cast<double>(length) * 8 / half_interval_ms);
}

Micros PaceSchedule::due(uint64_t sent) const {
  if (!paced()) return t0_;
  // Bytes x 8000 / kbit/s, multiplied first so that whole results stay exact.
  const double offset = std::floor(static_cast<double>(sent) * 8000.0 / kbps_);
  return t0_ + static_cast<Micros>(std::min(offset, static_cast<double>(kLongest)));
}

Micros PaceSchedule::wait(uint64_t sent, Micros now) const {
  if (!paced() || sent == 0) return 0;
  const Micros at = due(sent);
  return now + kSlack < at ? at - now : 0;
}

}  // namespace raze
