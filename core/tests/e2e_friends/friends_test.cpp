// Friends end to end: tickets from the sharer's session, friends' handshakes, frames, state
// messages, the limit, every way a friend ends, and bounded punching.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "friend_helpers.h"
#include "friends/state.h"
#include "handle.h"
#include "loopback_stun.h"
#include "paired_engine.h"
#include "peer/friend.h"
#include "proto/wire.h"

namespace raze::e2e {
namespace {

using namespace std::chrono_literals;

// Members are public: the table of ends below reaches them from lambdas.
class Friends : public test::PairedEngine {
 public:
  // Before any engine starts, as the engines gather their candidates from it.
  static void SetUpTestSuite() { test::use_loopback_stun(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PairedEngine::SetUp());
    link_set_name(engine_.h(), "Mac=Mini");
    link_enable_guests(engine_.h(), "h264", 1280, 720, 30, 6000, 0, 1);
    std::string info;
    ASSERT_TRUE(sharer_.connect(1, engine_.host_key(), "fps=60", &info));
    EXPECT_NE(info.find(";guests=1;gcap=3;gw=1280;gh=720"), std::string::npos) << info;
    ASSERT_NO_FATAL_FAILURE(take_connected());
  }

  std::unique_ptr<peer::Friend> make_friend(const Keypair& keys = Keypair::generate()) {
    return std::make_unique<peer::Friend>(keys, engine_.v4());
  }
  void give_ticket(const peer::Friend& f, uint8_t n, const std::string& name, uint32_t cap = 0,
                   uint32_t lifetime = 600, const std::string& cands = {}) {
    sharer_.send(ticket_message(ticket(n), f.keys().public_key, lifetime, cap,
                                cands.empty() ? cand_of(f.local()) : cands, name));
  }
  // A friend on ticket `n` that has joined, its FriendsChanged record drained.
  std::unique_ptr<peer::Friend> watching(uint8_t n, const std::string& name) {
    auto f = make_friend();
    give_ticket(*f, n, name);
    EXPECT_TRUE(f->join(100 + n, ticket(n), engine_.host_key()));
    EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).kind, LINK_EVENT_FRIENDS_CHANGED);
    return f;
  }
  std::optional<FriendState> sharer_state(int quiet_ms = 300) {
    return peer::last_friend_state(sharer_.drain(quiet_ms));
  }
  // The handshake reply `hello` draws within `ms`, if any.
  std::optional<std::vector<uint8_t>> reply(peer::Friend& f, std::span<const uint8_t> hello,
                                            int ms = 300) {
    f.socket().send(hello, engine_.v4());
    // Punching probes may arrive meanwhile; only the time counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      auto d = f.socket().recv(20);
      if (d && !d->empty() && (*d)[0] == wire::kHandshakeReply) return d;
    }
    return std::nullopt;
  }
  bool answered(peer::Friend& f, std::span<const uint8_t> hello) {
    return reply(f, hello).has_value();
  }
  Host& host() { return *engine_.h()->host; }

  using PairedEngine::engine_;
  peer::Headset& sharer_ = hs_;  // the paired headset is the one sharing
};

const FriendRow* row_of(const FriendState& s, uint8_t n) {
  for (const auto& r : s.rows) {
    if (r.id == ticket(n)) return &r;
  }
  return nullptr;
}

