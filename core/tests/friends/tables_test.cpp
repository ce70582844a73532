// Tickets, punching, the frame queue, pacing, paths and the sharer check.
#include <gtest/gtest.h>

#include <thread>

#include "friends/frame_queue.h"
#include "friends/path.h"
#include "friends/punch.h"
#include "friends/sharer.h"
#include "friends/ticket.h"
#include "rate/pacing.h"

namespace raze {
namespace {

TicketId id_of(uint8_t n) { return TicketId{n}; }

Grant grant(Micros expires) {
  Grant g;
  g.expires = expires;
  return g;
}

FriendFrame frame(int32_t number) {
  FriendFrame f;
  f.number = number;
  return f;
}

TEST(Tickets, LifetimeClamped) {
  EXPECT_EQ(ticket_expiry(0, 5), 60 * kSeconds);
  EXPECT_EQ(ticket_expiry(0, 100000), 21600 * kSeconds);
  EXPECT_EQ(ticket_expiry(7, 600), 7 + 600 * kSeconds);
}

TEST(Tickets, SixteenAtMostSameIdReplaces) {
  Tickets t;
  for (uint8_t i = 0; i < 16; ++i) EXPECT_TRUE(t.offer(id_of(i), grant(100)));
  EXPECT_FALSE(t.offer(id_of(16), grant(100)));
  Grant renamed;
  renamed.name = "new";
  renamed.expires = 500;
  EXPECT_TRUE(t.offer(id_of(3), renamed));
  EXPECT_EQ(t.find(id_of(3))->name, "new");
  t.purge(100);  // all but the replaced one ran out
  EXPECT_EQ(t.size(), 1u);
  EXPECT_TRUE(t.offer(id_of(16), grant(100)));
}

TEST(PunchTable, OneThreadPerTicketRepeatExtends) {
  PunchTable p;
  const Address a = *Address::parse("127.0.0.1:9");
  EXPECT_TRUE(p.start(id_of(1), {a}, 0));
  EXPECT_FALSE(p.start(id_of(1), {a, a}, 15 * kSeconds));  // same ticket: no second thread
  ASSERT_TRUE(p.next(id_of(1), 30 * kSeconds));            // deadline moved to 35 s
  EXPECT_EQ(p.next(id_of(1), 30 * kSeconds)->size(), 2u);
  EXPECT_FALSE(p.next(id_of(1), 35 * kSeconds));  // ran out: entry gone, thread ends
  EXPECT_EQ(p.size(), 0u);
  EXPECT_TRUE(p.start(id_of(1), {a}, 40 * kSeconds));  // a new run needs a new thread
  p.cancel(id_of(1));
  EXPECT_FALSE(p.next(id_of(1), 41 * kSeconds));
  for (uint8_t i = 0; i < PunchTable::kMaxEntries; ++i) EXPECT_TRUE(p.start(id_of(i), {a}, 0));
  EXPECT_FALSE(p.start(id_of(200), {a}, 0));  // bounded however many tickets come
}

TEST(PunchTable, OnlyAddressesBehindANatArePunched) {
  const struct {
    const char* address;
    bool punched;
  } rows[] = {
      {"192.168.1.20:5000", true},  {"203.0.113.9:5000", true},
      {"[2001:db8::1]:5000", true}, {"[fe80::1]:5000", true},
      {"127.0.0.1:5000", false},    {"127.9.9.9:5000", false},
      {"0.0.0.0:5000", false},      {"224.0.0.251:5353", false},
      {"239.1.2.3:5000", false},    {"255.255.255.255:5000", false},
      {"[::1]:5000", false},        {"[::]:5000", false},
      {"[ff02::1]:5000", false},    {"[::ffff:127.0.0.1]:5000", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(punch_target(*Address::parse(r.address)), r.punched) << r.address;
}

TEST(FriendFrameQueue, RefusesWhenFullNeverWaits) {
  FriendFrameQueue q;
  for (std::size_t i = 0; i < FriendFrameQueue::kCapacity; ++i) {
    EXPECT_TRUE(q.push(frame(static_cast<int32_t>(i))));
  }
  EXPECT_FALSE(q.push(frame(0)));
  EXPECT_EQ(q.pop(std::chrono::milliseconds(0))->number, 0);
  EXPECT_TRUE(q.push(frame(0)));
  std::thread closer([&] { q.close(); });
  closer.join();
  EXPECT_FALSE(q.pop(std::chrono::milliseconds(1000)));  // closed: nothing, at once
  EXPECT_FALSE(q.push(frame(0)));
}

TEST(FriendFrameQueue, PopWakesOnPush) {
  FriendFrameQueue q;
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.push(frame(7));
  });
  const auto f = q.pop(std::chrono::milliseconds(5000));
  producer.join();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->number, 7);
}

TEST(Pacing, EveryFourthFrameBursts) {
  EXPECT_EQ(frame_pacing_kbps(0, 10000, 4000, 60), 0);
  EXPECT_EQ(frame_pacing_kbps(8, 10000, 4000, 60), 0);
  EXPECT_EQ(frame_pacing_kbps(static_cast<uint32_t>(-4), 10000, 4000, 60), 0);
  EXPECT_DOUBLE_EQ(frame_pacing_kbps(1, 1000, 4000, 60), 10000);  // 2.5 x rate
  // 100 kB at 60 fps must leave within 8.33 ms: 96000 kbit/s.
  EXPECT_NEAR(frame_pacing_kbps(5, 100000, 4000, 60), 96000, 1e-6);
  EXPECT_EQ(PaceSchedule(100, 8000).due(1200), 100 + 1200u);
  EXPECT_EQ(PaceSchedule(100, 8000).due(0), 100u);
  EXPECT_EQ(PaceSchedule(100, 0).due(5000), 100u);
  EXPECT_EQ(PaceSchedule(0, 0.001).due(1u << 30), kSeconds);
}

TEST(FriendPath, Classify) {
  const Address relay = *Address::parse("203.0.113.9:3478");
  const Address relays[] = {relay};
  const struct {
    const char* source;
    FriendPath path;
  } cases[] = {{"203.0.113.9:5000", FriendPath::Relay},
               {"192.168.1.4:5000", FriendPath::Lan},
               {"127.0.0.1:1", FriendPath::Lan},
               {"198.51.100.1:5000", FriendPath::Direct},
               {"[2001:db8::1]:5", FriendPath::Direct}};
  for (const auto& c : cases) {
    EXPECT_EQ(classify_path(*Address::parse(c.source), relays), c.path) << c.source;
  }
  EXPECT_EQ(path_name(FriendPath::Relay), "Relay");
  EXPECT_EQ(path_name(FriendPath::Lan), "Lan");
}

TEST(SharerCheck, Table) {
  using O = SharerCheck::Outcome;
  const Micros t = 100 * kSeconds;
  const struct {
    bool tickets, sharer, other;
    std::optional<Micros> absent;
    Micros now;
    O outcome;
    std::optional<Micros> after;
  } cases[] = {
      {true, true, false, t, t + 40 * kSeconds, O::Keep, std::nullopt},
      {false, false, false, t, t + 40 * kSeconds, O::Keep, std::nullopt},
      {true, false, false, std::nullopt, t, O::Keep, t},
      {true, false, false, t, t + 30 * kSeconds, O::Keep, t},
      {true, false, false, t, t + 30 * kSeconds + 1, O::EndSharerLeft, t},
      {true, false, true, std::nullopt, t, O::Keep, t},  // first the mark
      {true, false, true, t, t + 1, O::EndOtherHeadset, t},
      {true, false, false, t, t - kSeconds, O::Keep, t},
  };
  for (const auto& c : cases) {
    const SharerCheck r = check_sharer(c.tickets, c.sharer, c.other, c.absent, c.now);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.absent_since, c.after);
  }
}

}  // namespace
}  // namespace raze
