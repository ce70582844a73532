// How the rate, parity and frame rate move over time on made-up links.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "link_sim.h"
#include "rate/rate_ctl.h"

namespace raze {
namespace {

using test::config;
using test::LinkSim;
using test::Poll;

// Times at which the rate went down (by the decrease counter).
std::vector<Micros> decrease_times(const std::vector<Poll>& polls, uint64_t before) {
  std::vector<Micros> out;
  for (const auto& p : polls) {
    if (p.decreases != before) out.push_back(p.now);
    before = p.decreases;
  }
  return out;
}

TEST(RateCtlRate, SilentReceiverDrivesTheRateToTheFloor) {
  struct Case {
    bool slope, jump;
    Micros write_off;
    double factor;
  };
  const Case cases[] = {
      {false, false, 600 * kMillis, 0.75},
      {false, true, 600 * kMillis, 0.5},
      {true, true, 1200 * kMillis, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "slope " << c.slope << " jump " << c.jump);
    LinkSim sim(config(15000, c.slope, c.jump));
    sim.delay = [](uint32_t) { return std::optional<Micros>(); };
    const Micros first_send = sim.now;
    const auto polls = sim.run_for(20 * kSeconds);

    for (std::size_t i = 0; i < polls.size(); ++i) {
      const Poll& p = polls[i];
      if (p.now <= first_send + c.write_off) {
        EXPECT_EQ(p.losses, 0u) << "at " << p.now - first_send;
        EXPECT_EQ(p.parity, 10u);
        continue;
      }
      EXPECT_GT(p.losses, 0u);
      EXPECT_EQ(p.parity, 30u);
      const double before = polls[i - 1].rate;
      if (p.rate != before) {
        EXPECT_EQ(p.rate, std::max(400.0, before * c.factor)) << "at " << p.now - first_send;
      }
    }
    const auto cuts = decrease_times(polls, 0);
    ASSERT_FALSE(cuts.empty());
    EXPECT_GT(cuts.front(), first_send + c.write_off);
    for (std::size_t i = 1; i < cuts.size(); ++i) EXPECT_GT(cuts[i] - cuts[i - 1], 1500 * kMillis);
    EXPECT_EQ(polls.back().rate, 400);
    EXPECT_EQ(polls.back().frame_rate, 20u);
  }
}

TEST(RateCtlRate, GrowsByEightPercentWithoutCapacity) {
  LinkSim sim(config(15000));
  const auto polls = sim.run_for(4 * kSeconds);
  Micros last_rise = 0;
  int rises = 0;
  for (std::size_t i = 1; i < polls.size(); ++i) {
    const double before = polls[i - 1].rate;
    if (polls[i].rate == before) continue;
    EXPECT_DOUBLE_EQ(polls[i].rate, std::min(15000.0, before * 1.08));
    if (last_rise != 0) {
      EXPECT_GT(polls[i].now - last_rise, 250 * kMillis);
    }
    last_rise = polls[i].now;
    ++rises;
  }
  EXPECT_GE(rises, 10);
  EXPECT_EQ(sim.ctl.decrease_total(), 0u);
  EXPECT_EQ(sim.ctl.last_capacity(), 0);
}

TEST(RateCtlRate, NoGrowthWithinASecondOfADecrease) {
  LinkSim sim(config(15000));
  sim.run_for(2 * kSeconds);
  // Twelve losses against the 66 reports of the last second: more than one in seven.
  for (int i = 0; i < 12; ++i) sim.ctl.on_loss(sim.now);
  const Poll cut = sim.step();
  ASSERT_EQ(cut.decreases, 1u);
  const auto polls = sim.run_for(3 * kSeconds);
  for (const auto& p : polls) {
    if (p.now <= cut.now + kSeconds) {
      EXPECT_EQ(p.rate, cut.rate);
    }
  }
  EXPECT_GT(polls.back().rate, cut.rate);
  EXPECT_EQ(polls.back().decreases, 1u);
}

TEST(RateCtlRate, NoGrowthWhileTheQueueStands) {
  LinkSim sim(config(15000));
  sim.run_for(3 * kSeconds);
  // 27 ms of queuing: too little to be congestion, too much to grow.
  sim.delay = [](uint32_t) { return std::optional<Micros>(37 * kMillis); };
  sim.run_for(300 * kMillis);
  const double held = sim.ctl.rate();
  const auto polls = sim.run_for(700 * kMillis);
  for (const auto& p : polls) EXPECT_EQ(p.rate, held);
  EXPECT_EQ(sim.ctl.decrease_total(), 0u);
}

// Capacity is the upper quartile of at least five burst measurements.
TEST(RateCtlRate, CapacityNeedsFiveBursts) {
  constexpr Micros kNow = 100 * kSeconds;
  const double measured[] = {20000, 40000, 10000, 50000, 16000};
  RateCtl ctl(config(15000));
  for (uint32_t f = 1; f <= 5; ++f) {
    const Micros sent_at = kNow - 200 * kMillis + f * kMillis;
    const Micros complete_at = sent_at + 20 * kMillis;
    ctl.on_sent(f, sent_at, 11214, 11150, true);
    ctl.on_whole(f, complete_at, complete_at - LinkSim::spread_for(measured[f - 1]));
    ctl.tick(kNow);
    EXPECT_EQ(ctl.last_capacity(), f < 5 ? 0.0 : 40000.0) << f;
  }
}

TEST(RateCtlRate, BurstsTooSmallOrTooTightMeasureNothing) {
  constexpr Micros kNow = 100 * kSeconds;
  struct Case {
    const char* name;
    bool burst;
    uint64_t length;
    Micros spread;
    bool first_known;
  };
  const Case cases[] = {
      {"paced frame", false, 11150, 8000, true},
      {"short frame", true, 2399, 8000, true},
      {"spread under 500 us", true, 11150, 499, true},
      {"no first arrival", true, 11150, 8000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(config(15000));
    for (uint32_t f = 1; f <= 8; ++f) {
      const Micros sent_at = kNow - 200 * kMillis + f * kMillis;
      const Micros complete_at = sent_at + 20 * kMillis;
      ctl.on_sent(f, sent_at, c.length + 64, c.length, c.burst);
      ctl.on_whole(f, complete_at, c.first_known ? complete_at - c.spread : 0);
    }
    ctl.tick(kNow);
    EXPECT_EQ(ctl.last_capacity(), 0);
  }
}

TEST(RateCtlRate, SteersToHalfTheCapacityLessParity) {
  LinkSim sim(config(15000));
  sim.spread = LinkSim::spread_for(20000);
  auto polls = sim.run_for(6 * kSeconds);
  const double target = 10000 / 1.1;
  for (std::size_t i = 1; i < polls.size(); ++i) {
    EXPECT_LE(polls[i].rate, target + 1e-6);
    EXPECT_LE(polls[i].rate, polls[i - 1].rate * 1.15 + 1e-6);
  }
  EXPECT_NEAR(sim.ctl.last_capacity(), 20000, 1);
  EXPECT_NEAR(sim.ctl.rate(), target, 1);

  // The link shrinks: once the old samples age out the rate follows down in one step.
  sim.spread = LinkSim::spread_for(8000);
  sim.run_for(4 * kSeconds);
  EXPECT_NEAR(sim.ctl.last_capacity(), 8000, 1);
  EXPECT_NEAR(sim.ctl.rate(), 4000 / 1.1, 1);
  EXPECT_EQ(sim.ctl.decrease_total(), 0u);

  // A loss raises parity to 30 %, which the target then pays for.
  sim.ctl.on_loss(sim.now);
  sim.run_for(1 * kSeconds);
  EXPECT_EQ(sim.ctl.parity(), 30u);
  EXPECT_NEAR(sim.ctl.rate(), 4000 / 1.3, 1);
}

// Five bursts measuring `kbps` each, reported just before `now`, all delays equal.
void feed_capacity(RateCtl& ctl, Micros now, double kbps) {
  for (uint32_t f = 1; f <= 5; ++f) {
    const Micros sent_at = now - 200 * kMillis + f * kMillis;
    const Micros complete_at = sent_at + 20 * kMillis;
    ctl.on_sent(f, sent_at, 11214, 11150, true);
    ctl.on_whole(f, complete_at, complete_at - LinkSim::spread_for(kbps));
  }
}

// One tick of the capacity rule from a given rate. With parity 15 % before the tick, 16000
// kbit/s of capacity gives a target of 8000 / 1.15 = 6956.52.
TEST(RateCtlRate, CapacityRuleMovesTowardsTheTarget) {
  constexpr Micros kNow = 100 * kSeconds;
  const double target = 8000 / 1.15;
  struct Case {
    const char* name;
    double start, expected;
  };
  const Case cases[] = {
      {"within 10 % above: kept", 7500, 7500},
      {"more than 10 % above: cut to it", 8000, target},
      {"far below: up 15 %", 5000, 5750},
      {"just below: up to it", 6500, target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(RateCtl::Config{c.start, 400, 15000, 15, 60, true, true});
    feed_capacity(ctl, kNow, 16000);
    ctl.tick(kNow);
    EXPECT_NEAR(ctl.rate(), c.expected, 1e-6);
    EXPECT_EQ(ctl.decrease_total(), 0u);
  }
}

// Heavy loss with a capacity estimate: jump mode halves and goes no higher than the
// capacity level (2000 / 1.15); otherwise the cut is a quarter.
TEST(RateCtlRate, JumpCutsToTheCapacityLevel) {
  constexpr Micros kNow = 100 * kSeconds;
  struct Case {
    bool jump;
    double expected;
  };
  for (const Case c : {Case{true, 2000 / 1.15}, Case{false, 6000}}) {
    SCOPED_TRACE(c.jump);
    RateCtl ctl(RateCtl::Config{8000, 400, 24000, 15, 60, true, c.jump});
    feed_capacity(ctl, kNow, 4000);
    for (int i = 0; i < 5; ++i) ctl.on_loss(kNow);
    ctl.tick(kNow);
    EXPECT_EQ(ctl.decrease_total(), 1u);
    EXPECT_NEAR(ctl.rate(), c.expected, 1e-6);
  }
}

TEST(RateCtlMeasure, DelayWindows) {
  constexpr Micros kNow = 100 * kSeconds;
  RateCtl ctl(config(15000));
  uint32_t f = 1;
  const auto report = [&](Micros age, Micros delay) {
    ctl.on_sent(f, kNow - age - delay, 9000, 8900, false);
    ctl.on_whole(f++, kNow - age, 0);
  };
  report(3500 * kMillis, 10 * kMillis);                               // sets the 10 ms floor
  for (int i = 0; i < 4; ++i) report(3100 * kMillis, 210 * kMillis);  // expired by the tick
  report(500 * kMillis, 40 * kMillis);
  report(400 * kMillis, 40 * kMillis);
  report(100 * kMillis, 20 * kMillis);
  ctl.tick(kNow);
  EXPECT_EQ(ctl.last_recent_delay(), 10000);  // only the last 0.3 s
  EXPECT_EQ(ctl.last_base_delay(), 30000);    // median of the last 3 s: 10, 30, 30
}

// The trend is the slope of queuing delay against send time over reports completed in the
// last 0.5 s: a ramp that has levelled off is no trend.
TEST(RateCtlMeasure, SlopeOfTheLastHalfSecond) {
  constexpr Micros kNow = 100 * kSeconds;
  struct Case {
    const char* name;
    uint32_t ramp_frames;  // frames whose delay still grows, 2 ms per 20 ms of sending
    double slope;
  };
  const Case cases[] = {{"still rising", 100, 0.1}, {"levelled off", 60, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(config(15000));
    for (uint32_t k = 0; k < 100; ++k) {
      const Micros sent_at = kNow - 2 * kSeconds + k * 20 * kMillis;
      const Micros delay = 10 * kMillis + std::min(k, c.ramp_frames) * 2 * kMillis;
      ctl.on_sent(k + 1, sent_at, 9000, 8900, false);
      ctl.on_whole(k + 1, sent_at + delay, 0);
    }
    ctl.tick(kNow);
    EXPECT_NEAR(ctl.last_slope(), c.slope, 1e-9);
  }
}

// Congestion inside the hold that does not escalate: the capacity rule may still bring the
// rate down to its target, but never up.
TEST(RateCtlRate, CongestedWithinTheHold) {
  constexpr Micros kNow = 100 * kSeconds;
  struct Case {
    const char* name;
    double start, capacity, expected;
  };
  const Case cases[] = {
      {"target above: held", 2000, 16000, 1500},
      {"target below: lowered", 8000, 4000, 2000 / 1.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(RateCtl::Config{c.start, 400, 15000, 15, 60, true, /*jump=*/false});
    feed_capacity(ctl, kNow, c.capacity);
    for (int i = 0; i < 5; ++i) ctl.on_loss(kNow);
    ctl.tick(kNow);
    ASSERT_EQ(ctl.decrease_total(), 1u);
    EXPECT_EQ(ctl.rate(), 0.75 * c.start);
    // Still heavy loss 1.1 s later: within the hold, and parity is 30 % by now.
    for (int i = 0; i < 5; ++i) ctl.on_loss(kNow + 1100 * kMillis);
    ctl.tick(kNow + 1100 * kMillis);
    EXPECT_EQ(ctl.decrease_total(), 1u);
    EXPECT_NEAR(ctl.rate(), c.expected, 1e-6);
  }
}

TEST(RateCtlRate, CapacityGrowthWaitsASecondAfterACut) {
  constexpr Micros kNow = 100 * kSeconds;
  RateCtl ctl(RateCtl::Config{2000, 400, 15000, 10, 60, true, /*jump=*/false});
  feed_capacity(ctl, kNow, 16000);
  ctl.on_loss(kNow - 900 * kMillis);  // one loss, no reports in the last second: a cut
  ctl.tick(kNow);
  ASSERT_EQ(ctl.rate(), 1500);
  ctl.tick(kNow + 500 * kMillis);  // the loss has aged out, but the cut is too recent
  EXPECT_EQ(ctl.rate(), 1500);
  ctl.tick(kNow + 1001 * kMillis);
  EXPECT_DOUBLE_EQ(ctl.rate(), 1500 * 1.15);
}

// A standing queue (delay high but flat) that nothing ties to what we send, as when the path
// itself got longer, is congestion only without the trend test.
TEST(RateCtlRate, UnexplainedStandingQueueNeedsSlopeModeOff) {
  struct Case {
    bool slope;
    std::size_t tail_cuts;
  };
  for (const Case c : {Case{false, 2}, Case{true, 0}}) {
    SCOPED_TRACE(c.slope);
    LinkSim sim(config(15000, c.slope, /*jump=*/false));
    sim.run_for(3 * kSeconds);
    sim.delay = [](uint32_t) { return std::optional<Micros>(160 * kMillis); };
    sim.run_for(3 * kSeconds);
    const uint64_t before = sim.ctl.decrease_total();
    const auto tail = sim.run_for(3 * kSeconds);
    const auto cuts = decrease_times(tail, before);
    EXPECT_EQ(cuts.size(), c.tail_cuts);
    for (std::size_t i = 1; i < cuts.size(); ++i) EXPECT_GT(cuts[i] - cuts[i - 1], 1500 * kMillis);
    EXPECT_GT(sim.ctl.last_recent_delay(), 100 * kMillis);
    EXPECT_EQ(sim.ctl.last_base_delay(), 40000);
  }
}

// A flat queue is ours when the latest bursts come through no faster than we send (here 8000
// kbit/s of parity-laden frames against bursts reading 8500): it cannot drain, so it counts as
// congestion in slope mode too, without waiting for the capacity estimate of the last 3 s to
// turn over. Bursts that still read far more than we send leave it to the trend test. The
// queue builds too slowly for the trend test (30 ms a second), then stays.
TEST(RateCtlRate, StandingQueueThatWeFillIsCongestion) {
  struct Case {
    const char* name;
    double bursts;  // kbit/s the bursts read once the queue stands
    bool cut;
  };
  const Case cases[] = {
      {"bursts read what we send", 8500, true},
      {"bursts read twice that", 17000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Steered to half of 16000 less 10 % parity: 7273 kbit/s, 8000 with the parity.
    LinkSim sim(config(15000, /*slope=*/true, /*jump=*/false));
    sim.spread = LinkSim::spread_for(16000);
    sim.run_for(6 * kSeconds);
    ASSERT_NEAR(sim.ctl.rate(), 8000 / 1.1, 1);
    const uint32_t from = sim.next_frame;
    sim.delay = [from](uint32_t f) {
      return std::optional<Micros>(10 * kMillis +
                                   std::min<Micros>((f - from) * 500, 150 * kMillis));
    };
    sim.run_for(6 * kSeconds);
    ASSERT_EQ(sim.ctl.decrease_total(), 0u);
    ASSERT_GT(sim.ctl.last_recent_delay(), 100 * kMillis);

    sim.spread = LinkSim::spread_for(c.bursts);
    const auto polls = sim.run_for(1 * kSeconds);
    EXPECT_EQ(decrease_times(polls, 0).size(), c.cut ? 1u : 0u);
    if (c.cut) {
      // A quarter off first, then the capacity rule steers to half of what the bursts read.
      EXPECT_NEAR(sim.ctl.rate(), 4250 / 1.1, 1);
    }
  }
}

// A queue that keeps growing by half again since the last cut is cut again within the hold;
// one that grows more slowly waits the hold out. Delay alone cuts by a quarter, even in jump
// mode.
TEST(RateCtlRate, GrowingQueueAndTheHold) {
  struct Case {
    const char* name;
    bool slope;
    Micros step, ramp_per_frame;
    bool escalates;
  };
  const Case cases[] = {
      {"fast ramp, slope mode", true, 0, 2 * kMillis, true},
      {"step then slow ramp", false, 75 * kMillis, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkSim sim(config(15000, c.slope, /*jump=*/true));
    sim.run_for(3 * kSeconds);
    const uint32_t from = sim.next_frame;
    sim.delay = [c, from](uint32_t f) {
      return std::optional<Micros>(10 * kMillis + c.step + (f - from) * c.ramp_per_frame);
    };
    const double warm = sim.ctl.rate();
    const auto polls = sim.run_for(3 * kSeconds);
    const auto cuts = decrease_times(polls, 0);
    ASSERT_GE(cuts.size(), 2u);
    const auto first =
        std::find_if(polls.begin(), polls.end(), [](const Poll& p) { return p.decreases > 0; });
    const double prior = first == polls.begin() ? warm : std::prev(first)->rate;
    EXPECT_DOUBLE_EQ(first->rate, 0.75 * prior);
    if (c.escalates) {
      EXPECT_LT(cuts[1] - cuts[0], 1500 * kMillis);
    } else {
      for (std::size_t i = 1; i < cuts.size(); ++i) {
        EXPECT_GT(cuts[i] - cuts[i - 1], 1500 * kMillis);
      }
    }
  }
}

TEST(RateCtlParity, TenOrThirtyAfterALoss) {
  constexpr Micros kT = 100 * kSeconds;
  RateCtl ctl(RateCtl::Config{2000, 400, 2000, 15, 60, true, true});
  EXPECT_TRUE(ctl.tick(kT));  // the configured 15 gives way to 10
  EXPECT_EQ(ctl.parity(), 10u);
  EXPECT_FALSE(ctl.tick(kT + 100 * kMillis));

  ctl.on_loss(kT + kSeconds);
  struct Step {
    Micros at;
    uint32_t parity;
  };
  const Step steps[] = {
      {kT + kSeconds, 30},
      {kT + 3900 * kMillis, 30},
      {kT + 4 * kSeconds - 1, 30},
      {kT + 4 * kSeconds, 10},
  };
  for (const auto& s : steps) {
    ctl.tick(s.at);
    EXPECT_EQ(ctl.parity(), s.parity) << s.at - kT;
  }
}

TEST(RateCtlParity, YoungClockWithoutLossesStaysAtTen) {
  RateCtl ctl(config(15000));
  ctl.tick(kSeconds);
  EXPECT_EQ(ctl.parity(), 10u);
}

TEST(RateCtlFrameRate, CappedByRate) {
  struct Case {
    double rate;
    uint32_t configured, expected;
  };
  const Case cases[] = {
      {1499, 60, 20}, {1500, 60, 30}, {3999, 60, 30}, {4000, 60, 60},
      {1000, 15, 15}, {2000, 24, 24}, {400, 120, 20}, {9000, 120, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // Start at the ceiling so nothing grows.
    RateCtl ctl(RateCtl::Config{c.rate, 400, c.rate, 10, c.configured, true, true});
    EXPECT_EQ(ctl.tick(100 * kSeconds), c.expected != c.configured);
    EXPECT_EQ(ctl.frame_rate(), c.expected);
    EXPECT_EQ(ctl.rate(), c.rate);
    EXPECT_FALSE(ctl.tick(100 * kSeconds + 100 * kMillis));
  }
}

}  // namespace
}  // namespace raze
