// A stream's running totals: each report matched with its send among the latest frames, and
// only times that can be true summed.

#include "stream/stream_figures.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

constexpr Micros kSent = 10'000'000;

TEST(StreamFigures, ReportsMatchTheirSendOnceAndKeepOnlyPlausibleTimes) {
  struct Case {
    const char* what;
    Micros complete, received;
    uint64_t deliveries, delivery_us, round_trips, round_trip_us;
  };
  const Case cases[] = {
      {"both known", kSent + 7'000, kSent + 12'000, 1, 7'000, 1, 12'000},
      {"clocks a little off", kSent - 2'000, kSent + 3'000, 1, 0, 1, 3'000},
      {"clocks far off", kSent - 60'000, kSent + 3'000, 0, 0, 1, 3'000},
      {"completion too late", kSent + 6'000'000, kSent + 3'000, 0, 0, 1, 3'000},
      {"arrival unknown", kSent + 7'000, 0, 1, 7'000, 0, 0},
  };
  for (const auto& c : cases) {
    StreamFigures f;
    f.on_sent(5, kSent, 4000);
    f.on_whole(5, c.complete, c.received);
    f.on_whole(5, c.complete, c.received);  // a repeated report
    const StreamTotals& t = f.totals();
    EXPECT_EQ(t.frames_whole, 2u) << c.what;
    EXPECT_EQ(t.deliveries, c.deliveries) << c.what;
    EXPECT_EQ(t.delivery_us, c.delivery_us) << c.what;
    EXPECT_EQ(t.round_trips, c.round_trips) << c.what;
    EXPECT_EQ(t.round_trip_us, c.round_trip_us) << c.what;
  }
}

TEST(StreamFigures, AReportOlderThanTheRememberedSendsCountsNoTime) {
  StreamFigures f;
  for (uint32_t n = 0; n <= StreamFigures::kRemembered; ++n) f.on_sent(n, kSent + n, 100);
  f.on_whole(0, kSent + 5'000, kSent + 9'000);  // its place holds frame 256 now
  f.on_whole(StreamFigures::kRemembered, kSent + 5'256, kSent + 9'256);
  const StreamTotals& t = f.totals();
  EXPECT_EQ(t.frames_sent, StreamFigures::kRemembered + 1);
  EXPECT_EQ(t.wire_bytes, 100 * (StreamFigures::kRemembered + 1));
  EXPECT_EQ(t.frames_whole, 2u);
  EXPECT_EQ(t.deliveries, 1u);
  EXPECT_EQ(t.delivery_us, 5'000u);
  EXPECT_EQ(t.round_trip_us, 9'000u);
}

}  // namespace
}  // namespace raze
