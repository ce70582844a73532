#include "proto/headset_hello.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(HeadsetHello, EmptyRecordGivesTheDefaults) {
  const HeadsetHello h = HeadsetHello::read("");
  EXPECT_EQ(h.kbps, 60000u);
  EXPECT_EQ(h.fps, 60u);
  EXPECT_EQ(h.side_fps, 60u);
  EXPECT_EQ(h.fec, 15u);
  EXPECT_EQ(h.extra, 0);
  EXPECT_EQ(h.streams(), 1);
  EXPECT_FALSE(h.adapt);
  EXPECT_TRUE(h.slope);
  EXPECT_TRUE(h.jump);
  EXPECT_TRUE(h.pace);
  EXPECT_FALSE(h.audio);
  EXPECT_EQ(h.abr, 128u);
  EXPECT_FALSE(h.pcmute);
  EXPECT_EQ(h.screen, -1);
  EXPECT_FALSE(h.h264);
}

// Each number against its bounds and a malformed value; the field is picked by `get`.
TEST(HeadsetHello, NumbersKeepToTheirBounds) {
  struct Case {
    const char* record;
    int64_t (*get)(const HeadsetHello&);
    int64_t expected;
  };
  const auto kbps = [](const HeadsetHello& h) -> int64_t { return h.kbps; };
  const auto fps = [](const HeadsetHello& h) -> int64_t { return h.fps; };
  const auto side = [](const HeadsetHello& h) -> int64_t { return h.side_fps; };
  const auto fec = [](const HeadsetHello& h) -> int64_t { return h.fec; };
  const auto abr = [](const HeadsetHello& h) -> int64_t { return h.abr; };
  const auto extra = [](const HeadsetHello& h) -> int64_t { return h.extra; };
  const auto screen = [](const HeadsetHello& h) -> int64_t { return h.screen; };
  const Case cases[] = {
      {"kbps=30000", kbps, 30000},
      {"kbps=499", kbps, 500},
      {"kbps=400001", kbps, 400000},
      {"kbps=-5", kbps, 500},
      {"kbps=3 0", kbps, 60000},  // malformed: the default
      {"kbps=99999999999999999999", kbps, 60000},
      {"kbps=8000;kbps=9000", kbps, 8000},  // the first field wins
      {"fps=0", fps, 1},
      {"fps=241", fps, 240},
      {" fps = 90 ", fps, 90},
      {"fps=90", side, 90},  // sidefps follows fps by default
      {"fps=90;sidefps=30", side, 30},
      {"sidefps=500", side, 240},
      {"fec=-3", fec, 0},
      {"fec=101", fec, 100},
      {"fec=x", fec, 15},
      {"abr=8", abr, 32},
      {"abr=999", abr, 256},
      {"extra=1, 2,x,-3,+4", extra, 3},
      {"extra=1,2,3,4,5", extra, 3},  // at most three more streams
      {"extra=", extra, 0},
      {"screen=2", screen, 2},
      {"screen=-7", screen, -7},  // not clamped: negative asks for none
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.get(HeadsetHello::read(c.record)), c.expected) << c.record;
}

TEST(HeadsetHello, SwitchesAndCodec) {
  const HeadsetHello on = HeadsetHello::read("adapt=2;audio=1;pcmute=1;codec=h264");
  EXPECT_TRUE(on.adapt);
  EXPECT_TRUE(on.audio);
  EXPECT_TRUE(on.pcmute);
  EXPECT_TRUE(on.h264);
  const HeadsetHello off = HeadsetHello::read("slope=0;jump=0;pace=0;adapt=x;codec=hevc");
  EXPECT_FALSE(off.slope);
  EXPECT_FALSE(off.jump);
  EXPECT_FALSE(off.pace);
  EXPECT_FALSE(off.adapt);  // malformed: the default, off
  EXPECT_FALSE(off.h264);
  EXPECT_EQ(HeadsetHello::read("extra=0,1").streams(), 3);
}

TEST(HeadsetHello, OtherLimitsForAFriendsRecord) {
  const HelloLimits friends{.kbps = {15000, 500, 100000}, .fps = {60, 1, 30}, .fec = {15, 0, 50}};
  const HeadsetHello none = HeadsetHello::read("", friends);
  EXPECT_EQ(none.kbps, 15000u);
  EXPECT_EQ(none.fps, 30u);  // the default, brought within the limits
  const HeadsetHello high = HeadsetHello::read("kbps=200000;fps=90;fec=80", friends);
  EXPECT_EQ(high.kbps, 100000u);
  EXPECT_EQ(high.fps, 30u);
  EXPECT_EQ(high.fec, 50u);
}

}  // namespace
}  // namespace raze
