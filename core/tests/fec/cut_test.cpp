#include "fec/cut.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "fec/coder.h"

namespace raze::fec {
namespace {

std::vector<uint8_t> random_frame(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> f(size);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  return f;
}

TEST(Cut, LargestDataShardCount) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 255},  {10, 231},  {15, 221},
                                                 {30, 196}, {100, 127}, {1, 252}};
  for (const auto& [percent, k] : cases) {
    EXPECT_EQ(max_data_shards(percent), k) << percent;
    EXPECT_LE(k + parity_shards(k, percent), 255u);
    EXPECT_GT(k + 1 + parity_shards(k + 1, percent), 255u);
  }
}

struct Shape {
  std::size_t frame;
  uint32_t percent;
  std::size_t blocks;
  uint32_t n, p, shard_size;
  uint32_t first_length;  // length of block 0
};

TEST(Cut, Shapes) {
  const Shape cases[] = {
      {3000, 15, 1, 3, 1, 1000, 3000},
      {1150, 15, 1, 1, 1, 1150, 1150},
      {1151, 15, 1, 2, 1, 576, 1151},
      {1151, 0, 1, 2, 0, 576, 1151},
      {255 * 1150, 0, 1, 255, 0, 1150, 255 * 1150},  // parity off: a full block of data
      {255 * 1150 + 1, 0, 2, 128, 0, 1146, 146626},
      {300000, 15, 2, 131, 20, 1146, 150000},
      {221 * 1150, 15, 1, 221, 34, 1150, 221 * 1150},
      {221 * 1150 + 1, 15, 2, 111, 17, 1145, 127076},
      {1, 100, 1, 1, 1, 1, 1},
      {0, 15, 1, 1, 1, 1, 0},
      {0, 0, 1, 1, 0, 1, 0},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " bytes at " << c.percent << "%");
    const auto frame = random_frame(c.frame, 1);
    const auto blocks = encode(frame, c.percent);
    ASSERT_EQ(blocks.size(), c.blocks);
    const Block& b = blocks[0];
    EXPECT_EQ(b.data, c.n);
    EXPECT_EQ(b.parity, c.p);
    EXPECT_EQ(b.length, c.first_length);
    ASSERT_EQ(b.shards.size(), std::size_t{c.n} + c.p);
    for (const auto& s : b.shards) EXPECT_EQ(s.size(), c.shard_size);
    std::size_t total = 0;
    for (const Block& x : blocks) total += x.length;
    EXPECT_EQ(total, c.frame);
  }
}

// Data shards put back together are the frame, each block zero-padded at its tail.
TEST(Cut, DataShardsCarryTheFrameInOrderWithZeroPadding) {
  const std::pair<std::size_t, uint32_t> cases[] = {{0, 15},      {1151, 15}, {300000, 15},
                                                    {300001, 30}, {70000, 0}, {600001, 100}};
  for (const auto& [size, percent] : cases) {
    SCOPED_TRACE(testing::Message() << size << " bytes at " << percent << "%");
    const auto frame = random_frame(size, 2);
    const auto blocks = encode(frame, percent);
    ASSERT_FALSE(blocks.empty());
    std::size_t at = 0;
    for (const Block& b : blocks) {
      std::vector<uint8_t> joined;
      for (uint32_t j = 0; j < b.data; ++j) {
        joined.insert(joined.end(), b.shards[j].begin(), b.shards[j].end());
      }
      ASSERT_GE(joined.size(), b.length);
      ASSERT_TRUE(std::equal(joined.begin(), joined.begin() + b.length, frame.begin() + at));
      for (std::size_t i = b.length; i < joined.size(); ++i) ASSERT_EQ(joined[i], 0) << i;
      at += b.length;
    }
    EXPECT_EQ(at, size);
  }
}

TEST(Cut, EmptyFrameIsOneZeroByteShardWithParity) {
  const auto blocks = encode({}, 15);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].length, 0u);
  ASSERT_EQ(blocks[0].shards.size(), 2u);
  EXPECT_EQ(blocks[0].shards[0], std::vector<uint8_t>{0});
  EXPECT_EQ(blocks[0].shards[1], std::vector<uint8_t>{0});  // parity of zero data is zero
}

