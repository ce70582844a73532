#include "fec/coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fec/gf.h"

namespace raze::fec {
namespace {

std::vector<const uint8_t*> pointers(const std::vector<std::vector<uint8_t>>& v) {
  std::vector<const uint8_t*> p;
  for (const auto& s : v) p.push_back(s.data());
  return p;
}

std::vector<uint8_t*> pointers(std::vector<std::vector<uint8_t>>& v) {
  std::vector<uint8_t*> p;
  for (auto& s : v) p.push_back(s.data());
  return p;
}

// The published answer for this Vandermonde construction; the headset decodes with it.
TEST(Coder, KnownAnswerFiveAndFive) {
  const auto coder = codec(5, 5);
  ASSERT_TRUE(coder);
  const std::vector<std::vector<uint8_t>> data = {{0, 1}, {4, 5}, {2, 3}, {6, 7}, {8, 9}};
  std::vector<std::vector<uint8_t>> parity(5, std::vector<uint8_t>(2, 0xEE));
  const auto in = pointers(data);
  const auto out = pointers(parity);
  ASSERT_TRUE(coder->encode(in, out, 2));
  const std::vector<std::vector<uint8_t>> expected = {
      {12, 13}, {10, 11}, {14, 15}, {90, 91}, {94, 95}};
  EXPECT_EQ(parity, expected);
}

// Parity row r of V * T^-1 maps a polynomial's values at 0..n-1 to its value at r, so it
// must equal the Lagrange basis at r: an independent check for geometries of any size.
TEST(Coder, ParityRowsAreLagrangeInterpolation) {
  const std::pair<uint32_t, uint32_t> cases[] = {{221, 34}, {131, 20}, {1, 254}, {127, 128}};
  for (const auto& [n, p] : cases) {
    const auto coder = Coder::make(n, p);
    ASSERT_TRUE(coder);
    for (uint32_t r = n; r < n + p; ++r) {
      for (uint32_t c = 0; c < n; ++c) {
        uint8_t num = 1, den = 1;
        for (uint32_t k = 0; k < n; ++k) {
          if (k == c) continue;
          num = gf::mul(num, static_cast<uint8_t>(r ^ k));
          den = gf::mul(den, static_cast<uint8_t>(c ^ k));
        }
        ASSERT_EQ(coder->row(r)[c], gf::div(num, den))
            << n << "+" << p << " [" << r << "][" << c << "]";
      }
    }
  }
}

TEST(Coder, SystematicAndMatchesTheMatrixProduct) {
  const uint32_t n = 17, p = 6;
  const std::size_t len = 333;  // not a multiple of the SIMD width
  const auto coder = Coder::make(n, p);
  ASSERT_TRUE(coder);
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t c = 0; c < n; ++c) ASSERT_EQ(coder->row(r)[c], r == c ? 1 : 0);
  }
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> data(n, std::vector<uint8_t>(len));
  for (auto& s : data) std::generate(s.begin(), s.end(), [&] { return uint8_t(rng()); });
  std::vector<std::vector<uint8_t>> parity(p, std::vector<uint8_t>(len));
  ASSERT_TRUE(coder->encode(pointers(data), pointers(parity), len));
  for (uint32_t i = 0; i < p; ++i) {
    for (std::size_t b = 0; b < len; ++b) {
      uint8_t want = 0;
      for (uint32_t j = 0; j < n; ++j) want ^= gf::mul(coder->row(n + i)[j], data[j][b]);
      ASSERT_EQ(parity[i][b], want) << "parity " << i << " byte " << b;
    }
  }
}

TEST(Coder, RefusesBadGeometryAndMismatchedShardLists) {
  EXPECT_FALSE(Coder::make(0, 1));
  EXPECT_FALSE(Coder::make(200, 56));
  EXPECT_FALSE(codec(256, 0));
  EXPECT_TRUE(Coder::make(255, 0));
  EXPECT_TRUE(Coder::make(1, 254));

  const auto coder = codec(3, 2);
  std::vector<std::vector<uint8_t>> data(2, std::vector<uint8_t>(8));
  std::vector<std::vector<uint8_t>> parity(2, std::vector<uint8_t>(8));
  EXPECT_FALSE(coder->encode(pointers(data), pointers(parity), 8));
}

// --- rebuilding lost shards ---

struct Received {
  std::vector<std::vector<uint8_t>> shards;  // n + p
  std::vector<std::vector<uint8_t>> original;

  Received(uint32_t n, uint32_t p, std::size_t len, std::mt19937& rng)
      : shards(n + p, std::vector<uint8_t>(len)) {
    for (uint32_t j = 0; j < n; ++j) {
      std::generate(shards[j].begin(), shards[j].end(), [&] { return uint8_t(rng()); });
    }
    std::vector<const uint8_t*> in;
    std::vector<uint8_t*> out;
    for (uint32_t j = 0; j < n; ++j) in.push_back(shards[j].data());
    for (uint32_t i = 0; i < p; ++i) out.push_back(shards[n + i].data());
    EXPECT_TRUE(codec(n, p)->encode(in, out, len));
    original = shards;
  }

