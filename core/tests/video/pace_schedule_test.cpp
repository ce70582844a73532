#include <gtest/gtest.h>

#include <cmath>

#include "rate/pacing.h"

namespace raze {
namespace {

TEST(PaceSchedule, DueTimesFollowBytesSentAndRate) {
  constexpr Micros t0 = 5'000'000;
  struct Case {
    double kbps;
    uint64_t sent;
    Micros now;
    Micros due;
    Micros wait;
  };
  const Case cases[] = {
      // 1200 bytes at 8000 kbit/s take 1200 µs: the second datagram waits for t0 + 1200.
      {8000, 1200, t0, t0 + 1200, 1200},
      {8000, 2400, t0 + 1000, t0 + 2400, 1400},
      // Nothing sent yet: the first datagram always goes at once.
      {8000, 0, t0, t0, 0},
      // Within 300 µs of its time a datagram goes now; 301 µs early it waits.
      {8000, 1200, t0 + 900, t0 + 1200, 0},
      {8000, 1200, t0 + 899, t0 + 1200, 301},
      // Late datagrams go at once.
      {8000, 1200, t0 + 5000, t0 + 1200, 0},
      // Fractions of a microsecond are dropped: 1223 bytes at 20000 kbit/s = 489.2 µs.
      {20000, 1223, t0, t0 + 489, 489},
      // No rate means no pacing.
      {0, 1200, t0, t0, 0},
      {-5, 1200, t0, t0, 0},
      {std::nan(""), 1200, t0, t0, 0},
  };
  for (const auto& c : cases) {
    const PaceSchedule pace(t0, c.kbps);
    EXPECT_EQ(pace.paced(), c.kbps > 0) << c.kbps;
    EXPECT_EQ(pace.due(c.sent), c.due) << c.kbps << " " << c.sent;
    EXPECT_EQ(pace.wait(c.sent, c.now), c.wait) << c.kbps << " " << c.sent << " " << c.now;
  }
}

TEST(PaceSchedule, AbsurdRatesStayDefined) {
  const PaceSchedule crawl(100, 1e-300);
  EXPECT_GT(crawl.due(1'000'000), 100u);  // far in the future, but no overflow
  const PaceSchedule instant(100, std::numeric_limits<double>::infinity());
  EXPECT_EQ(instant.due(1'000'000), 100u);
}

}  // namespace
}  // namespace raze
