// Headset sessions through a running engine: handshake, confirmation, refusal, replacement,
// timeout and the ways a session ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine.h"
#include "peer/udp_peer.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

using peer::Headset;
using Clock = std::chrono::steady_clock;

// Whether a ping under the headset's current session id is answered.
bool answers_ping(Headset& hs, uint64_t stamp, int wait_ms = 300) {
  hs.send(ping(stamp));
  for (int i = 0; i < 20; ++i) {
    const auto m = hs.recv(wait_ms);
    if (!m) return false;
    if (m->size() == 17 && (*m)[0] == wire::kPingReply && wire::u64(m->data() + 1) == stamp) {
      return true;
    }
  }
  return false;
}

int count_lines(const std::string& text, const std::string& line) {
  int n = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST(Session, ConnectsWhenItsFirstSealedMessageArrives) {
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys);
  const std::string record = "extra=0,1;kbps=9000;fps=72";
  hs.socket().send(hs.hello(0x11223344, e.host_key(), record), hs.host());
  const auto reply = hs.socket().recv(2000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::vector<uint8_t>(reply->begin(), reply->begin() + 6),
            (std::vector<uint8_t>{2, 1, 0x44, 0x33, 0x22, 0x11}));
  std::string info;
  ASSERT_TRUE(hs.finish(*reply, &info));
  EXPECT_EQ(info, kHostInfo);
  EXPECT_EQ(e.asked(), std::vector<std::string>{record});
  EXPECT_EQ(e.next(200).kind, 0);  // answered but not yet confirmed

  const uint64_t stamp = 0x0807060504030201;
  const uint64_t before = link_now_us();
  hs.send(ping(stamp));
  const auto pong = hs.recv(2000);
  const uint64_t after = link_now_us();
  ASSERT_TRUE(pong);
  ASSERT_EQ(pong->size(), 17u);
  EXPECT_EQ((*pong)[0], wire::kPingReply);
  EXPECT_EQ(wire::u64(pong->data() + 1), stamp);
  EXPECT_GE(wire::u64(pong->data() + 9), before);
  EXPECT_LE(wire::u64(pong->data() + 9), after);

  const LinkEvent ev = e.next();
  ASSERT_EQ(ev.kind, LINK_EVENT_CONNECTED);
  EXPECT_EQ(ev.a, 3);  // the main stream and two extras
  EXPECT_EQ(ev.text, record);
  EXPECT_EQ(e.next(200).kind, 0);
}

TEST(Session, RetransmittedHelloGetsTheSameReplyAndCurrentIdIsIgnored) {
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys);
  const auto hello = hs.hello(7, e.host_key(), "fps=60");
  hs.socket().send(hello, hs.host());
  const auto first = hs.socket().recv(2000);
  hs.socket().send(hello, hs.host());
  const auto second = hs.socket().recv(2000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);  // answered from the table, no new key agreement
  EXPECT_EQ(e.asked().size(), 1u);

  ASSERT_TRUE(hs.finish(*second));
  ASSERT_TRUE(answers_ping(hs, 1));
  EXPECT_EQ(e.next().kind, LINK_EVENT_CONNECTED);

  // Late copies of the current session's hello, or a new hello under its id, go unanswered.
  hs.socket().send(hello, hs.host());
  Headset twin = e.headset(keys);
  twin.socket().send(twin.hello(7, e.host_key(), "fps=60"), twin.host());
  EXPECT_FALSE(hs.socket().recv(300));
  EXPECT_FALSE(twin.socket().recv(100));
  EXPECT_EQ(e.asked().size(), 1u);
  EXPECT_TRUE(answers_ping(hs, 2));
  EXPECT_EQ(e.next(200).kind, 0);
}

