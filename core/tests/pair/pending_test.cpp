#include "pair/pending.h"

#include <gtest/gtest.h>

#include "proto/wire.h"

namespace raze {
namespace {

const PublicKey kHostKey = [] {
  PublicKey k{};
  k.fill(0xAB);
  return k;
}();

TEST(Pending, DatagramLayouts) {
  PairNonce host_nonce{};
  host_nonce.fill(0x5C);
  const auto peer = *Address::parse("10.0.0.2:4000");
  const Pending p(0x04030201, peer, Digest{}, host_nonce, 0);

  const auto reply = p.reply(kHostKey);
  ASSERT_EQ(reply.size(), kPairReplySize);
  EXPECT_EQ(reply[0], wire::kPairReply);
  EXPECT_EQ(reply[1], wire::kVersion);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 2, reply.begin() + 6),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(std::equal(kHostKey.begin(), kHostKey.end(), reply.begin() + 6));
  EXPECT_TRUE(std::equal(host_nonce.begin(), host_nonce.end(), reply.begin() + 38));

  EXPECT_EQ(p.done(Answer::Accepted), (std::vector<uint8_t>{9, 1, 1, 2, 3, 4, 1}));
  EXPECT_EQ(p.done(Answer::Refused), (std::vector<uint8_t>{9, 1, 1, 2, 3, 4, 0}));
  EXPECT_EQ(closed(0x04030201), (std::vector<uint8_t>{9, 1, 1, 2, 3, 4, 2}));
}

TEST(Pending, CreateDrawsFreshNonces) {
  const auto peer = *Address::parse("10.0.0.2:4000");
  const auto a = Pending::create(1, peer, Digest{}, 7);
  const auto b = Pending::create(1, peer, Digest{}, 7);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->host_nonce(), b->host_nonce());
  EXPECT_EQ(a->answer(), Answer::None);
  EXPECT_FALSE(a->revealed_key());
  EXPECT_EQ(a->created(), 7u);
}

TEST(Pending, ShortRevealChangesNothing) {
  Pending p(1, *Address::parse("10.0.0.2:4000"), Digest{}, PairNonce{}, 0);
  const std::vector<uint8_t> short_reveal(wire::kMinPairReveal - 1, 0);
  EXPECT_FALSE(p.on_reveal(kHostKey, short_reveal));
  EXPECT_FALSE(p.revealed_key());
}

}  // namespace
}  // namespace raze
