// How the rate, parity and frame rate move over time on made-up links.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(RateCtlRate, FewerThanFiveBurstsGiveNoCapacity) {
  constexpr Micros kNow = 100 * kSeconds;
  RateCtl ctl(config(15000));
  for (uint32_t f = 1; f <= 5; ++f) {
    const Micros sent_at = kNow - 200 * kMillis + f * kMillis;
    ctl.on_sent(f, sent_at, 11214, 11150, true);
    ctl.on_whole(f, sent_at + 20 * kMillis, sent_at + 12 * kMillis);  // 8 ms spread
    ctl.tick(kNow);
    EXPECT_EQ(ctl.last_capacity(), f < 5 ? 0.0 : 10000.0) << f;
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

TEST(RateCtlRate, JumpCutsStraightToTheCapacityLevel) {
  LinkSim sim(config(15000, /*slope=*/true, /*jump=*/true));
  sim.spread = LinkSim::spread_for(20000);
  sim.run_for(6 * kSeconds);
  ASSERT_NEAR(sim.ctl.rate(), 10000 / 1.1, 1);
  // The next frames are all lost: heavy loss halves, never above the capacity level.
  sim.spread = LinkSim::spread_for(4000);
  sim.delay = [](uint32_t) { return std::optional<Micros>(); };
  const auto polls = sim.run_for(2 * kSeconds);
  const auto cuts = decrease_times(polls, 0);
  ASSERT_FALSE(cuts.empty());
  EXPECT_LE(sim.ctl.rate(), 10000 / 1.1 / 2);
}

// A standing queue (delay high but flat) is congestion only without the trend test.
TEST(RateCtlRate, StandingQueueNeedsSlopeModeOff) {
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

// A growing queue is congestion in slope mode too, and when it keeps growing by half again
// the hold does not wait.
TEST(RateCtlRate, GrowingQueueCutsAgainWithinTheHold) {
  LinkSim sim(config(15000, /*slope=*/true, /*jump=*/false));
  sim.run_for(3 * kSeconds);
  const uint32_t ramp_start = sim.next_frame;
  sim.delay = [ramp_start](uint32_t f) {
    return std::optional<Micros>(10 * kMillis + (f - ramp_start) * 2 * kMillis);
  };
  const auto polls = sim.run_for(1500 * kMillis);
  const auto cuts = decrease_times(polls, 0);
  ASSERT_GE(cuts.size(), 2u);
  EXPECT_LT(cuts[1] - cuts[0], 1500 * kMillis);
  EXPECT_GT(sim.ctl.last_slope(), 0.05);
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
