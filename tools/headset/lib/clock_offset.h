#pragma once
// The host's engine clock seen from here, estimated from ping round trips: the host stamps its
// reply somewhere inside the round trip, taken as its middle. The sample of the shortest round
// trip among the recent ones is the least disturbed by queueing, so it is the one trusted.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "clock/clock.h"

namespace raze::sim {

class ClockOffset {
 public:
  static constexpr std::size_t kWindow = 16;

  // A ping sent at local `sent`, its reply stamped `host` by the host and received at `received`.
  void add(Micros sent, Micros host, Micros received);

  bool known() const { return !recent_.empty(); }
  // Host clock minus local clock, from the best recent sample (0 before any).
  int64_t offset() const;
  // A local time on the host's clock.
  Micros to_host(Micros local) const;

  // Every round trip seen, in microseconds.
  const std::vector<Micros>& round_trips() const { return rtts_; }

 private:
  struct Sample {
    Micros rtt = 0;
    int64_t offset = 0;
  };
  std::deque<Sample> recent_;
  std::vector<Micros> rtts_;
};

}  // namespace raze::sim
