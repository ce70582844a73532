#include "guest/pacing.h"

#include <algorithm>
#include <cmath>

namespace raze {

double guest_pacing_kbps(int32_t number, std::size_t length, double rate_kbps, uint32_t fps) {
  if (static_cast<uint32_t>(number) % 4 == 0) return 0;
  const double interval_us = 1000000.0 / std::max<uint32_t>(fps, 1);
  const double half_interval_kbps = static_cast<double>(length) * 8 / (interval_us / 2000);
  return std::max(2.5 * rate_kbps, half_interval_kbps);
}

Micros pace_due(Micros t0, uint64_t sent, double kbps) {
  if (!(kbps > 0) || sent == 0) return t0;
  const double us = std::floor(static_cast<double>(sent) * 8 / kbps * 1000);
  // Frames are paced to leave within half a frame interval; a second bounds any wait even
  // for a rate that makes no sense.
  if (!(us < double{kSeconds})) return t0 + kSeconds;
  return t0 + static_cast<Micros>(us);
}

}  // namespace raze