TEST_F(Friends, FriendJoinsWatchesFramesAndIsReported) {
  auto f = make_friend();
  give_ticket(*f, 1, "Ana <3>");
  auto st = sharer_state();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->limit, 3);
  ASSERT_TRUE(row_of(*st, 1));
  EXPECT_EQ(row_of(*st, 1)->state, 0);

  std::string info;
  ASSERT_TRUE(f->join(77, ticket(1), engine_.host_key(), "kbps=50000;fps=120;audio=1", &info));
  EXPECT_EQ(info,
            "guest=1;w=1280;h=720;sw=1280;sh=720;screens=1;shown=0;screen=0;streams=1;"
            "codec=h264;fps=30;ir=0;audio=1;name=Mac Mini");
  const LinkEvent ev = engine_.next_of(LINK_EVENT_FRIENDS_CHANGED);
  EXPECT_EQ(ev.a, 1);
  EXPECT_STREQ(ev.text, "Ana 3");

  // Rate: min(50000, configured 6000) = 6000, starting at 2000.
  st = sharer_state();
  ASSERT_TRUE(st && row_of(*st, 1));
  EXPECT_EQ(row_of(*st, 1)->state, 1);
  EXPECT_EQ(row_of(*st, 1)->path, 1);  // Lan
  EXPECT_EQ(row_of(*st, 1)->kbps, 2000u);

  // The plan read ticks the friend's controller, which may already move from its start.
  LinkPlan plan{};
  link_guest_plan(engine_.h(), &plan);
  EXPECT_EQ(plan.count, 1u);
  EXPECT_GE(plan.kbps, 400u);
  EXPECT_LE(plan.kbps, 6000u);
  EXPECT_EQ(plan.fps, 30u);
  EXPECT_EQ(plan.key, 1);  // a friend joined
  link_guest_plan(engine_.h(), &plan);
  EXPECT_EQ(plan.key, 0);  // taken by the first read

  std::mt19937 rng(7);
  peer::FrameAssembler assembler;
  const std::size_t sizes[] = {1, 1150, 5000, 300000, 64};
  for (int32_t i = 0; i < 5; ++i) {
    std::vector<uint8_t> data(sizes[i]);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(
        link_send_guest_frame(engine_.h(), i, i == 0 ? 1 : 0, 1000 + i, data.data(), data.size()),
        1);
    std::optional<peer::FrameAssembler::Frame> got;
    for (int k = 0; k < 2000 && !got; ++k) {
      const auto m = f->recv(1000);
      if (!m) break;
      got = assembler.add(*m);
    }
    ASSERT_TRUE(got) << "frame " << i;
    EXPECT_EQ(got->number, static_cast<uint32_t>(i));
    EXPECT_EQ(got->stream, 0);
    EXPECT_EQ(got->flags, i == 0 ? 1 : 0);
    EXPECT_EQ(got->bytes, data);
  }
  EXPECT_EQ(link_send_guest_frame(engine_.h(), 9, 0, 0, nullptr, 0), 0);

  // The host's own candidates, gathered through the loopback STUN server, reach the sharer.
  bool gathered = false;
  for (int i = 0; i < 30 && !gathered; ++i) {
    sharer_.send(
        ticket_message(ticket(1), f->keys().public_key, 600, 0, cand_of(f->local()), "Ana"));
    if (auto s = sharer_state(100)) {
      gathered =
          s->cands.find("s:127.0.0.1:" + std::to_string(engine_.v4().port())) != std::string::npos;
    }
  }
  EXPECT_TRUE(gathered);
}

