#include "fec/video_shard.h"

#include <gtest/gtest.h>

#include <vector>

namespace raze {
namespace {

VideoShard sample() {
  VideoShard s;
  s.stream = 2;
  s.flags = 0xFD;  // only the low 2 bits travel
  s.frame = 0x01020304;
  s.block_index = 1;
  s.block_count = 2;
  s.data = 131;
  s.parity = 20;
  s.shard_index = 150;
  s.block_length = 150000;
  s.frame_length = 300000;
  s.capture_us = 0x1112131415161718;
  s.submit_us = 0x2122232425262728;
  s.ready_us = 0x3132333435363738;
  return s;
}

TEST(VideoShard, LayoutIsLittleEndianAtFixedOffsets) {
  std::vector<uint8_t> out = {0xEE};  // write appends to what is there
  const std::vector<uint8_t> shard = {9, 8, 7};
  sample().write(shard, out);
  const std::vector<uint8_t> expected = {
      0xEE,                                            // earlier content
      0x20, 2,    1,    0x04, 0x03, 0x02, 0x01,        // type, stream, flags & 3, frame
      1,    2,    131,  20,   150,                     // block index/count, n, p, shard
      0xF0, 0x49, 0x02, 0x00, 0xE0, 0x93, 0x04, 0x00,  // block length, frame length
      0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // capture
      0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,  // submit
      0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31,  // ready
      9,    8,    7};
  EXPECT_EQ(out, expected);
}

TEST(VideoShard, ReadGivesBackWhatWasWritten) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> shard(1146, 0x42);
  sample().write(shard, out);
  std::span<const uint8_t> bytes;
  const auto back = VideoShard::read(out, &bytes);
  ASSERT_TRUE(back);
  VideoShard want = sample();
  want.flags = 1;
  EXPECT_EQ(back->stream, want.stream);
  EXPECT_EQ(back->flags, want.flags);
  EXPECT_EQ(back->frame, want.frame);
  EXPECT_EQ(back->block_index, want.block_index);
  EXPECT_EQ(back->block_count, want.block_count);
  EXPECT_EQ(back->data, want.data);
  EXPECT_EQ(back->parity, want.parity);
  EXPECT_EQ(back->shard_index, want.shard_index);
  EXPECT_EQ(back->block_length, want.block_length);
  EXPECT_EQ(back->frame_length, want.frame_length);
  EXPECT_EQ(back->capture_us, want.capture_us);
  EXPECT_EQ(back->submit_us, want.submit_us);
  EXPECT_EQ(back->ready_us, want.ready_us);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), shard);
  EXPECT_TRUE(VideoShard::read(out, nullptr));
}

TEST(VideoShard, ReadRefusesShortForeignOrImpossibleHeaders) {
  std::vector<uint8_t> good;
  sample().write(std::vector<uint8_t>(4, 1), good);
  struct Case {
    const char* what;
    std::size_t offset;
    uint8_t value;
  };
  const Case cases[] = {
      {"wrong type", 0, 0x21},           {"no data shards", 9, 0},   {"shard past count", 11, 151},
      {"more than 255 shards", 10, 125}, {"block past count", 7, 2},
  };
  for (const Case& c : cases) {
    auto bad = good;
    bad[c.offset] = c.value;
    EXPECT_FALSE(VideoShard::read(bad, nullptr)) << c.what;
  }
  EXPECT_FALSE(VideoShard::read(std::span(good).first(43), nullptr));
  // A header with no shard bytes is still a header.
  std::span<const uint8_t> bytes;
  EXPECT_TRUE(VideoShard::read(std::span(good).first(44), &bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace raze
