#include "pair/derive.h"

#include <gtest/gtest.h>

#include "lib/records.h"

namespace raze {
namespace {

template <std::size_t N>
std::array<uint8_t, N> counting(uint8_t first) {
  std::array<uint8_t, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<uint8_t>(first + i);
  return a;
}

// Expected values from an independent BLAKE2s-256 over label || fields; the headset computes
// the same, so any change here breaks pairing with it.
TEST(Derive, KnownAnswers) {
  const auto key = counting<32>(0x00);
  const auto nonce = counting<16>(0x40);
  const auto host_key = counting<32>(0x80);
  const auto host_nonce = counting<16>(0xC0);

  const auto c = commitment(key, nonce);
  ASSERT_TRUE(c);
  EXPECT_EQ(to_hex(*c), "a51588f6d29205b6e84e6e4dbe9f8d54af00a09da4f0e3f8b17050b507d8f859");

  // Digest begins 66 31 dd 86: 0x86dd3166 = 2262643046, mod 1,000,000.
  EXPECT_EQ(code(key, nonce, host_key, host_nonce), 643046u);
}

TEST(Derive, EveryFieldMatters) {
  const auto key = counting<32>(0x00);
  const auto nonce = counting<16>(0x40);
  const auto host_key = counting<32>(0x80);
  const auto host_nonce = counting<16>(0xC0);
  const auto base = code(key, nonce, host_key, host_nonce);

  auto key2 = key;
  key2[31] ^= 1;
  auto nonce2 = nonce;
  nonce2[0] ^= 1;
  auto host_key2 = host_key;
  host_key2[5] ^= 1;
  auto host_nonce2 = host_nonce;
  host_nonce2[15] ^= 1;
  EXPECT_NE(commitment(key2, nonce), commitment(key, nonce));
  EXPECT_NE(commitment(key, nonce2), commitment(key, nonce));
  EXPECT_NE(code(key2, nonce, host_key, host_nonce), base);
  EXPECT_NE(code(key, nonce2, host_key, host_nonce), base);
  EXPECT_NE(code(key, nonce, host_key2, host_nonce), base);
  EXPECT_NE(code(key, nonce, host_key, host_nonce2), base);
}

}  // namespace
}  // namespace raze