TEST_F(Friends, FriendMessagesAndSharedUpdates) {
  auto f = watching(1, "Bo");
  LinkPlan plan{};
  link_guest_plan(engine_.h(), &plan);  // takes the join's key request

  f->send(std::vector<uint8_t>{wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8});
  auto m = f->recv(1000);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 17u);
  EXPECT_EQ((*m)[0], wire::kPingReply);
  EXPECT_EQ(std::vector<uint8_t>(m->begin() + 1, m->begin() + 9),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  const struct {
    std::vector<uint8_t> message;
    uint8_t key;
  } requests[] = {{{wire::kKeyFrameRequest, 0}, 2},  // a loss
                  {{wire::kKeyFrameRequest, 0, 1}, 1}};
  for (const auto& r : requests) {
    f->send(r.message);
    f->send(std::vector<uint8_t>{wire::kPing, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(f->recv(1000));  // the request was handled before the ping
    link_guest_plan(engine_.h(), &plan);
    EXPECT_EQ(plan.key, r.key);
  }

  // Cursor updates of stream 0 go to friends too.
  link_send_cursor(engine_.h(), 0, 10, 20, 1, 3);
  bool cursor = false;
  for (const auto& msg : f->drain(300)) cursor = cursor || msg[0] == wire::kCursorPosition;
  EXPECT_TRUE(cursor);
}

TEST_F(Friends, LimitRefusesAFriendOfAnotherTicket) {
  std::vector<std::unique_ptr<peer::Friend>> friends;
  for (uint8_t n = 1; n <= 3; ++n) friends.push_back(watching(n, "F" + std::to_string(n)));

  auto fourth = make_friend();
  give_ticket(*fourth, 4, "Four");
  EXPECT_FALSE(answered(*fourth, fourth->hello(200, ticket(4), engine_.host_key(), "")));
  auto st = sharer_state();
  ASSERT_TRUE(st && row_of(*st, 4));
  EXPECT_EQ(row_of(*st, 4)->state, 2);

  // The same friend again on its own ticket replaces itself without counting against it.
  auto again = make_friend(friends[0]->keys());
  ASSERT_TRUE(again->join(300, ticket(1), engine_.host_key()));
  LinkPlan plan{};
  link_guest_plan(engine_.h(), &plan);
  EXPECT_EQ(plan.count, 3u);
}

TEST_F(Friends, UnauthenticHellosGetNoAnswer) {
  auto f = make_friend();
  give_ticket(*f, 1, "Cy");
  auto stranger = make_friend();
  // Unknown ticket; the ticket's id with another key; bytes that are no handshake.
  EXPECT_FALSE(answered(*f, f->hello(1, ticket(9), engine_.host_key(), "")));
  EXPECT_FALSE(answered(*stranger, stranger->hello(2, ticket(1), engine_.host_key(), "")));
  std::vector<uint8_t> junk(120, 0x5A);
  junk[0] = wire::kFriendHello;
  junk[1] = wire::kVersion;
  const TicketId one = ticket(1);
  std::copy(one.begin(), one.end(), junk.begin() + 6);
  EXPECT_FALSE(answered(*f, junk));
  EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED, 100).kind, 0);

  // A retransmitted hello gets the very same reply.
  const auto hello = f->hello(5, ticket(1), engine_.host_key(), "");
  const auto first = reply(*f, hello, 1000);
  const auto second = reply(*f, hello, 1000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);

  // A copied hello can name any source, so repeats share the hello bucket: a burst of them
  // draws at most a bucket's worth of replies.
  std::vector<uint8_t> scratch;
  const Micros now = now_us();
  for (int i = 0; i < 60; ++i) host().handle_datagram(hello, f->local(), now, scratch);
  int replies = 0;
  while (auto d = f->socket().recv(100)) replies += !d->empty() && (*d)[0] == wire::kHandshakeReply;
  EXPECT_GE(replies, 1);
  EXPECT_LE(replies, 20);

  // Without friend sharing, tickets are not kept and the limit reads 0.
  link_disable_guests(engine_.h());
  auto late = make_friend();
  give_ticket(*late, 2, "Late");
  auto st = sharer_state();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->limit, 0);
  EXPECT_TRUE(st->rows.empty());
  EXPECT_FALSE(answered(*late, late->hello(6, ticket(2), engine_.host_key(), "")));
}

TEST_F(Friends, EveryEndOfAFriend) {
  enum class Row { Absent, Gone, None };
  const struct {
    const char* name;
    std::function<void(Friends&, peer::Friend&)> end;
    int byes;
    Row row;
  } cases[] = {
      {"revoke", [](Friends& t, peer::Friend&) { t.sharer_.send(revoke_message(ticket(1))); }, 3,
       Row::Absent},
      {"friend bye", [](Friends&, peer::Friend& f) { f.send(std::vector<uint8_t>{wire::kBye}); }, 0,
       Row::Gone},
      {"sharer end", [](Friends& t, peer::Friend&) { t.sharer_.send(end_message()); }, 3,
       Row::Absent},
      {"Mac end", [](Friends& t, peer::Friend&) { link_end_guests(t.engine_.h()); }, 3,
       Row::Absent},
      {"timeout",
       [](Friends& t, peer::Friend&) { t.host().friends().maintain(now_us() + 10500 * kMillis); },
       0, Row::Gone},
      {"ticket ran out",
       [](Friends& t, peer::Friend&) { t.host().friends().maintain(now_us() + 601 * kSeconds); }, 3,
       Row::Gone},  // told as gone, then removed
      {"disable", [](Friends& t, peer::Friend&) { link_disable_guests(t.engine_.h()); }, 3,
       Row::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_enable_guests(engine_.h(), "h264", 1280, 720, 30, 6000, 0, 1);
    auto f = watching(1, "Di");
    sharer_.drain(100);
    c.end(*this, *f);
    EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 0);
    EXPECT_EQ(count_byes(f->drain(300)), c.byes);
    const auto st = sharer_state();
    ASSERT_TRUE(st);
    if (c.row == Row::Gone) {
      ASSERT_TRUE(row_of(*st, 1));
      EXPECT_EQ(row_of(*st, 1)->state, 3);
      EXPECT_EQ(row_of(*st, 1)->kbps, 0u);
    } else {
      EXPECT_FALSE(row_of(*st, 1));
    }
    link_end_guests(engine_.h());  // a clean slate for the next case
    sharer_.drain(100);
  }
}