// The parity must let the receiver rebuild: lose p data shards of every block and restore.
TEST(Cut, ParityRebuildsLostDataShards) {
  const auto frame = random_frame(300000, 3);
  auto blocks = encode(frame, 15);
  ASSERT_EQ(blocks.size(), 2u);
  for (Block& b : blocks) {
    const auto original = b.shards;
    std::vector<uint8_t*> ptrs;
    for (auto& s : b.shards) ptrs.push_back(s.data());
    std::unique_ptr<bool[]> present(new bool[b.shards.size()]);
    for (std::size_t i = 0; i < b.shards.size(); ++i) present[i] = true;
    for (uint32_t i = 0; i < b.parity; ++i) {  // every 6th data shard
      const std::size_t lost = (i * 6) % b.data;
      present[lost] = false;
      std::fill(b.shards[lost].begin(), b.shards[lost].end(), uint8_t{0});
    }
    ASSERT_TRUE(rebuild(b.data, b.parity, ptrs, std::span<const bool>(present.get(), ptrs.size()),
                        b.shards[0].size()));
    EXPECT_EQ(b.shards, original);
  }
}

TEST(Cut, PercentAbove100CountsAs100) {
  const auto frame = random_frame(5000, 4);
  const auto capped = encode(frame, 100);
  const auto wild = encode(frame, 4000000000u);
  ASSERT_EQ(capped.size(), 1u);
  ASSERT_EQ(wild.size(), 1u);
  EXPECT_EQ(wild[0].parity, capped[0].parity);
  EXPECT_EQ(wild[0].shards, capped[0].shards);
}

// Block index and count are single bytes on the wire, so a frame needing more than 255
// blocks is refused instead of being sent with wrapped-around numbers.
TEST(Cut, FrameBeyond255BlocksIsRefused) {
  const std::size_t limit = std::size_t{255} * 255 * kMaxShardBytes;  // at 0 %
  std::vector<uint8_t> frame(limit + 1, 0x5A);
  FrameCut cut;
  ASSERT_TRUE(encode_into(std::span(frame).first(limit), 0, cut));
  EXPECT_EQ(cut.block_count(), 255u);
  EXPECT_FALSE(encode_into(frame, 0, cut));
  EXPECT_EQ(cut.block_count(), 0u);
  EXPECT_TRUE(encode(frame, 0).empty());
}

TEST(FrameCut, MatchesEncodeAndKeepsItsBufferAcrossFrames) {
  FrameCut cut;
  const auto big = random_frame(300000, 5);
  const auto small = random_frame(4000, 6);
  ASSERT_TRUE(encode_into(big, 15, cut));
  const uint8_t* buffer = cut.shard(0, 0).data();

  for (const auto* frame : {&small, &big, &small}) {
    ASSERT_TRUE(encode_into(*frame, 15, cut));
    EXPECT_EQ(cut.shard(0, 0).data(), buffer);  // no reallocation for a frame that fits
    EXPECT_EQ(cut.frame_length(), frame->size());
    const auto blocks = encode(*frame, 15);
    ASSERT_EQ(cut.block_count(), blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_EQ(cut.block(b).data, blocks[b].data);
      EXPECT_EQ(cut.block(b).parity, blocks[b].parity);
      EXPECT_EQ(cut.block(b).length, blocks[b].length);
      for (std::size_t i = 0; i < blocks[b].shards.size(); ++i) {
        const auto s = cut.shard(b, i);
        ASSERT_TRUE(
            std::equal(s.begin(), s.end(), blocks[b].shards[i].begin(), blocks[b].shards[i].end()));
      }
      EXPECT_TRUE(cut.shard(b, blocks[b].shards.size()).empty());
    }
  }
  EXPECT_TRUE(cut.shard(cut.block_count(), 0).empty());
}

}  // namespace
}  // namespace raze::fec
