#include "crypto/transport.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/handshake.h"

namespace raze {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr std::size_t kHeader = 13;

// Two ends of one session, made by a real handshake.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    const Keypair host = Keypair::generate();
    const Keypair headset = Keypair::generate();
    auto initiator = HandshakeState::initiator(headset, host.public_key);
    auto responder_state = responder(host);
    Bytes first, reply, payload;
    ASSERT_TRUE(initiator.write_message({}, first));
    ASSERT_TRUE(responder_state.read_message(first, payload));
    ASSERT_TRUE(responder_state.write_message({}, reply));
    ASSERT_TRUE(initiator.read_message(reply, payload));
    host_ = std::make_unique<Transport>(*responder_state.split());
    headset_ = std::make_unique<Transport>(*initiator.split());
  }

  // A session message as the host sends it: header, then the sealed bytes.
  Bytes datagram(const Bytes& plaintext, uint64_t& nonce) {
    Bytes out(kHeader, 0xEE);
    nonce = host_->seal(plaintext, out);
    return out;
  }
  static std::span<const uint8_t> sealed(const Bytes& d) {
    return std::span<const uint8_t>(d).subspan(kHeader);
  }

  std::unique_ptr<Transport> host_;
  std::unique_ptr<Transport> headset_;
};

TEST_F(Session, SealAppendsAfterHeaderWithCountingNonces) {
  const Bytes hello = {'h', 'i', '!'};
  for (uint64_t expected = 0; expected < 3; ++expected) {
    uint64_t nonce = 99;
    const Bytes d = datagram(hello, nonce);
    EXPECT_EQ(nonce, expected);
    ASSERT_EQ(d.size(), kHeader + hello.size() + 16);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + kHeader), Bytes(kHeader, 0xEE));
    Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ASSERT_TRUE(headset_->open(nonce, sealed(d), plain));
    EXPECT_EQ(plain, hello);
  }
  // Each direction has its own key and counter.
  Bytes up;
  EXPECT_EQ(headset_->seal(hello, up), 0u);
  Bytes plain;
  EXPECT_FALSE(headset_->open(0, up, plain));
  EXPECT_TRUE(host_->open(0, up, plain));
}

TEST_F(Session, ShortAndEmptyCiphertexts) {
  uint64_t nonce = 0;
  const Bytes empty = datagram({}, nonce);
  ASSERT_EQ(sealed(empty).size(), 16u);
  Bytes plain = {1, 2, 3};
  EXPECT_FALSE(headset_->open(nonce, sealed(empty).first(15), plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(headset_->open(nonce, sealed(empty), plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_FALSE(headset_->open(nonce, {}, plain));
}

TEST_F(Session, ForgeriesNeverMoveTheWindow) {
  uint64_t n0 = 0, n1 = 0;
  const Bytes first = datagram({'a', 'b'}, n0);
  const Bytes second = datagram({'c'}, n1);
  Bytes plain;

  Bytes bad_tag = first;
  bad_tag.back() ^= 1;
  Bytes bad_body = first;
  bad_body[kHeader] ^= 1;
  EXPECT_FALSE(headset_->open(n0, sealed(bad_tag), plain));
  EXPECT_TRUE(plain.empty());  // no unauthenticated plaintext comes out
  EXPECT_FALSE(headset_->open(n0, sealed(bad_body), plain));
  // A genuine datagram under the wrong nonce is a forgery too; had it been recorded at 5000,
  // nonce 0 would now be outside the window.
  EXPECT_FALSE(headset_->open(5000, sealed(second), plain));

  EXPECT_TRUE(headset_->open(n0, sealed(first), plain));
  EXPECT_EQ(plain, Bytes({'a', 'b'}));
  EXPECT_FALSE(headset_->open(n0, sealed(first), plain));  // replay
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(headset_->open(n1, sealed(second), plain));
}

TEST_F(Session, OutOfOrderWithinTheWindow) {
  std::vector<Bytes> sent(1100);
  for (auto& d : sent) {
    uint64_t nonce = 0;
    d = datagram({'x'}, nonce);
  }
  Bytes plain;
  ASSERT_TRUE(headset_->open(1099, sealed(sent[1099]), plain));
  EXPECT_TRUE(headset_->open(76, sealed(sent[76]), plain));   // 1023 behind
  EXPECT_FALSE(headset_->open(75, sealed(sent[75]), plain));  // 1024 behind
  EXPECT_TRUE(headset_->open(500, sealed(sent[500]), plain));
  EXPECT_FALSE(headset_->open(500, sealed(sent[500]), plain));
}

TEST(TransportKeys, SwappedKeysMakeTheOtherEnd) {
  TransportKeys keys;
  keys.send.fill(1);
  keys.receive.fill(2);
  Transport a(keys);
  Transport b(keys.swapped());
  Bytes wire, plain;
  const uint64_t nonce = a.seal(Bytes{'o', 'k'}, wire);
  ASSERT_TRUE(b.open(nonce, wire, plain));
  EXPECT_EQ(plain, Bytes({'o', 'k'}));
}

}  // namespace
}  // namespace raze

namespace raze {
namespace {

// One thread sealing and opening for several sessions in turn: every switch of key or
// direction must take effect, and repeated use of one key must still change the nonce.
TEST(TransportInterleaved, KeysAndDirectionsSwitchOnOneThread) {
  const TransportKeys a{Keypair::generate().private_key, Keypair::generate().private_key};
  const TransportKeys b{Keypair::generate().private_key, Keypair::generate().private_key};
  Transport a_send(a), a_recv(a.swapped()), b_send(b), b_recv(b.swapped());
  const std::vector<uint8_t> msg = {1, 2, 3, 4, 5};
  std::vector<uint8_t> plain;
  for (int round = 0; round < 4; ++round) {
    std::vector<uint8_t> sa, sa2, sb;
    const uint64_t na = a_send.seal(msg, sa);
    const uint64_t na2 = a_send.seal(msg, sa2);
    const uint64_t nb = b_send.seal(msg, sb);
    EXPECT_NE(sa, sa2);  // same key, new nonce
    EXPECT_FALSE(b_recv.open(na, sa, plain));  // wrong key
    ASSERT_TRUE(a_recv.open(na, sa, plain));
    EXPECT_EQ(plain, msg);
    ASSERT_TRUE(b_recv.open(nb, sb, plain));
    EXPECT_EQ(plain, msg);
    ASSERT_TRUE(a_recv.open(na2, sa2, plain));
    EXPECT_EQ(plain, msg);
  }
}

}  // namespace
}  // namespace raze