TEST(Session, UnpairedHeadsetIsRefusedSilentlyAndLoggedOncePerKey) {
  Engine e;
  ASSERT_TRUE(e.ok());
  const Keypair stranger = Keypair::generate(), other = Keypair::generate();
  Headset hs = e.headset(stranger);
  Headset hs2 = e.headset(other);
  testing::internal::CaptureStderr();
  for (uint32_t id = 1; id <= 3; ++id) {
    hs.socket().send(hs.hello(id, e.host_key(), "fps=60"), hs.host());
    EXPECT_FALSE(hs.socket().recv(150)) << id;
  }
  hs2.socket().send(hs2.hello(9, e.host_key(), "fps=60"), hs2.host());
  EXPECT_FALSE(hs2.socket().recv(300));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines(log, "link: refused headset " + hs.key_hex() + " (not paired)\n"), 1);
  EXPECT_EQ(count_lines(log, "link: refused headset " + hs2.key_hex() + " (not paired)\n"), 1);
  EXPECT_TRUE(e.asked().empty());
  EXPECT_EQ(e.next(100).kind, 0);
}

TEST(Session, SecondHeadsetReplacesTheFirst) {
  const Keypair ka = Keypair::generate(), kb = Keypair::generate();
  Engine e(paired_line(ka, "A") + paired_line(kb, "B"));
  ASSERT_TRUE(e.ok());
  Headset a = e.headset(ka);
  Headset b = e.headset(kb, "::1");
  ASSERT_TRUE(e.connect(a, 1));

  ASSERT_TRUE(b.connect(2, e.host_key(), "fps=90"));
  EXPECT_EQ(count_byes(a), 3);
  const LinkEvent replaced = e.next();
  EXPECT_EQ(replaced.kind, LINK_EVENT_DISCONNECTED);
  EXPECT_STREQ(replaced.text, "replaced");
  const LinkEvent connected = e.next();
  EXPECT_EQ(connected.kind, LINK_EVENT_CONNECTED);
  EXPECT_STREQ(connected.text, "fps=90");

  // The first headset's session is gone; the second is served.
  EXPECT_FALSE(answers_ping(a, 1));
  EXPECT_TRUE(answers_ping(b, 2));
  EXPECT_EQ(e.next(200).kind, 0);
}

// A disconnect racing with another headset's confirmation: the events must tell the slot's
// changes in their order. Emitted after the slot's lock was let go, "stopped" could follow the
// newcomer's Connected while the newcomer stayed current, never to be served by the application.
TEST(Session, DisconnectRacingAConfirmationKeepsEventsInTheSlotsOrder) {
  const Keypair ka = Keypair::generate(), kb = Keypair::generate();
  Engine e(paired_line(ka, "A") + paired_line(kb, "B"));
  ASSERT_TRUE(e.ok());
  Headset a = e.headset(ka);
  Headset b = e.headset(kb);
  for (uint32_t round = 0; round < 60; ++round) {
    ASSERT_TRUE(e.connect(a, 2 * round + 1));
    b.socket().send(b.hello(2 * round + 2, e.host_key(), "fps=60"), b.host());
    const auto reply = b.socket().recv(2000);
    ASSERT_TRUE(reply && b.finish(*reply));

    std::atomic<bool> go{false};
    std::thread stopper([&] {
      while (!go) std::this_thread::yield();
      link_disconnect(e.h());
    });
    go = true;
    b.send(ping(round));
    stopper.join();

    std::string order;  // C connected, D disconnected
    for (LinkEvent ev = e.next(100); ev.kind != 0; ev = e.next(100)) {
      if (ev.kind == LINK_EVENT_CONNECTED) order += 'C';
      if (ev.kind == LINK_EVENT_DISCONNECTED) order += 'D';
    }
    // D C (A stopped, then B), D C D (A replaced, B connected then stopped) or D (B's
    // confirmation came after the stop and found its handshake still waiting: then it connects).
    EXPECT_NE(order, "CD") << "round " << round;
    link_disconnect(e.h());
    while (e.next(50).kind != 0) {
    }
    a.drain(10);
    b.drain(10);
  }
}

