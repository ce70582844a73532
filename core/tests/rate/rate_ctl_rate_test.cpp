// How the rate, parity and frame rate move over time on made-up links.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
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

// A receiver that never reports: every frame is written off, all of the last second's frames
// are lost, and each cut halves the rate (a second apart: losses within a second of a cut were
// answered by it) down to the floor; the parity the losses raise takes its share of the rate.
TEST(RateCtlRate, SilentReceiverDrivesTheRateToTheFloor) {
  struct Case {
    bool slope, jump;
    Micros write_off;
  };
  const Case cases[] = {
      {false, false, 600 * kMillis},
      {false, true, 600 * kMillis},
      {true, true, 1200 * kMillis},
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
        continue;
      }
      EXPECT_GT(p.losses, 0u);
      EXPECT_GE(p.parity, 30u);
      // Halved by a cut, and shared anew with the parity as that rises.
      const double before = polls[i - 1].rate;
      const double reshared = (100.0 + polls[i - 1].parity) / (100.0 + p.parity);
      if (p.decreases != polls[i - 1].decreases) {
        EXPECT_DOUBLE_EQ(p.rate,
                         std::max(400.0, std::max(400.0, before * 0.5) * std::min(1.0, reshared)))
            << "at " << p.now - first_send;
      } else {
        EXPECT_DOUBLE_EQ(p.rate, std::max(400.0, before * std::min(1.0, reshared)));
      }
    }
    const auto cuts = decrease_times(polls, 0);
    ASSERT_FALSE(cuts.empty());
    EXPECT_GT(cuts.front(), first_send + c.write_off);
    for (std::size_t i = 1; i < cuts.size(); ++i) EXPECT_GE(cuts[i] - cuts[i - 1], kSeconds);
    EXPECT_EQ(polls.back().rate, 400);
    EXPECT_EQ(polls.back().frame_rate, 20u);
  }
}

// Frames of 11150 bytes at 60 a second: 5352 kbit/s delivered when every one arrives.
constexpr double kDelivered = 11150.0 * 8 * 60 / 1000;

