#pragma once
// Pacing of friend frames, the same rule as the headset's streams: every fourth frame leaves
// as a burst (the rate controller measures capacity from bursts), the others are spread at
// 2.5 x the controller's rate or faster, so that a frame takes at most half a frame interval.

#include <cstddef>
#include <cstdint>

#include "clock/clock.h"

namespace raze {

// kbit/s for frame `number` of `length` bytes; 0 means unpaced.
double guest_pacing_kbps(int32_t number, std::size_t length, double rate_kbps, uint32_t fps);

// When the datagram that follows `sent` bytes may leave, at `kbps` from `t0`.
Micros pace_due(Micros t0, uint64_t sent, double kbps);

// Closer than this to its due time, a datagram goes now rather than after a sleep.
constexpr Micros kPaceSlack = 300;

}  // namespace raze