TEST(Session, SilenceEndsTheSessionButAPingEveryFourSecondsKeepsIt) {
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys);
  ASSERT_TRUE(e.connect(hs, 1));
  const auto connected = Clock::now();

  EXPECT_EQ(e.next(4000).kind, 0);
  ASSERT_TRUE(answers_ping(hs, 1));
  const auto pinged = Clock::now();

  const LinkEvent ev = e.next(7000);
  const auto ended = Clock::now();
  ASSERT_EQ(ev.kind, LINK_EVENT_DISCONNECTED);
  EXPECT_STREQ(ev.text, "timeout");
  // More than 5 s after connecting it was still alive; it ended 5 s after the last ping.
  EXPECT_GE(ended - connected, std::chrono::milliseconds(8900));
  EXPECT_GE(ended - pinged, std::chrono::milliseconds(4900));
  EXPECT_LT(ended - pinged, std::chrono::milliseconds(6900));
  EXPECT_EQ(count_byes(hs, 100), 0);  // a timeout says nothing to the headset
}

// The ways a session is ended from either side, and what each leaves behind.
TEST(Session, EndingsGiveTheirReasonAndDropTheOldSession) {
  struct Case {
    const char* name;
    std::function<void(Engine&, Headset&)> end;
    const char* reason;
    int byes;
  };
  const Case cases[] = {
      {"headset bye", [](Engine&, Headset& hs) { hs.send(std::vector<uint8_t>{wire::kBye}); },
       "bye", 0},
      {"disconnect", [](Engine& e, Headset&) { link_disconnect(e.h()); }, "stopped on the PC", 3},
      {"restart", [](Engine& e, Headset&) { link_restart_session(e.h(), "display changed"); },
       "display changed", 0},
      {"end", [](Engine& e, Headset&) { link_end_session(e.h(), "display gone"); }, "display gone",
       3},
  };
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  uint32_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headset hs = e.headset(keys);
    ASSERT_TRUE(e.connect(hs, ++id));
    c.end(e, hs);
    const LinkEvent ev = e.next();
    EXPECT_EQ(ev.kind, LINK_EVENT_DISCONNECTED);
    EXPECT_STREQ(ev.text, c.reason);
    EXPECT_EQ(count_byes(hs), c.byes);

    // Later messages under the old id are dropped, and nothing more is ended.
    EXPECT_FALSE(answers_ping(hs, 5));
    link_disconnect(e.h());
    EXPECT_EQ(e.next(200).kind, 0);
    // A new handshake is served again.
    ASSERT_TRUE(e.connect(hs, ++id));
    EXPECT_TRUE(answers_ping(hs, 6));
    link_restart_session(e.h(), "next case");
    EXPECT_EQ(e.next().kind, LINK_EVENT_DISCONNECTED);
  }
}

TEST(Session, FloodOfPlainDatagramsDoesNotStarveTheSession) {
  const Keypair keys = Keypair::generate();
  Engine e(paired_line(keys, "Quest"));
  ASSERT_TRUE(e.ok());
  Headset hs = e.headset(keys);
  ASSERT_TRUE(e.connect(hs, 1));

  peer::UdpPeer flooder;
  MessageWriter request;
  request.u8(wire::kIdentityRequest).u8(wire::kVersion).u32(42);
  const auto start = Clock::now();
  int answered = 0;
  for (uint64_t round = 0; round < 20; ++round) {
    for (int i = 0; i < 100; ++i) flooder.send(request.out(), e.v4());
    answered += answers_ping(hs, round, 1000) ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(answered, 20);

  // The flood itself is held to the bucket: a burst of 40 (less the hello's token), then 20
  // a second.
  const auto replies = flooder.drain(300);
  EXPECT_GE(replies.size(), 39u);
  EXPECT_LE(static_cast<double>(replies.size()), 40 + 20 * (seconds + 0.5));
  EXPECT_EQ(e.next(200).kind, 0);  // still connected
  EXPECT_TRUE(answers_ping(hs, 99));
}

}  // namespace
}  // namespace raze::e2e
