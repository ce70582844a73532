#pragma once
// A made-up link for driving a RateCtl: 60 frames a second, every fourth one a burst, a poll
// every 100 ms, and reports delivered at once with times chosen by the test.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "clock/clock.h"
#include "rate/rate_ctl.h"

namespace raze::test {

inline RateCtl::Config config(double ceiling, bool slope = true, bool jump = true) {
  return RateCtl::Config{RateCtl::start_rate(ceiling), 400, ceiling, 15, 60, slope, jump};
}

struct Poll {
  Micros now = 0;
  double rate = 0;
  uint32_t parity = 0;
  uint32_t frame_rate = 0;
  bool changed = false;
  uint64_t decreases = 0;
  uint64_t losses = 0;
};

class LinkSim {
 public:
  static constexpr Micros kFrameGap = 16667;
  static constexpr Micros kPollGap = 100 * kMillis;

  explicit LinkSim(const RateCtl::Config& c) : ctl(c) {}

  RateCtl ctl;
  Micros now = 100 * kSeconds;  // a clock well past its start, as on a running machine
  uint32_t next_frame = 1;
  // Send-to-complete delay of a frame; nullopt: the receiver never reports it.
  std::function<std::optional<Micros>(uint32_t frame)> delay = [](uint32_t) {
    return std::optional<Micros>(10 * kMillis);
  };
  uint64_t length = 11150;  // 10000 bytes behind the first shard
  Micros spread = 0;        // first shard to completion; 0: the receiver does not say

  // Capacity the receiver will measure from bursts with this spread.
  static Micros spread_for(double kbps) { return static_cast<Micros>(10000.0 * 8 * 1000 / kbps); }

  // One poll period: six frames, then a tick.
  Poll step() {
    const Micros start = now;
    for (int i = 0; i < 6; ++i) {
      const uint32_t f = next_frame++;
      const Micros sent_at = start + static_cast<Micros>(i) * kFrameGap;
      ctl.on_sent(f, sent_at, length + 64, length, f % 4 == 0);
      if (const auto d = delay(f)) {
        const Micros complete_at = sent_at + *d;
        ctl.on_whole(f, complete_at, spread != 0 ? complete_at - spread : 0);
      }
    }
    now = start + kPollGap;
    const bool changed = ctl.tick(now);
    return Poll{now,     ctl.rate(),           ctl.parity(),    ctl.frame_rate(),
                changed, ctl.decrease_total(), ctl.loss_total()};
  }

  std::vector<Poll> run_for(Micros span) {
    std::vector<Poll> polls;
    for (Micros end = now + span; now < end;) polls.push_back(step());
    return polls;
  }
};

}  // namespace raze::test
