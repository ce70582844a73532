// Bookkeeping of sends and reports: start rates, parked and stale reports, bounds, and which
// reports are believed.

#include <gtest/gtest.h>

#include "link_sim.h"
#include "rate/rate_ctl.h"

namespace raze {
namespace {

using test::config;

constexpr Micros kT0 = 100 * kSeconds;

TEST(RateCtlStart, ThirdOfTheCeilingWithinBounds) {
  struct Case {
    double ceiling, headset, guest;
  };
  const Case cases[] = {
      {30000, 8000, 4000}, {15000, 5000, 4000}, {3000, 2000, 2000},
      {1500, 1500, 1500},  {1000, 1000, 1000},  {500, 500, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ceiling);
    EXPECT_EQ(RateCtl::start_rate(c.ceiling), c.headset);
    EXPECT_EQ(RateCtl::guest_start_rate(c.ceiling), c.guest);
    const RateCtl ctl(config(c.ceiling));
    EXPECT_EQ(ctl.rate(), c.headset);
    EXPECT_EQ(ctl.ceiling(), c.ceiling);
    EXPECT_EQ(ctl.floor(), 400);
    EXPECT_EQ(ctl.parity(), 15u);
    EXPECT_EQ(ctl.frame_rate(), 60u);
  }
}

TEST(RateCtlStart, CeilingBelowTheFloorIsHonoured) {
  RateCtl ctl(RateCtl::Config{5000, 400, 300, 10, 60, true, true});
  EXPECT_EQ(ctl.rate(), 300);
  EXPECT_EQ(ctl.floor(), 300);
  ctl.on_loss(kT0);
  ctl.tick(kT0);
  EXPECT_EQ(ctl.decrease_total(), 1u);
  EXPECT_EQ(ctl.rate(), 300);
}

TEST(RateCtlReports, EarlyReportIsParkedUntilTheSend) {
  RateCtl ctl(config(15000));
  ctl.on_whole(5, kT0 + 20 * kMillis, kT0 + 12 * kMillis);
  EXPECT_EQ(ctl.early_count(), 1u);
  EXPECT_EQ(ctl.complete_count(), 0u);

  ctl.on_sent(5, kT0, 9000, 8900, false);
  EXPECT_EQ(ctl.complete_count(), 1u);
  // Applied, so never written off later.
  ctl.tick(kT0 + 5 * kSeconds);
  EXPECT_EQ(ctl.loss_total(), 0u);
}

TEST(RateCtlReports, ReportBelowTheNewestSendIsStale) {
  RateCtl ctl(config(15000));
  ctl.on_sent(3, kT0, 9000, 8900, false);
  ctl.on_whole(2, kT0 + 10 * kMillis, 0);  // already gone: ignored
  EXPECT_EQ(ctl.early_count(), 0u);
  EXPECT_EQ(ctl.complete_count(), 0u);
  ctl.on_whole(4, kT0 + 10 * kMillis, 0);  // ahead of the sender: parked
  EXPECT_EQ(ctl.early_count(), 1u);
}

TEST(RateCtlReports, ParkingKeepsTheNewestSixteen) {
  RateCtl ctl(config(15000, /*slope=*/false));
  for (uint32_t f = 1; f <= 20; ++f) ctl.on_whole(f, kT0 + 20 * kMillis, 0);
  for (uint32_t f = 1; f <= 20; ++f) ctl.on_sent(f, kT0, 1000, 900, false);
  EXPECT_EQ(ctl.complete_count(), 16u);
  // Frames 1-4 lost their parked report and are written off.
  ctl.tick(kT0 + kSeconds);
  EXPECT_EQ(ctl.loss_total(), 4u);
}

TEST(RateCtlReports, SentFramesKeepTheNewestSixHundred) {
  RateCtl ctl(config(15000, /*slope=*/false));
  for (uint32_t f = 1; f <= 601; ++f) ctl.on_sent(f, kT0, 1000, 900, false);
  ctl.on_whole(1, kT0 + 10 * kMillis, 0);  // dropped from the window: stale, not parked
  EXPECT_EQ(ctl.complete_count(), 0u);
  EXPECT_EQ(ctl.early_count(), 0u);
  ctl.tick(kT0 + kSeconds);
  EXPECT_EQ(ctl.loss_total(), 600u);
}

TEST(RateCtlReports, WriteOffWaitsLongerInSlopeMode) {
  struct Case {
    bool slope;
    Micros last_quiet;  // latest tick time that still writes nothing off
  };
  for (const Case c : {Case{false, 600 * kMillis}, Case{true, 1200 * kMillis}}) {
    SCOPED_TRACE(c.slope);
    RateCtl ctl(config(15000, c.slope));
    ctl.on_sent(1, kT0, 1000, 900, false);
    ctl.tick(kT0 + c.last_quiet);
    EXPECT_EQ(ctl.loss_total(), 0u);
    ctl.tick(kT0 + c.last_quiet + 1);
    EXPECT_EQ(ctl.loss_total(), 1u);
    EXPECT_EQ(ctl.parity(), 30u);
  }
}

// A report the controller must not believe leaves no queuing delay behind. Frame 1 sets a
// 10 ms floor, the report under test follows, then frame 3 again takes 10 ms.
TEST(RateCtlReports, ImplausibleReportsAreCountedButNotMeasured) {
  constexpr Micros kNow = kT0;
  struct Case {
    const char* name;
    Micros sent_at, complete_at, first_at;
    bool believed;
  };
  const Case cases[] = {
      {"completes before its first shard", kNow - 91 * kMillis, kNow - 90 * kMillis,
       kNow - 90 * kMillis + 1, false},
      {"completes 50 ms before the send", kNow - 40 * kMillis, kNow - 90 * kMillis, 0, true},
      {"completes over 50 ms before the send", kNow - 40 * kMillis, kNow - 90 * kMillis - 1, 0,
       false},
      {"completes 5 s after the send", kNow - 5090 * kMillis, kNow - 90 * kMillis, 0, true},
      {"completes over 5 s after the send", kNow - 5090 * kMillis - 1, kNow - 90 * kMillis, 0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateCtl ctl(config(15000));
    ctl.on_sent(1, kNow - 110 * kMillis, 9000, 8900, false);
    ctl.on_sent(2, c.sent_at, 9000, 8900, false);
    ctl.on_sent(3, kNow - 90 * kMillis, 9000, 8900, false);
    ctl.on_whole(1, kNow - 100 * kMillis, 0);
    ctl.on_whole(2, c.complete_at, c.first_at);
    ctl.on_whole(3, kNow - 80 * kMillis, 0);
    ctl.tick(kNow);
    EXPECT_EQ(ctl.complete_count(), 3u);
    if (c.believed) {
      EXPECT_GT(ctl.last_recent_delay(), 0);
    } else {
      EXPECT_EQ(ctl.last_recent_delay(), 0);
    }
  }
}

}  // namespace
}  // namespace raze