TEST_F(Friends, SharerLeavingEndsFriendsAfterItsGrace) {
  auto f = watching(1, "Ed");
  sharer_.send(std::vector<uint8_t>{wire::kBye});
  ASSERT_EQ(engine_.next_of(LINK_EVENT_DISCONNECTED).kind, LINK_EVENT_DISCONNECTED);
  const Micros t = now_us();
  host().friends().maintain(t);  // notes the absence
  host().friends().maintain(t + 29 * kSeconds);
  // Still admitted within the grace (the silent friend itself timed out meanwhile).
  EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 0);
  ASSERT_TRUE(f->join(500, ticket(1), engine_.host_key()));
  EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 1);
  host().friends().maintain(t + 31 * kSeconds);
  EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 0);
  EXPECT_FALSE(answered(*f, f->hello(501, ticket(1), engine_.host_key(), "")));
}

TEST_F(Friends, AnotherHeadsetEndsFriends) {
  const Keypair other_keys = Keypair::generate();
  test::Engine engine{test::paired_line(keys_, "Quest") + test::paired_line(other_keys, "Quest")};
  ASSERT_TRUE(engine.ok());
  link_enable_guests(engine.h(), "", 1920, 1080, 60, 15000, 0, 0);
  peer::Headset sharer(keys_, engine.v4());
  ASSERT_TRUE(sharer.connect(1, engine.host_key(), "fps=60"));
  peer::Friend f(Keypair::generate(), engine.v4());
  sharer.send(ticket_message(ticket(1), f.keys().public_key, 600, 0, cand_of(f.local()), "Fa"));
  ASSERT_TRUE(f.join(9, ticket(1), engine.host_key()));
  ASSERT_EQ(engine.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 1);

  peer::Headset other(other_keys, engine.v4());
  ASSERT_TRUE(other.connect(2, engine.host_key(), "fps=60"));
  Host& h = *engine.h()->host;
  const Micros t = now_us();
  h.friends().maintain(t);
  h.friends().maintain(t + 1);
  EXPECT_EQ(engine.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 0);
  EXPECT_EQ(count_byes(f.drain(300)), 3);
}

TEST_F(Friends, AnotherSharersTicketEndsTheFriendsOfTheFirst) {
  const Keypair other_keys = Keypair::generate();
  test::Engine engine{test::paired_line(keys_, "Quest") + test::paired_line(other_keys, "Quest")};
  ASSERT_TRUE(engine.ok());
  link_enable_guests(engine.h(), "", 1920, 1080, 60, 15000, 0, 0);
  peer::Headset first(keys_, engine.v4());
  ASSERT_TRUE(first.connect(1, engine.host_key(), "fps=60"));
  peer::Friend f(Keypair::generate(), engine.v4());
  first.send(ticket_message(ticket(1), f.keys().public_key, 600, 0, cand_of(f.local()), "Fa"));
  ASSERT_TRUE(f.join(9, ticket(1), engine.host_key()));
  ASSERT_EQ(engine.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 1);

  // The new headset's first message after connecting is a ticket of its own.
  peer::Headset second(other_keys, engine.v4());
  peer::Friend g(Keypair::generate(), engine.v4());
  ASSERT_TRUE(second.connect(2, engine.host_key(), "fps=60"));
  second.send(ticket_message(ticket(2), g.keys().public_key, 600, 0, cand_of(g.local()), "Ga"));
  EXPECT_EQ(engine.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 0);
  EXPECT_EQ(count_byes(f.drain(300)), 3);
  const auto st = peer::last_friend_state(second.drain(300));
  ASSERT_TRUE(st);
  ASSERT_EQ(st->rows.size(), 1u);
  EXPECT_EQ(st->rows[0].id, ticket(2));
  ASSERT_TRUE(g.join(10, ticket(2), engine.host_key()));
}

