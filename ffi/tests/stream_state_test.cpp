#include "stream_state.h"

#include <gtest/gtest.h>

namespace raze::ffi {
namespace {

TEST(PlanStreams, CountsExtraAndSharesTheRate) {
  struct Case {
    const char* hello;
    int streams;
    uint32_t ceiling;  // per-stream rate with adapt on
  };
  const Case cases[] = {
      {"adapt=1;extra=0,1;kbps=9000", 3, 3000},
      {"adapt=1;extra=1,2,3,4,5;kbps=6000", 4, 2000},  // 1500 raised to 2000
      {"adapt=1;kbps=999999", 1, 400000},               // clamped
      {"adapt=1;extra=x,-1", 1, 60000},
  };
  for (const auto& c : cases) {
    const auto plan = plan_streams(c.hello);
    EXPECT_EQ(plan.count, c.streams) << c.hello;
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(plan.slots[static_cast<std::size_t>(s)].has_value(), s < c.streams) << c.hello;
    }
    EXPECT_EQ(plan.slots[0]->ceiling_kbps, c.ceiling) << c.hello;
  }
}

TEST(PlanStreams, StartingRateAndSwitches) {
  const std::pair<const char*, uint32_t> starts[] = {
      {"adapt=1;kbps=30000", 8000}, {"adapt=1;kbps=3000", 2000}, {"adapt=1;kbps=1000", 1000}};
  for (const auto& [hello, start] : starts) {
    EXPECT_EQ(plan_streams(hello).slots[0]->start_kbps, start) << hello;
  }
  const auto plan = plan_streams("fps=500;sidefps=30;fec=-3;extra=1;pace=0");
  EXPECT_EQ(plan.slots[0]->fps, 240u);
  EXPECT_EQ(plan.slots[1]->fps, 30u);
  EXPECT_EQ(plan.slots[0]->fec, 0u);
  EXPECT_FALSE(plan.slots[0]->adapt);
  EXPECT_FALSE(plan.slots[0]->pace);  // no controller, no pacing
  EXPECT_FALSE(plan_streams("adapt=1;pace=0").slots[0]->pace);
  EXPECT_TRUE(plan_streams("adapt=1").slots[0]->pace);
}

TEST(StreamState, KeepsTheLast256WholeFrames) {
  StreamState s;
  for (uint32_t f = 1; f <= 257; ++f) s.note_whole(f);
  EXPECT_FALSE(s.is_whole(1));
  EXPECT_TRUE(s.is_whole(2));
  EXPECT_TRUE(s.is_whole(257));
}

}  // namespace
}  // namespace raze::ffi
