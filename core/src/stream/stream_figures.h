#pragma once
// What a headset stream has done since it was set up, as running totals for the user to read:
// frames and bytes sent, frames the headset reported complete, its loss reports, and for each
// complete frame how long it took to be complete at the headset and how long until its report
// was back here. Averages over any span are differences of two looks. Not locked: the stream's
// owner serialises calls.

#include <array>
#include <cstdint>

#include "clock/clock.h"

namespace raze {

struct StreamTotals {
  uint64_t frames_sent = 0;
  uint64_t wire_bytes = 0;    // handed to the socket: shards, parity and headers
  uint64_t frames_whole = 0;  // reports of complete frames
  uint64_t loss_reports = 0;
  // Send to complete at the headset, in the headset's times converted to this clock; only
  // plausible ones (no earlier than 50 ms before the send, within 5 s of it) are summed.
  uint64_t delivery_us = 0;
  uint64_t deliveries = 0;
  // Send to the report's arrival here: one clock, whatever the headset's conversion.
  uint64_t round_trip_us = 0;
  uint64_t round_trips = 0;
};

class StreamFigures {
 public:
  // Reports are matched with sends among the latest this many frames.
  static constexpr std::size_t kRemembered = 256;

  void on_sent(uint32_t frame, Micros sent_at, uint64_t bytes);
  // The headset reported `frame` complete at `complete_at`; its report was read at
  // `received_at` (0: unknown). Each send's times count once, however often it is reported.
  void on_whole(uint32_t frame, Micros complete_at, Micros received_at);
  void on_loss() { ++totals_.loss_reports; }

  const StreamTotals& totals() const { return totals_; }

 private:
  struct Send {
    uint32_t frame = 0;
    Micros at = 0;  // 0: nothing waits for a report in this place
  };
  std::array<Send, kRemembered> sends_{};
  StreamTotals totals_;
};

}  // namespace raze
