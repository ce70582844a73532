// Friend limit, capacity estimate, plan combination and the friend state message.
#include <gtest/gtest.h>

#include "friends/plan.h"
#include "friends/state.h"

namespace raze {
namespace {

TEST(GuestCap, Table) {
  const struct {
    double kbps;
    uint8_t cap;
  } cases[] = {{0, 3}, {-5, 3}, {2499, 1}, {2500, 1}, {7500, 3}, {12499, 4}, {20000, 5}, {1e12, 5}};
  for (const auto& c : cases) EXPECT_EQ(friend_cap(c.kbps), c.cap) << c.kbps;
}

TEST(UplinkEstimate, RisesAtOnceDecaysSlowly) {
  const double both[] = {6000, 3000};
  EXPECT_DOUBLE_EQ(uplink_estimate(both, 0), 6000);
  const double one[] = {6000, 0};
  EXPECT_DOUBLE_EQ(uplink_estimate(one, 0), 6000);
  const double none[] = {0, 0};
  EXPECT_DOUBLE_EQ(uplink_estimate(none, 10000), 9980);
  EXPECT_DOUBLE_EQ(uplink_estimate(both, 7000), 6986);  // decay beats a lower measure
}

TEST(CombineRates, SmallestRateAndFpsLargestFec) {
  EXPECT_EQ(combine_rates({}, 15000).count, 0u);
  const FriendRates friends[] = {{20000, 60, 10}, {9000.7, 30, 25}};
  const FriendPlan p = combine_rates(friends, 15000);
  EXPECT_EQ(p.count, 2u);
  EXPECT_EQ(p.kbps, 9000u);
  EXPECT_EQ(p.fps, 30u);
  EXPECT_EQ(p.fec, 25u);
  const FriendRates fast[] = {{20000, 60, 10}};
  EXPECT_EQ(combine_rates(fast, 15000).kbps, 15000u);  // the configuration caps the rate
  EXPECT_EQ(saturate_kbps(1e20), 4294967295u);
  EXPECT_EQ(saturate_kbps(-1), 0u);
}

TEST(GuestStateMessage, LayoutAndRoundTrip) {
  FriendState s;
  s.limit = 3;
  s.capacity_kbps = 7000;
  s.rows = {{{1, 1, 1, 1, 1, 1, 1, 1}, 1, 2, 4000}, {{2}, 3, 0, 0}};
  s.cands = "h:192.168.1.20:45998";
  const auto bytes = write_friend_state(s);
  ASSERT_EQ(bytes.size(), 61u);
  EXPECT_EQ(bytes[0], 0xA1);
  EXPECT_EQ(bytes[1], 3);
  EXPECT_EQ(bytes[6], 2);
  EXPECT_EQ(bytes[7 + 14], 0);  // reserved
  const auto back = read_friend_state(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->capacity_kbps, 7000u);
  ASSERT_EQ(back->rows.size(), 2u);
  EXPECT_EQ(back->rows[0].kbps, 4000u);
  EXPECT_EQ(back->rows[0].path, 2);
  EXPECT_EQ(back->rows[1].state, 3);
  EXPECT_EQ(back->cands, s.cands);
  auto cut = bytes;
  cut.pop_back();
  EXPECT_FALSE(read_friend_state(cut));
}

TEST(GuestStateMessage, WhenDue) {
  const std::vector<uint8_t> a = {0xA1, 1}, b = {0xA1, 2};
  LastState never;
  LastState sent{a, 10 * kSeconds};
  const Micros t = 10 * kSeconds;
  const struct {
    const LastState* last;
    const std::vector<uint8_t>* bytes;
    bool force, tickets;
    Micros now;
    bool due;
  } cases[] = {
      {&never, &a, true, false, t, true},
      {&sent, &a, true, true, t + 2 * kSeconds, false},   // identical within 2 s
      {&sent, &a, true, true, t + 2100 * kMillis, true},  // identical after 2.1 s
      {&sent, &b, true, true, t + 1, true},               // changed
      {&never, &a, false, false, t, false},               // no tickets: never
      {&never, &a, false, true, t, true},
      {&sent, &b, false, true, t + kSeconds, false},
      {&sent, &b, false, true, t + 2100 * kMillis, true},
      {&sent, &a, false, true, t - kSeconds, false},  // an earlier clock reading
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_due(*c.last, *c.bytes, c.force, c.tickets, c.now), c.due)
        << c.force << " " << c.now;
  }
}

}  // namespace
}  // namespace raze
