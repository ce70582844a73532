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

// The path falls from 40 to 10 Mbit/s under a 250 kB drop-tail queue (200 ms at the new rate).
// Bursts that queue behind it measure the new rate at once; the capacity estimate of the last
// 3 s still said 40 for 2.25 s, and with the 30 % parity a loss brings, the rate the cuts left
// filled the new path exactly: the queue stood full until the estimate turned over. Jump mode
// cuts straight to the level the queued bursts measured; without it the capacity rule steers
// there half a second after the cut.
TEST(RateCtlPath, QueueAfterACapacityDropDrains) {
  struct Case {
    bool jump;
    Micros drained_by;
  };
  for (const Case c : {Case{true, kSeconds}, Case{false, 2 * kSeconds}}) {
    SCOPED_TRACE(c.jump ? "jump" : "no jump");
    PathSim sim(config(kCeiling, /*slope=*/true, c.jump),
                PathSim::Link{40000, PathSim::kDatagram, 250000, 15 * kMillis, 0});
    sim.run_for(10 * kSeconds);
    ASSERT_EQ(sim.lost_since(0), 0u);
    const Micros drop = sim.now;
    sim.link.kbps = 10000;
    sim.run_for(5 * kSeconds);
    EXPECT_LT(sim.worst_wait_since(drop + c.drained_by), 50 * kMillis);
    EXPECT_EQ(sim.lost_since(drop + c.drained_by), 0u);
  }
}

// A token bucket lets a burst's first 16 kB through at once, so bursts read several times its
// rate and the capacity rule grows past it. Once the path has congested, the bursts that queued
// then tell its real rate, and the rate stays under it rather than growing into losses again.
TEST(RateCtlPath, StaysUnderATokenBucketOnceItCongested) {
  PathSim sim(config(kCeiling), PathSim::Link{20000, 16000, 125000, 15 * kMillis, 0});
  sim.run_for(30 * kSeconds);
  const auto first_loss = std::find_if(sim.frames.begin(), sim.frames.end(),
                                       [](const PathSim::Frame& f) { return f.lost; });
  ASSERT_NE(first_loss, sim.frames.end());  // the first growth overshoots: nothing told it yet
  const Micros settled = first_loss->sent_at + 2 * kSeconds;
  std::size_t lost = 0;
  double highest = 0;
  for (const auto& f : sim.frames) {
    if (f.sent_at < settled || f.sent_at >= settled + 8 * kSeconds) continue;
    lost += f.lost ? 1 : 0;
    highest = std::max(highest, f.kbps);
  }
  EXPECT_EQ(lost, 0u);
  EXPECT_LT(highest * 1.1, 20000);  // even with the calm 10 % parity on top
}

}  // namespace
}  // namespace raze
