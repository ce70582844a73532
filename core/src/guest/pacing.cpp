#include "guest/pacing.h"

#include "rate/pacing.h"

namespace raze {

double guest_pacing_kbps(int32_t number, std::size_t length, double rate_kbps, uint32_t fps) {
  return frame_pacing_kbps(static_cast<uint32_t>(number), length, rate_kbps, fps);
}

Micros pace_due(Micros t0, uint64_t sent, double kbps) { return PaceSchedule(t0, kbps).due(sent); }

}  // namespace raze
