/*
 * Turns ping timings into the difference between host and local clock, and uses it to convert
 * local times.
 */
#include "clock_offset.h"

#include <algorithm>

namespace raze::sim {

void ClockOffset::add(Micros sent, Micros host, Micros received) {
  if (received < sent) return;
  const Micros rtt = received - sent;
  // Sent at 1000, received at 1400 and stamped 5200 by the host gives a middle of 1200 and an
  // offset of 4000.
  const Micros middle = sent + rtt / 2;
  recent_.push_back({rtt, static_cast<int64_t>(host - middle)});
  if (recent_.size() > kWindow) recent_.pop_front();
  if (rtts_.size() < 100000) rtts_.push_back(rtt);
}

int64_t ClockOffset::offset() const {
  if (recent_.empty()) return 0;
  const auto best =
      std::min_element(recent_.begin(), recent_.end(),
                       [](const Sample& a, const Sample& b) { return a.rtt < b.rtt; });
  return best->offset;
}

Micros ClockOffset::to_host(Micros local) const {
  return static_cast<Micros>(static_cast<int64_t>(local) + offset());
}

}  // namespace raze::sim
