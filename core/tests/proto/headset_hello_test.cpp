/*
 * Checks how a semicolon-separated list of key=value settings becomes a HeadsetHello. Each test
 * passes a text record to HeadsetHello::read and compares the resulting fields, so no state
 * carries over between cases. The cases cover an empty record, numbers at and beyond their bounds,
 * on/off switches, and a caller's own limits in place of the built-in ones.
 */
#include "proto/headset_hello.h"

#include <gtest/gtest.h>

#include <vector>

namespace raze {
namespace {

TEST(HeadsetHello, EmptyRecordGivesTheDefaults) {
  const HeadsetHello h = HeadsetHello::read("");
  EXPECT_EQ(h.kbps, 60000u);
  EXPECT_EQ(h.fps, 60u);
  // With neither rate given, this equals fps; a record of "fps=90" alone moves it to 90 as well.
  EXPECT_EQ(h.side_fps, 60u);
  EXPECT_EQ(h.fec, 15u);
  EXPECT_EQ(h.extra, 0);
  // The main stream counts too, so streams() is one more than extra.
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

// Each number against its bounds and malformed values: per field, records and what it reads.
TEST(HeadsetHello, NumbersKeepToTheirBounds) {
  struct Read {
    const char* record;
    int64_t expected;
  };
  struct Field {
    // Widening to int64_t lets one table hold unsigned fields and the signed screen, whose -7 must
    // survive.
    int64_t (*get)(const HeadsetHello&);
    std::vector<Read> reads;
  };
  // A well-formed number out of range goes to the nearest bound (499 gives 500), but one that is
  // malformed or too big for 64 bits gives the default, 60000, not the maximum. When a key
  // repeats, the first value wins.
  const Field fields[] = {
      {[](const HeadsetHello& h) -> int64_t { return h.kbps; },
       {{"kbps=30000", 30000},
        {"kbps=499", 500},
        {"kbps=400001", 400000},
        {"kbps=-5", 500},
        {"kbps=3 0", 60000},
        {"kbps=99999999999999999999", 60000},
        {"kbps=8000;kbps=9000", 8000}}},
      {[](const HeadsetHello& h) -> int64_t { return h.fps; },
       {{"fps=0", 1}, {"fps=241", 240}, {" fps = 90 ", 90}, {"Fps=90", 60}}},
      {[](const HeadsetHello& h) -> int64_t { return h.side_fps; },
       {{"fps=90", 90}, {"fps=90;sidefps=30", 30}, {"sidefps=500", 240}}},
      {[](const HeadsetHello& h) -> int64_t { return h.fec; },
       {{"fec=-3", 0}, {"fec=101", 100}, {"fec=x", 15}}},
      {[](const HeadsetHello& h) -> int64_t { return h.abr; }, {{"abr=8", 32}, {"abr=999", 256}}},
      // At most three more streams; only valid elements count.
      {[](const HeadsetHello& h) -> int64_t { return h.extra; },
       {{"extra=1, 2,x,-3,+4", 3}, {"extra=1,2,3,4,5", 3}, {"extra=", 0}}},
      // Not clamped: a negative number asks for no display.
      {[](const HeadsetHello& h) -> int64_t { return h.screen; },
       {{"screen=2", 2}, {"screen=-7", -7}}},
  };
  for (const auto& f : fields) {
    // The record is printed on failure, since the line number is the same for every row.
    for (const auto& r : f.reads)
      EXPECT_EQ(f.get(HeadsetHello::read(r.record)), r.expected) << r.record;
  }
}

TEST(HeadsetHello, SwitchesAndCodec) {
  // A switch takes any non-zero number tried here as on: adapt=2 works like 1.
  const HeadsetHello on = HeadsetHello::read("adapt=2;audio=1;pcmute=1;codec=h264");
  EXPECT_TRUE(on.adapt);
  EXPECT_TRUE(on.audio);
  EXPECT_TRUE(on.pcmute);
  EXPECT_TRUE(on.h264);
  // These three switches default to on, so only an explicit 0 shows that they are read.
  const HeadsetHello off = HeadsetHello::read("slope=0;jump=0;pace=0;adapt=x;codec=hevc");
  EXPECT_FALSE(off.slope);
  EXPECT_FALSE(off.jump);
  EXPECT_FALSE(off.pace);
  EXPECT_FALSE(off.adapt);  // malformed: the default, off
  EXPECT_FALSE(off.h264);
  // Elements are counted, not added up: "0,1" is two extra streams plus the main one.
  EXPECT_EQ(HeadsetHello::read("extra=0,1").streams(), 3);
}

TEST(HeadsetHello, OtherLimitsForAFriendsRecord) {
  // Each triple is default, lowest, highest. The fps default of 60 lies above its highest, 30, on
  // purpose for the check below.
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
