// The controller in a closed loop with a modelled bottleneck (PathSim): what the path does to
// the frames follows from the rates the controller picks.

#include <gtest/gtest.h>

#include <algorithm>

#include "link_sim.h"
#include "rate/rate_ctl.h"

namespace raze {
namespace {

using test::config;
using test::PathSim;

constexpr double kCeiling = 150000;  // above every path here: the controller finds the rate

// What went onto the wire, as a share of the path's rate, over the polls from `from` on: the
// frames' encoded rate with their parity and the datagrams' headers.
double wire_share(const PathSim& sim, Micros from, double path_kbps) {
  double sum = 0;
  int n = 0;
  for (const auto& p : sim.polls) {
    if (p.now < from) continue;
    sum += p.rate * (1 + static_cast<double>(p.parity) / 100) *
           static_cast<double>(PathSim::kDatagram) / static_cast<double>(PathSim::kShard);
    ++n;
  }
  return n == 0 ? 0 : sum / n / path_kbps;
}

// A steady path, plain or behind a token bucket whose burst allowance makes the bursts read
// several times its rate: the controller uses most of it without a standing queue, and after
// the first seconds loses nothing.
TEST(RateCtlPath, UsesASteadyPath) {
  struct Case {
    const char* name;
    uint64_t bucket;
    uint64_t queue;
  };
  const Case cases[] = {
      {"plain link", PathSim::kDatagram, 125000},
      {"16 kB token bucket", 16000, 125000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathSim sim(config(kCeiling), PathSim::Link{20000, c.bucket, c.queue, 15 * kMillis, 0});
    const Micros start = sim.now;
    sim.run_for(25 * kSeconds);
    const Micros settled = start + 5 * kSeconds;
    EXPECT_GE(wire_share(sim, settled, 20000), 0.8);
    EXPECT_LE(wire_share(sim, settled, 20000), 1.0);
    EXPECT_EQ(sim.lost_since(settled), 0u);
    EXPECT_LT(sim.worst_wait_since(settled), 40 * kMillis);
  }
}

// The path falls from 40 to 10 Mbit/s under a 250 kB drop-tail queue (200 ms at the new rate)
// and reopens 10 s later. The rate is under the new path within a second, the queue has
// drained two seconds on, and the rate is above 30 Mbit/s within 5 s of the reopening.
TEST(RateCtlPath, FollowsACapacityDropAndTheReopening) {
  PathSim sim(config(kCeiling), PathSim::Link{40000, PathSim::kDatagram, 250000, 15 * kMillis, 0});
  sim.run_for(10 * kSeconds);
  ASSERT_EQ(sim.lost_since(0), 0u);
  const Micros drop = sim.now;
  sim.link.kbps = 10000;
  sim.run_for(10 * kSeconds);
  const Micros reopen = sim.now;
  sim.link.kbps = 40000;
  sim.run_for(10 * kSeconds);

  const auto first_below = std::find_if(sim.polls.begin(), sim.polls.end(), [&](const auto& p) {
    return p.now > drop && p.rate * (1 + p.parity / 100.0) < 10000;
  });
  ASSERT_NE(first_below, sim.polls.end());
  EXPECT_LE(first_below->now - drop, kSeconds);
  EXPECT_LT(sim.worst_wait_since(drop + 2 * kSeconds), 50 * kMillis);
  EXPECT_EQ(sim.lost_since(drop + 2 * kSeconds), 0u);
  const auto above = std::find_if(sim.polls.begin(), sim.polls.end(),
                                  [&](const auto& p) { return p.now > reopen && p.rate > 30000; });
  ASSERT_NE(above, sim.polls.end());
  EXPECT_LE(above->now - reopen, 5 * kSeconds);
}

}  // namespace
}  // namespace raze
