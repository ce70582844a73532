#include "stream/stream_state.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

StreamPlan plan(const char* hello) { return plan_streams(HeadsetHello::read(hello)); }

TEST(PlanStreams, CountsExtraAndSharesTheRate) {
  struct Case {
    const char* hello;
    int streams;
    uint32_t ceiling;  // per-stream rate with adapt on
  };
  const Case cases[] = {
      {"adapt=1;extra=0,1;kbps=9000", 3, 3000},
      {"adapt=1;extra=1,2,3,4,5;kbps=6000", 4, 2000},  // 1500 raised to 2000
      {"adapt=1;kbps=999999", 1, 400000},              // clamped
      {"adapt=1;extra=x,-1", 1, 60000},
  };
  for (const auto& c : cases) {
    const auto p = plan(c.hello);
    EXPECT_EQ(p.count, c.streams) << c.hello;
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(p.slots[static_cast<std::size_t>(s)].has_value(), s < c.streams) << c.hello;
    }
    EXPECT_EQ(p.slots[0]->rate->ceiling(), c.ceiling) << c.hello;
  }
}

TEST(PlanStreams, StartingRateAndSwitches) {
  const std::pair<const char*, uint32_t> starts[] = {
      {"adapt=1;kbps=30000", 8000}, {"adapt=1;kbps=3000", 2000}, {"adapt=1;kbps=1000", 1000}};
  for (const auto& [hello, start] : starts) {
    EXPECT_EQ(plan(hello).slots[0]->rate->rate(), start) << hello;
  }
  const auto p = plan("fps=500;sidefps=30;fec=-3;extra=1;pace=0");
  EXPECT_EQ(p.slots[0]->fps, 240u);
  EXPECT_EQ(p.slots[1]->fps, 30u);
  EXPECT_EQ(p.slots[0]->fec, 0u);
  EXPECT_FALSE(p.slots[0]->rate);
  EXPECT_FALSE(p.slots[0]->pace);  // no controller, no pacing
  EXPECT_FALSE(plan("adapt=1;pace=0").slots[0]->pace);
  EXPECT_TRUE(plan("adapt=1").slots[0]->pace);
}

TEST(PlanStreams, ControllerOnlyWithAdapt) {
  const auto adapt = plan("adapt=1;kbps=30000;fps=90;fec=20;slope=0");
  ASSERT_TRUE(adapt.slots[0]->rate);
  const RateCtl& c = *adapt.slots[0]->rate;
  EXPECT_EQ(c.rate(), 8000);
  EXPECT_EQ(c.ceiling(), 30000);
  EXPECT_EQ(c.floor(), 400);
  EXPECT_EQ(c.frame_rate(), 90u);
  EXPECT_EQ(c.parity(), 20u);
  EXPECT_FALSE(plan("kbps=30000").slots[0]->rate);
}

TEST(StreamState, PacingRate) {
  StreamState paced = *plan("adapt=1;kbps=30000;fps=60").slots[0];  // 8000 kbit/s
  StreamState unpaced = *plan("adapt=1;kbps=30000;pace=0").slots[0];
  StreamState plain = *plan("kbps=30000").slots[0];
  StreamState slow = *plan("adapt=1;kbps=30000;fps=1").slots[0];
  struct Case {
    const StreamState* st;
    uint32_t frame;
    std::size_t length;
    double kbps;
  };
  const Case cases[] = {
      {&paced, 1, 1000, 20000},                             // 2.5 x 8000
      {&paced, 7, 300000, 288000},                          // 300,000 bytes within half of 1/60 s
      {&paced, 4, 1000, 0},                                 // every fourth frame is a burst
      {&paced, 0, 1000, 0},        {&unpaced, 1, 1000, 0},  // pace off
      {&plain, 1, 1000, 0},                                 // no controller
      {&slow, 1, 300000, 20000},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.st->pacing_kbps(c.frame, c.length), c.kbps) << c.frame << " " << c.length;
  }
}

TEST(StreamState, KeepsTheLast256WholeFrames) {
  StreamState s;
  for (uint32_t f = 1; f <= 257; ++f) s.note_whole(f);
  EXPECT_FALSE(s.is_whole(1));
  EXPECT_TRUE(s.is_whole(2));
  EXPECT_TRUE(s.is_whole(257));
}

}  // namespace
}  // namespace raze