TEST_F(Friends, TicketGivenToAnotherFriendDropsTheOneWatching) {
  auto f = watching(1, "Jo");
  auto g = make_friend();
  give_ticket(*g, 1, "Ka");
  EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 0);
  EXPECT_EQ(count_byes(f->drain(300)), 3);
  ASSERT_TRUE(g->join(12, ticket(1), engine_.host_key()));
  EXPECT_EQ(engine_.next_of(LINK_EVENT_FRIENDS_CHANGED).a, 1);
}

TEST_F(Friends, StrangersNeitherRefuseTicketsNorCrowdOutFriends) {
  std::vector<std::unique_ptr<peer::Friend>> friends;
  for (uint8_t n = 1; n <= 3; ++n) friends.push_back(watching(n, "F" + std::to_string(n)));
  auto fourth = make_friend();
  give_ticket(*fourth, 4, "Four");
  // With the limit reached, a hello on ticket 4 under another key changes nothing.
  auto stranger = make_friend();
  EXPECT_FALSE(answered(*stranger, stranger->hello(20, ticket(4), engine_.host_key(), "")));
  auto st = sharer_state();
  ASSERT_TRUE(st && row_of(*st, 4));
  EXPECT_EQ(row_of(*st, 4)->state, 0);

  // A burst of hellos from one address spends that address's tokens, not the friend's.
  link_end_guests(engine_.h());
  auto f = make_friend();
  give_ticket(*f, 5, "Lu");
  const auto junk = stranger->hello(21, ticket(5), engine_.host_key(), "");
  std::vector<uint8_t> scratch;
  const Micros now = now_us();
  const Address elsewhere = *Address::parse("127.0.0.2", 9);
  for (int i = 0; i < 100; ++i) host().handle_datagram(junk, elsewhere, now, scratch);
  EXPECT_TRUE(f->join(22, ticket(5), engine_.host_key()));
}

