#include "fec/gf.h"

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <random>
#include <vector>

namespace raze::fec {
namespace {

// The matrices are built with our tables and applied by ISA-L: both must be one field.
TEST(Gf, MultiplyAgreesWithIsalForEveryPair) {
  int mismatches = 0;
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      const auto x = static_cast<uint8_t>(a);
      const auto y = static_cast<uint8_t>(b);
      if (gf::mul(x, y) != ::gf_mul(x, y)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Gf, PowerAndDivision) {
  EXPECT_EQ(gf::pow(0, 0), 1);
  EXPECT_EQ(gf::pow(0, 5), 0);
  EXPECT_EQ(gf::pow(2, 8), 0x1D);  // x^8 reduced by 0x11D
  EXPECT_EQ(gf::pow(2, 255), 1);   // 2 generates the whole group
  for (unsigned a = 1; a < 256; ++a) {
    const auto x = static_cast<uint8_t>(a);
    EXPECT_EQ(gf::mul(x, gf::div(1, x)), 1) << a;
    EXPECT_EQ(gf::div(1, x), ::gf_inv(x)) << a;
  }
}

TEST(Gf, InvertGivesTheInverseAndRefusesSingular) {
  std::mt19937 rng(7);
  const std::size_t size = 20;
  int inverted = 0;
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> m(size * size);
    for (auto& v : m) v = static_cast<uint8_t>(rng());
    std::vector<uint8_t> inv = m;
    if (!gf::invert(inv, size)) continue;  // a random matrix may be singular
    ++inverted;
    for (std::size_t r = 0; r < size; ++r) {
      for (std::size_t c = 0; c < size; ++c) {
        uint8_t sum = 0;
        for (std::size_t k = 0; k < size; ++k) sum ^= gf::mul(m[r * size + k], inv[k * size + c]);
        ASSERT_EQ(sum, r == c ? 1 : 0) << r << "," << c;
      }
    }
  }
  EXPECT_GT(inverted, 10);

  std::vector<uint8_t> singular = {1, 2, 3, 1, 2, 3, 4, 5, 6};  // two equal rows
  EXPECT_FALSE(gf::invert(singular, 3));
  std::vector<uint8_t> wrong_size(5);
  EXPECT_FALSE(gf::invert(wrong_size, 3));
}

}  // namespace
}  // namespace raze::fec