// The delay-gradient detector on made-up delays: a queue that grows is overuse whatever its
// level; a flat one, jitter, or a slow drift within the adaptive threshold is not.
TEST(RateCtlDetector, OveruseIsAGrowingQueue) {
  struct Case {
    const char* name;
    // Send-to-complete delay of frame f, given the first frame of the phase under test.
    std::function<Micros(uint32_t f)> delay;
    bool cut;
  };
  // Frames from 180 on, three seconds in, are the phase under test; before, the path is clean
  // and the floor and the threshold settle.
  constexpr uint32_t kFrom = 180;
  const auto ramp = [](Micros per_frame) {
    return
        [per_frame](uint32_t f) { return 15 * kMillis + (f > kFrom ? f - kFrom : 0) * per_frame; };
  };
  std::mt19937 rng(3);
  const Case cases[] = {
      {"flat", ramp(0), false},
      {"jitter of 10 ms",
       [&rng](uint32_t) {
         return 15 * kMillis + std::uniform_int_distribution<Micros>(0, 10 * kMillis)(rng);
       },
       false},
      {"drift of 1 ms a second", ramp(17), false},
      {"growing 10 % of the time", ramp(1667), true},
      {"growing 50 %", ramp(8333), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start at the ceiling: nothing grows, so any decrease is the detector's.
    LinkSim sim(RateCtl::Config{8000, 400, 8000, 10, 60, true, true});
    sim.delay = [&](uint32_t f) { return std::optional<Micros>(c.delay(f)); };
    sim.run_for(3 * kSeconds);
    ASSERT_EQ(sim.ctl.decrease_total(), 0u);
    sim.run_for(c.cut ? 600 * kMillis : 10 * kSeconds);
    EXPECT_EQ(sim.ctl.decrease_total() > 0, c.cut);
    if (c.cut) {
      // To a share of what the path delivered, never more than 0.85 of it.
      EXPECT_LE(sim.ctl.rate(), 0.85 * kDelivered * 1.01);
    }
  }
}

// Polls until the first decrease (at most two seconds' worth); false when none came.
bool run_until_cut(LinkSim& sim) {
  for (int i = 0; i < 20; ++i) {
    sim.step();
    if (sim.ctl.decrease_total() > 0) return true;
  }
  return false;
}

// The cut on overuse: jump mode takes 0.85 of what the path delivered; behind a queue that
// grows steeply (slope above 0.5) the frames' rate over 1 + the slope, which is what the path
// lets through now, less a share that drains the queue. Without jump mode 0.85 of the rate.
TEST(RateCtlRate, CutToAShareOfTheDeliveredRate) {
  struct Case {
    const char* name;
    bool jump;
    Micros per_frame;  // queue growth per frame: 3 ms is a slope of 0.18, 12 ms of 0.72
    double low, high;  // where the cut lands
  };
  const double through = kDelivered / 1.72;
  const Case cases[] = {
      {"jump, slope 0.18", true, 3000, 0.7 * kDelivered, 0.85 * kDelivered * 1.01},
      {"jump, slope 0.72", true, 12000, 0.8 * 0.85 * through, 0.85 * through * 1.01},
      {"no jump", false, 3000, 0.8 * 8000, 0.85 * 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkSim sim(RateCtl::Config{8000, 400, 8000, 10, 60, true, c.jump});
    sim.run_for(3 * kSeconds);
    const uint32_t first = sim.next_frame;
    sim.delay = [first, &c](uint32_t f) {
      return std::optional<Micros>(15 * kMillis + (f - first) * c.per_frame);
    };
    ASSERT_TRUE(run_until_cut(sim));
    EXPECT_GE(sim.ctl.rate(), c.low);
    EXPECT_LE(sim.ctl.rate(), c.high);
  }
}

// Growth on a clean path: 15 % a second far from any estimate, 50 % while the bursts show
// room (their capacity, bounded by twice the delivered rate, 1.4 times the rate or more), and
// never past 1.5 times what is delivered. Frames stay 11150 bytes whatever the rate, so the
// delivered rate stays 5352 kbit/s and bounds the growth at 8128.
TEST(RateCtlRate, GrowthFollowsRoom) {
  struct Case {
    const char* name;
    double start;
    double bursts;  // kbit/s the bursts read; 0: the receiver gives no first-shard times
    double per_tick;
  };
  const Case cases[] = {
      {"no capacity estimate", 2000, 0, 1.015},
      {"bursts show room", 2000, 40000, 1.05},
      {"bursts show little room", 5000, 6000, 1.015},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkSim sim(RateCtl::Config{c.start, 400, 100000, 10, 60, true, true});
    if (c.bursts > 0) sim.spread = LinkSim::spread_for(c.bursts);
    sim.run_for(1 * kSeconds);
    const auto polls = sim.run_for(1 * kSeconds);
    for (std::size_t i = 1; i < polls.size(); ++i) {
      const double bound = 1.5 * kDelivered + 100;
      const double expected = std::min(polls[i - 1].rate * c.per_tick, bound);
      EXPECT_NEAR(polls[i].rate, std::max(expected, polls[i - 1].rate), 1) << i;
    }
    sim.run_for(10 * kSeconds);
    EXPECT_NEAR(sim.ctl.rate(), 1.5 * kDelivered + 100, 1);
    EXPECT_EQ(sim.ctl.decrease_total(), 0u);
  }
}

// After an overuse the delivered rate is the path's estimate: growth resumes half a second
// after the cut, additively by a twentieth of the estimate a second, until it is outgrown, the
// bursts show room beyond it, or it is five seconds old.
TEST(RateCtlRate, AdditiveNearTheEstimate) {
  LinkSim sim(RateCtl::Config{8000, 400, 100000, 10, 60, true, true});
  sim.run_for(3 * kSeconds);
  const uint32_t first = sim.next_frame;
  sim.delay = [first](uint32_t f) {
    return std::optional<Micros>(15 * kMillis + std::min<Micros>(f - first, 12) * 3000);
  };
  ASSERT_TRUE(run_until_cut(sim));
  const double cut = sim.ctl.rate();
  sim.delay = [](uint32_t) { return std::optional<Micros>(15 * kMillis); };
  const auto polls = sim.run_for(2 * kSeconds);
  std::size_t grew = 0;
  for (std::size_t i = 1; i < polls.size(); ++i) {
    const double step = polls[i].rate - polls[i - 1].rate;
    if (step == 0) continue;
    ++grew;
    EXPECT_NEAR(step, 0.05 * kDelivered * 0.1, 0.01 * kDelivered * 0.1) << i;
  }
  EXPECT_GE(grew, 8u);
  EXPECT_GT(sim.ctl.rate(), cut);
}

// Loss steers the rate only when heavy: more than a tenth of the last second's frames; then it
// cuts by half that share.
TEST(RateCtlLoss, HeavyLossCutsByHalfItsShare) {
  struct Case {
    const char* name;
    int reports, losses;
    double factor;  // 1: no cut
  };
  const Case cases[] = {
      {"none", 60, 0, 1},
      {"one in ten", 54, 6, 1},
      {"one in five", 48, 12, 0.9},
      {"all", 0, 20, 0.5},
  };
  constexpr Micros kNow = 100 * kSeconds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(RateCtl::Config{8000, 400, 8000, 10, 60, true, true});
    uint32_t f = 1;
    for (int i = 0; i < c.reports; ++i) {
      const Micros at = kNow - kSeconds + 10 * kMillis + static_cast<Micros>(i) * 16 * kMillis;
      ctl.on_sent(f, at - 15 * kMillis, 9000, 8900, false);
      ctl.on_whole(f++, at, 0);
    }
    for (int i = 0; i < c.losses; ++i) ctl.on_loss(kNow - static_cast<Micros>(i) * kMillis);
    ctl.tick(kNow);
    // The parity the losses raise takes its share of the rate too.
    EXPECT_DOUBLE_EQ(ctl.rate(), 8000 * c.factor * 110 / (100 + ctl.parity()));
    EXPECT_EQ(ctl.decrease_total(), c.factor < 1 ? 1u : 0u);
  }
}

// A queue another flow holds full: the delay rises, we cut, and the queue stands all the same.
// The controller says so once it has stood 1.5 s, a second after the cut; then no cut goes
// below half of what the path gave us alone, and the rate grows back to that share.
TEST(RateCtlRate, HoldsAFairShareAgainstAFullQueue) {
  LinkSim sim(RateCtl::Config{8000, 400, 8000, 10, 60, true, true});
  sim.run_for(3 * kSeconds);
  EXPECT_FALSE(sim.ctl.competing());
  // The other flow fills the queue within a quarter of a second, then keeps it at 50 ms.
  const uint32_t first = sim.next_frame;
  sim.delay = [first](uint32_t f) {
    return std::optional<Micros>(15 * kMillis + std::min<Micros>(f - first, 15) * 3333);
  };
  sim.run_for(3 * kSeconds);
  EXPECT_TRUE(sim.ctl.competing());
  const double before = sim.ctl.rate();
  // It pushes on: another rise that alone would cut to 0.85 of the rate and below.
  const uint32_t again = sim.next_frame;
  sim.delay = [again](uint32_t f) {
    return std::optional<Micros>(65 * kMillis + std::min<Micros>(f - again, 15) * 3333);
  };
  sim.run_for(3 * kSeconds);
  EXPECT_GE(sim.ctl.rate(), std::min(before, 0.5 * kDelivered) - 1);
  // The queue empties: back to the path alone.
  sim.delay = [](uint32_t) { return std::optional<Micros>(15 * kMillis); };
  sim.run_for(2 * kSeconds);
  EXPECT_FALSE(sim.ctl.competing());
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

// Parity rises on loss, further while losses keep coming or while the link itself keeps
// losing (two losses with no queue behind them within 10 s), and small frames get at least
// two parity shards a block while that takes no more than half their data.
TEST(RateCtlParity, FollowsLossAndFrameSize) {
  struct Case {
    const char* name;
    uint64_t length;  // of every frame
    int losses;
    Micros newest, spacing;  // age of the newest loss, and between losses
    uint32_t parity;
  };
  const Case cases[] = {
      {"calm", 20000, 0, 0, 0, 10},
      {"one loss", 20000, 1, 0, 0, 30},
      {"one loss 4 s ago", 20000, 1, 4 * kSeconds, 0, 10},
      {"losses that keep coming", 20000, 4, 0, 100 * kMillis, 50},
      {"two link losses, the newest 5 s ago", 20000, 2, 5 * kSeconds, 4 * kSeconds, 50},
      {"two link losses 11 s apart", 20000, 2, 0, 11 * kSeconds, 30},
      {"three shards", 3000, 0, 0, 0, 34},
      {"five shards", 5750, 0, 0, 0, 21},
      {"two shards: two parity would be more than half", 2300, 0, 0, 0, 10},
      {"one loss, four shards", 4600, 1, 0, 0, 30},
  };
  constexpr Micros kNow = 100 * kSeconds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(RateCtl::Config{2000, 400, 2000, 15, 60, true, true});
    for (uint32_t f = 1; f <= 30; ++f) {
      const Micros at = kNow - kSeconds + f * 16 * kMillis;
      ctl.on_sent(f, at - 15 * kMillis, c.length + 100, c.length, false);
      ctl.on_whole(f, at, 0);
    }
    for (int i = c.losses - 1; i >= 0; --i) {
      ctl.on_loss(kNow - c.newest - static_cast<Micros>(i) * c.spacing);
    }
    ctl.tick(kNow);
    EXPECT_EQ(ctl.parity(), c.parity);
  }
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