TEST_F(Friends, PathChangesAreFollowedAndLoggedSparingly) {
  auto f = watching(1, "Mo");
  peer::UdpPeer other;
  std::vector<uint8_t> scratch;
  const Micros t0 = now_us();
  testing::internal::CaptureStderr();
  // A report every 1.1 s (made-up time), from the friend's two ports in turn: each one finds
  // the other port quiet for long enough, so the friend moves 20 times in 22 s.
  for (int i = 0; i < 20; ++i) {
    const Address& from = i % 2 ? f->local() : other.local();
    std::vector<uint8_t> report = {wire::kFrameReport, 0};
    MessageWriter(report).u32(static_cast<uint32_t>(i)).u64(0);
    host().handle_datagram(f->seal(report), from, t0 + i * 1100 * kMillis, scratch);
  }
  // Datagrams alternating at the same instant never move it.
  for (int i = 0; i < 200; ++i) {
    const Address& from = i % 2 ? other.local() : f->local();
    std::vector<uint8_t> report = {wire::kFrameReport, 0};
    MessageWriter(report).u32(static_cast<uint32_t>(100 + i)).u64(0);
    host().handle_datagram(f->seal(report), from, t0 + 30 * kSeconds, scratch);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  int lines = 0;
  for (auto at = log.find("guest Mo now"); at != std::string::npos;
       at = log.find("guest Mo now", at + 1)) {
    ++lines;
  }
  EXPECT_GE(lines, 4);
  EXPECT_LE(lines, 5);  // one per 5 s of the 22
  EXPECT_NE(log.find("earlier changes not logged"), std::string::npos);
}

// What a friend sends from a stranger's address, once its own has gone quiet.
struct Aimed {
  const char* name;
  std::vector<uint8_t> (*message)(uint32_t n);
};
void PrintTo(const Aimed& a, std::ostream* os) { *os << a.name; }

std::vector<uint8_t> frame_report(uint32_t frame, bool whole) {
  std::vector<uint8_t> m = {wire::kFrameReport, 0};
  MessageWriter(m).u32(frame).u64(1000 + frame).u64(2000 + frame).u8(whole ? 1 : 0);
  return m;
}

const Aimed kAimed[] = {
    {"Reports", [](uint32_t n) { return frame_report(n, false); }},
    // "Arrived whole" for every frame there is: the controller would climb to the ceiling.
    {"WholeReports", [](uint32_t n) { return frame_report(n * 3, true); }},
    {"ShapeResends",
     [](uint32_t) {
       std::vector<uint8_t> m = {wire::kShapeResend};
       MessageWriter(m).u32(7);
       return m;
     }},
};

class FriendAimedAtAStranger : public Friends, public testing::WithParamInterface<Aimed> {};

TEST_P(FriendAimedAtAStranger, GetsAtMostThreeTimesWhatCameFromThere) {
  const std::vector<uint8_t> rgba(128 * 128 * 4, 0x80);
  link_set_cursor_shape(engine_.h(), 7, 128, 128, 0, 0, rgba.data(),
                        static_cast<intptr_t>(rgba.size()));
  auto f = watching(1, "Xi");
  peer::UdpPeer stranger("127.0.0.9");
  std::atomic<bool> done{false};
  std::atomic<std::size_t> received{0};
  std::thread counter([&] {
    while (!done) {
      if (const auto d = stranger.recv(20)) received += d->size();
    }
  });
  std::thread streamer([&] {
    const std::vector<uint8_t> data(20000, 0x22);
    for (int32_t n = 0; !done; ++n) {
      link_send_guest_frame(engine_.h(), n, n == 0 ? 1 : 0, link_now_us(), data.data(),
                            data.size());
      std::this_thread::sleep_for(16ms);
    }
  });
  // The friend falls quiet, then speaks only from the stranger's address.
  std::this_thread::sleep_for(1200ms);
  std::size_t sent = 0;
  for (uint32_t n = 0; n < 10; ++n) {
    const auto d = f->seal(GetParam().message(n));
    stranger.send(d, engine_.v4());
    sent += d.size();
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(1000ms);
  done = true;
  streamer.join();
  counter.join();
  std::printf("%s from a stranger's address: %zu bytes sent, %zu reflected (%.1f x)\n",
              GetParam().name, sent, received.load(),
              static_cast<double>(received) / static_cast<double>(sent));
  EXPECT_LE(received, 3 * sent);
}

INSTANTIATE_TEST_SUITE_P(Messages, FriendAimedAtAStranger, testing::ValuesIn(kAimed),
                         [](const auto& p) { return std::string(p.param.name); });

// Waits (bounded) until `name` threads number `n`.
bool threads_settle(const std::string& name, int n) {
  for (int i = 0; i < 40; ++i) {
    if (count_threads(name) == n) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(Friends, ThreadsStayBounded) {
  ASSERT_TRUE(threads_settle("link-punch", 0));
  // Probes to 0.0.0.1 are refused by the kernel: punchable, yet nothing leaves the machine.
  const std::string far = "h:0.0.0.1:9";
  auto f = make_friend();
  for (int i = 0; i < 40; ++i) give_ticket(*f, 1, "Gi", 0, 600, far);
  sharer_.drain(300);
  EXPECT_EQ(count_threads("link-punch"), 1);  // one per ticket however often it is sent
  auto g = make_friend();
  give_ticket(*g, 2, "Ha", 0, 600, far);
  sharer_.drain(300);
  EXPECT_EQ(count_threads("link-punch"), 2);
  sharer_.send(revoke_message(ticket(2)));
  EXPECT_TRUE(threads_settle("link-punch", 1));
  // A friend that has joined needs no more punching.
  ASSERT_TRUE(f->join(11, ticket(1), engine_.host_key()));
  EXPECT_TRUE(threads_settle("link-punch", 0));
  // Loopback candidates are never punched.
  auto h = make_friend();
  give_ticket(*h, 3, "Io");
  sharer_.drain(300);
  EXPECT_EQ(count_threads("link-punch"), 0);

  EXPECT_EQ(count_threads("link-guest-send"), 1);
  link_enable_guests(engine_.h(), "hevc", 640, 360, 30, 2000, 0, 0);  // again: same sender
  EXPECT_EQ(count_threads("link-guest-send"), 1);
  link_disable_guests(engine_.h());
  EXPECT_TRUE(threads_settle("link-guest-send", 0));
  EXPECT_TRUE(threads_settle("link-punch", 0));
}

}  // namespace
}  // namespace raze::e2e
