// Frames cut as the host cuts them, fed back shard by shard with some shards missing.

#include "frame_assembler.h"

#include <gtest/gtest.h>

#include <random>

#include "fec/cut.h"

namespace raze::sim {
namespace {

struct Shard {
  VideoShard header;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> random_frame(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> f(size);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  return f;
}

std::vector<Shard> shards_of(const std::vector<uint8_t>& frame, uint32_t number, uint32_t fec,
                             uint8_t flags = 0) {
  std::vector<Shard> out;
  const auto blocks = fec::encode(frame, fec);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (std::size_t s = 0; s < blocks[b].shards.size(); ++s) {
      VideoShard h;
      h.flags = flags;
      h.frame = number;
      h.block_index = static_cast<uint8_t>(b);
      h.block_count = static_cast<uint8_t>(blocks.size());
      h.data = static_cast<uint8_t>(blocks[b].data);
      h.parity = static_cast<uint8_t>(blocks[b].parity);
      h.shard_index = static_cast<uint8_t>(s);
      h.block_length = blocks[b].length;
      h.frame_length = static_cast<uint32_t>(frame.size());
      h.capture_us = 1000 + number;
      out.push_back({h, blocks[b].shards[s]});
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::size_t size;
  uint32_t fec;
  std::vector<std::size_t> dropped;  // shard positions in sending order
  bool complete;
  uint32_t rebuilt;
};

TEST(FrameAssembler, RebuildsWhatParityCoversByteForByte) {
  const Case cases[] = {
      {"all shards", 3000, 15, {}, true, 0},
      {"one data shard lost", 3000, 15, {1}, true, 1},
      {"the parity shard lost", 3000, 15, {3}, true, 0},
      {"two lost, one parity", 3000, 15, {0, 2}, false, 0},
      {"two blocks, one loss each", 300000, 15, {5, 200}, true, 2},
      {"three of a block at 30 percent", 20000, 30, {0, 4, 9}, true, 3},
      {"no parity, nothing lost", 5000, 0, {}, true, 0},
      {"empty frame", 0, 15, {0}, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = random_frame(c.size, static_cast<uint32_t>(c.size));
    const auto shards = shards_of(frame, 7, c.fec, 1);
    FrameAssembler a(0);
    std::optional<CompleteFrame> done;
    for (std::size_t i = 0; i < shards.size(); ++i) {
      if (std::find(c.dropped.begin(), c.dropped.end(), i) != c.dropped.end()) continue;
      auto out = a.add(shards[i].header, shards[i].bytes, 100 + i);
      EXPECT_TRUE(out.lost.empty());
      if (out.complete) {
        EXPECT_FALSE(done) << "completed twice";
        done = std::move(out.complete);
      }
    }
    ASSERT_EQ(done.has_value(), c.complete);
    if (!done) continue;
    EXPECT_EQ(done->bytes, frame);
    EXPECT_EQ(done->rebuilt_shards, c.rebuilt);
    EXPECT_EQ(done->number, 7u);
    EXPECT_EQ(done->flags, 1);
    EXPECT_EQ(done->capture_us, 1007u);
    EXPECT_EQ(done->first_us, c.dropped.empty() || c.dropped[0] != 0 ? 100u : 101u);
  }
}

TEST(FrameAssembler, GivesUpAFrameOnceANewerOneCompletesAndIgnoresItsStragglers) {
  FrameAssembler a(2);
  const auto f1 = shards_of(random_frame(3000, 1), 1, 15);
  const auto f2 = shards_of(random_frame(3000, 2), 2, 15);
  // Frame 1 loses two of its four shards: beyond repair.
  a.add(f1[0].header, f1[0].bytes, 1);
  a.add(f1[1].header, f1[1].bytes, 2);
  std::vector<LostFrame> lost;
  std::optional<CompleteFrame> done;
  for (const auto& s : f2) {
    auto out = a.add(s.header, s.bytes, 10);
    lost.insert(lost.end(), out.lost.begin(), out.lost.end());
    if (out.complete) done = std::move(out.complete);
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(done->number, 2u);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].number, 1u);
  EXPECT_EQ(lost[0].stream, 2);
  // Three data shards and one parity: the two that came leave it one shard short.
  EXPECT_EQ(lost[0].shards, 2u);
  EXPECT_EQ(lost[0].short_by, 1u);
  EXPECT_EQ(lost[0].blocks_seen, 1u);
  EXPECT_EQ(lost[0].block_count, 1u);
  // A late shard of the lost frame, or a repeat of the complete one, changes nothing.
  EXPECT_FALSE(a.add(f1[2].header, f1[2].bytes, 20).complete);
  EXPECT_FALSE(a.add(f2[0].header, f2[0].bytes, 21).complete);
  EXPECT_EQ(a.pending(), 0u);
}

TEST(FrameAssembler, GivesUpAQuietFrameAndATooOldOne) {
  FrameAssembler a(0);
  const auto f5 = shards_of(random_frame(3000, 5), 5, 15);
  a.add(f5[0].header, f5[0].bytes, 1000);
  EXPECT_TRUE(a.expire(1000 + FrameAssembler::kQuietLimit).empty());
  const auto quiet = a.expire(1001 + FrameAssembler::kQuietLimit);
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0].number, 5u);

  // Frame 9 is given up when a shard of frame 11 arrives: 10 may still be in flight, 9 is not.
  const auto f9 = shards_of(random_frame(3000, 9), 9, 15);
  const auto f10 = shards_of(random_frame(3000, 10), 10, 15);
  const auto f11 = shards_of(random_frame(3000, 11), 11, 15);
  a.add(f9[0].header, f9[0].bytes, 2000);
  EXPECT_TRUE(a.add(f10[0].header, f10[0].bytes, 2001).lost.empty());
  const auto out = a.add(f11[0].header, f11[0].bytes, 2002);
  ASSERT_EQ(out.lost.size(), 1u);
  EXPECT_EQ(out.lost[0].number, 9u);
  EXPECT_EQ(a.pending(), 2u);
}

}  // namespace
}  // namespace raze::sim
