#pragma once
// Numbered input messages, each sent until the host's acknowledgement moves past it.

#include <cstdint>
#include <deque>
#include <vector>

#include "clock/clock.h"
#include "input_script.h"

namespace raze::sim {

class InputSender {
 public:
  static constexpr Micros kResendAfter = 100 * kMillis;

  // Steps timed from `start` (local clock).
  InputSender(const std::vector<InputStep>& steps, Micros start);

  // The input messages to send now: steps that fell due, and unacknowledged ones whose last
  // send is older than kResendAfter.
  std::vector<std::vector<uint8_t>> due(Micros now);
  // The host expects `next` at `now`: everything below it arrived.
  void on_ack(uint32_t next, Micros now);

  bool done() const { return steps_.empty() && unacked_.empty(); }
  uint32_t sent_messages() const { return next_seq_; }
  uint64_t resends() const { return resends_; }
  // First send to acknowledgement, one per acknowledged message, in milliseconds.
  const std::vector<double>& round_trips_ms() const { return round_trips_ms_; }

 private:
  struct Unacked {
    uint32_t seq = 0;
    std::vector<uint8_t> message;
    Micros last_sent = 0;
    Micros first_sent = 0;
  };
  std::deque<InputStep> steps_;
  Micros start_;
  std::deque<Unacked> unacked_;
  uint32_t next_seq_ = 0;
  uint64_t resends_ = 0;
  std::vector<double> round_trips_ms_;
};

}  // namespace raze::sim
