#include "crypto/handshake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace raze {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Peers {
  Keypair host = Keypair::generate();
  Keypair headset = Keypair::generate();
};

TEST(Handshake, ResponderLearnsHeadsetKeyAndBothSidesAgree) {
  Peers p;
  auto headset = HandshakeState::initiator(p.headset, p.host.public_key);
  auto host = responder(p.host);

  Bytes first = {1, 1, 7, 0, 0, 0};  // a caller's header stays in front of the message
  ASSERT_TRUE(headset.write_message(text("name=Quest"), first));
  Bytes payload;
  ASSERT_TRUE(host.read_message(Bytes(first.begin() + 6, first.end()), payload));
  EXPECT_EQ(payload, text("name=Quest"));
  ASSERT_TRUE(host.remote_static());
  EXPECT_EQ(*host.remote_static(), p.headset.public_key);
  EXPECT_FALSE(host.split());  // not finished yet

  Bytes reply;
  ASSERT_TRUE(host.write_message({}, reply));  // empty payload
  ASSERT_TRUE(headset.read_message(reply, payload));
  EXPECT_TRUE(payload.empty());

  EXPECT_EQ(headset.handshake_hash(), host.handshake_hash());
  const auto hk = headset.split();
  const auto rk = host.split();
  ASSERT_TRUE(hk && rk);
  EXPECT_EQ(hk->send, rk->receive);
  EXPECT_EQ(hk->receive, rk->send);
  EXPECT_NE(hk->send, hk->receive);
}

TEST(Handshake, PrologueMustMatch) {
  Peers p;
  const Bytes a = text("A"), b = text("B");
  auto headset = HandshakeState::initiator(p.headset, p.host.public_key, {a});
  auto host = HandshakeState::responder(p.host, {b});
  Bytes first, payload;
  ASSERT_TRUE(headset.write_message({}, first));
  EXPECT_FALSE(host.read_message(first, payload));
}

// Each broken first message is refused, and the refusing state is finished for good.
TEST(Handshake, RejectsBadFirstMessages) {
  Peers p;
  const Keypair stranger = Keypair::generate();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const Keypair* target;  // the key the headset thinks the host has
  };
  const std::vector<Case> cases = {
      {"intact", [](Bytes&) {}, &p.host},
      {"other host key", [](Bytes&) {}, &stranger},
      {"ephemeral bit", [](Bytes& m) { m[3] ^= 1; }, &p.host},
      {"static bit", [](Bytes& m) { m[40] ^= 1; }, &p.host},
      {"payload tag bit", [](Bytes& m) { m.back() ^= 0x80; }, &p.host},
      {"one byte short", [](Bytes& m) { m.pop_back(); }, &p.host},
      {"only 95 bytes", [](Bytes& m) { m.resize(95); }, &p.host},
      {"empty", [](Bytes& m) { m.clear(); }, &p.host},
      {"zero ephemeral", [](Bytes& m) { std::fill_n(m.begin(), 32, 0); }, &p.host},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto headset = HandshakeState::initiator(p.headset, c.target->public_key);
    auto host = responder(p.host);
    Bytes first, payload;
    ASSERT_TRUE(headset.write_message(text("hello"), first));
    c.damage(first);
    const bool intact = std::string(c.name) == "intact";
    EXPECT_EQ(host.read_message(first, payload), intact);
    EXPECT_EQ(host.failed(), !intact);
    EXPECT_EQ(host.remote_static().has_value(), intact);
    Bytes reply;
    EXPECT_EQ(host.write_message({}, reply), intact);
    EXPECT_EQ(reply.empty(), !intact);
  }
}

TEST(Handshake, RefusesOutOfTurnAndOversizedMessages) {
  Peers p;
  auto headset = HandshakeState::initiator(p.headset, p.host.public_key);
  auto host = responder(p.host);
  Bytes out, payload;
  EXPECT_FALSE(host.write_message({}, out));  // the host answers, never opens
  EXPECT_FALSE(headset.read_message(Bytes(48), payload));
  EXPECT_FALSE(headset.failed());

  const Bytes too_big(kNoiseMaxMessage - 96 + 1);
  EXPECT_FALSE(headset.write_message(too_big, out));
  EXPECT_TRUE(out.empty());
  const Bytes largest(kNoiseMaxMessage - 96);
  ASSERT_TRUE(headset.write_message(largest, out));
  EXPECT_EQ(out.size(), kNoiseMaxMessage);
  EXPECT_FALSE(headset.write_message({}, out));  // its turn has passed
  ASSERT_TRUE(host.read_message(out, payload));
  EXPECT_EQ(payload, largest);
}

TEST(Handshake, FreshEphemeralsGiveFreshSessions) {
  Peers p;
  std::vector<crypto::Key> sends;
  for (int i = 0; i < 2; ++i) {
    auto headset = HandshakeState::initiator(p.headset, p.host.public_key);
    auto host = responder(p.host);
    Bytes first, reply, payload;
    ASSERT_TRUE(headset.write_message({}, first));
    ASSERT_TRUE(host.read_message(first, payload));
    ASSERT_TRUE(host.write_message({}, reply));
    ASSERT_TRUE(headset.read_message(reply, payload));
    sends.push_back(host.split()->send);
  }
  EXPECT_NE(sends[0], sends[1]);
}

}  // namespace
}  // namespace raze