  // Loses the shards not `present` (scribbles over them) and rebuilds.
  bool lose_and_rebuild(uint32_t n, uint32_t p, const std::vector<bool>& present) {
    for (std::size_t i = 0; i < shards.size(); ++i) {
      if (!present[i]) std::fill(shards[i].begin(), shards[i].end(), uint8_t{0xA5});
    }
    auto ptrs = pointers(shards);
    const std::unique_ptr<bool[]> flags(new bool[present.size()]);
    std::copy(present.begin(), present.end(), flags.get());
    return rebuild(n, p, ptrs, std::span<const bool>(flags.get(), present.size()),
                   shards.empty() ? 0 : shards[0].size());
  }

  bool data_intact(uint32_t n) const {
    return std::equal(shards.begin(), shards.begin() + n, original.begin());
  }
};

TEST(Rebuild, EverySubsetOfUpToPLossesSmallGeometry) {
  const uint32_t n = 5, p = 3;
  std::mt19937 rng(11);
  int subsets = 0;
  for (uint32_t mask = 0; mask < (1u << (n + p)); ++mask) {
    if (__builtin_popcount(mask) > static_cast<int>(p)) continue;
    std::vector<bool> present(n + p);
    for (uint32_t i = 0; i < n + p; ++i) present[i] = ((mask >> i) & 1) == 0;
    Received r(n, p, 37, rng);
    ASSERT_TRUE(r.lose_and_rebuild(n, p, present)) << "mask " << mask;
    ASSERT_TRUE(r.data_intact(n)) << "mask " << mask;
    ++subsets;
  }
  EXPECT_EQ(subsets, 1 + 8 + 28 + 56);
}

TEST(Rebuild, RandomLossesLargeGeometries) {
  struct Case {
    uint32_t n, p;
    std::size_t len;
  };
  const Case cases[] = {{131, 20, 1146}, {221, 34, 1150}, {1, 1, 1}, {127, 128, 64}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      std::vector<uint32_t> order(c.n + c.p);
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng);
      const uint32_t lost = round == 0 ? c.p : static_cast<uint32_t>(rng() % (c.p + 1));
      std::vector<bool> present(c.n + c.p, true);
      for (uint32_t i = 0; i < lost; ++i) present[order[i]] = false;
      Received r(c.n, c.p, c.len, rng);
      ASSERT_TRUE(r.lose_and_rebuild(c.n, c.p, present)) << c.n << "+" << c.p;
      ASSERT_TRUE(r.data_intact(c.n)) << c.n << "+" << c.p << " round " << round;
    }
  }
}

TEST(Rebuild, TooFewShardsOrBadArgumentsFailWithoutWriting) {
  const uint32_t n = 5, p = 3;
  std::mt19937 rng(13);
  Received r(n, p, 16, rng);
  std::vector<bool> present(n + p, true);
  present[0] = present[2] = present[6] = present[7] = false;  // p + 1 lost
  EXPECT_FALSE(r.lose_and_rebuild(n, p, present));
  EXPECT_EQ(r.shards[0], std::vector<uint8_t>(16, 0xA5));  // untouched

  auto ptrs = pointers(r.shards);
  const bool all[8] = {true, true, true, true, true, true, true, true};
  EXPECT_FALSE(rebuild(n, p, std::span(ptrs).first(7), std::span(all).first(7), 16));
  EXPECT_FALSE(rebuild(0, p, ptrs, all, 16));
  EXPECT_TRUE(rebuild(n, p, ptrs, all, 16));  // nothing missing
}

// --- the coder cache ---

// Geometries no other test uses, so each one is a miss.
std::pair<uint32_t, uint32_t> fresh_geometry(uint32_t i) { return {100 + i, 9}; }

TEST(CoderCache, ReusesOneCoderPerGeometry) {
  const auto a = codec(131, 20);
  const auto b = codec(131, 20);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(codec(131, 21).get(), a.get());
}

TEST(CoderCache, SixtySixthGeometryEmptiesTheCache) {
  // The cache is process-wide; first drive it to a known state: just emptied, one coder.
  uint32_t next = 0;
  for (int i = 0; i < 70 && codec_cache_size() != 1; ++i) {
    const auto [d, p] = fresh_geometry(next++);
    codec(d, p);
  }
  ASSERT_EQ(codec_cache_size(), 1u);
  const auto [fd, fp] = fresh_geometry(next - 1);
  const auto first = codec(fd, fp);

  for (uint32_t i = 2; i <= 65; ++i) {
    const auto [d, p] = fresh_geometry(next++);
    codec(d, p);
    codec(d, p);  // a hit adds nothing
    ASSERT_EQ(codec_cache_size(), i);
  }
  EXPECT_EQ(codec(fd, fp).get(), first.get());  // still cached at 65

  const auto [d, p] = fresh_geometry(next++);
  const auto sixty_sixth = codec(d, p);
  EXPECT_EQ(codec_cache_size(), 1u);
  // Holders keep working coders; the next request builds a new one.
  EXPECT_EQ(first->data(), fd);
  EXPECT_NE(codec(fd, fp).get(), first.get());
  EXPECT_EQ(sixty_sixth->data(), d);
}

}  // namespace
}  // namespace raze::fec
