#pragma once
// Pacing of video frames, for headset streams and friends alike.
//
// Every fourth frame leaves as a burst, unpaced, because the rate controller measures capacity
// from the arrival spread of bursts; the others are spread at 2.5 x the controller's rate, or
// faster when that is what it takes for the frame to leave within half a frame interval.

#include <cstddef>
#include <cstdint>

#include "clock/clock.h"

namespace raze {

// kbit/s for frame `number` of `length` bytes at `rate_kbps` and `fps`; 0 means unpaced.
double frame_pacing_kbps(uint32_t number, std::size_t length, double rate_kbps, uint32_t fps);

// When each datagram of one frame may leave, at `kbps` from `t0`: the first at once, every
// later one when the bytes already sent would take that long at the rate. A rate of 0 or
// less (or not a number) means no pacing: everything is due at once.
class PaceSchedule {
 public:
  // Closer than this to its due time, a datagram goes now rather than after a sleep.
  static constexpr Micros kSlack = 300;
  // A frame is paced to leave within half a frame interval; this bounds any wait even for a
  // rate that makes no sense.
  static constexpr Micros kLongest = kSeconds;

  PaceSchedule(Micros t0, double kbps) : t0_(t0), kbps_(kbps > 0 ? kbps : 0) {}

  bool paced() const { return kbps_ > 0; }
  // Due time of the datagram that follows `sent` bytes.
  Micros due(uint64_t sent) const;
  // How long to sleep at `now` before the datagram that follows `sent` bytes: 0 when nothing
  // has been sent yet, when not paced, or when due within kSlack.
  Micros wait(uint64_t sent, Micros now) const;

 private:
  Micros t0_;
  double kbps_;
};

}  // namespace raze
