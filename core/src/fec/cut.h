#pragma once
// Cutting an encoded frame into Reed-Solomon blocks: equal-sized data shards of at most
// 1150 bytes per block, plus parity shards in proportion to the forward error correction
// percentage.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fec/video_shard.h"

namespace raze::fec {

constexpr std::size_t kMaxShardBytes = 1150;
constexpr uint32_t kMaxPercent = 100;
constexpr std::size_t kMaxBlocks = 255;  // block index and count travel as single bytes

// The most data shards one block may hold at `percent` so that data + parity fit in 255.
uint32_t max_data_shards(uint32_t percent);

// Parity shards for `data` data shards at `percent`: none when it is 0, else at least one.
uint32_t parity_shards(uint32_t data, uint32_t percent);

// One block of a frame, each shard in a vector of its own.
struct Block {
  std::vector<std::vector<uint8_t>> shards;  // data shards first, then parity; all one size
  uint32_t data = 0;                         // n
  uint32_t parity = 0;                       // p
  uint32_t length = 0;                       // frame bytes covered, unpadded
};

struct BlockShape {
  uint32_t data = 0;
  uint32_t parity = 0;
  uint32_t length = 0;
  uint32_t shard_size = 0;
};

// A frame cut into blocks, all shards in one buffer that keeps its capacity from frame to
// frame, so a sender that reuses one FrameCut does not allocate once frames stop growing.
class FrameCut {
 public:
  std::size_t block_count() const { return blocks_.size(); }
  // `i` must be below block_count().
  const BlockShape& block(std::size_t i) const { return blocks_[i].shape; }
  // Shard `index` (data first, then parity) of block `block`; empty when out of range.
  std::span<const uint8_t> shard(std::size_t block, std::size_t index) const;
  uint32_t frame_length() const { return frame_length_; }

 private:
  friend bool encode_into(std::span<const uint8_t> frame, uint32_t percent, FrameCut& out);

  struct Entry {
    BlockShape shape;
    std::size_t offset = 0;
  };
  std::vector<Entry> blocks_;
  std::vector<uint8_t> bytes_;
  uint32_t frame_length_ = 0;
};

// Sets the fields of `header` that place shard `shard` of block `block` within `cut` (indexes,
// counts and lengths); the frame's own fields (stream, flags, number, stamps) stay the caller's.
void place_shard(const FrameCut& cut, std::size_t block, std::size_t shard, VideoShard& header);

// Cuts `frame` into `out`, replacing what it held. A percentage above 100 counts as 100.
// False, with `out` empty, for a frame too large to describe in 255 blocks.
bool encode_into(std::span<const uint8_t> frame, uint32_t percent, FrameCut& out);

// The blocks of `frame` in frame order; empty only for a frame too large to send.
std::vector<Block> encode(std::span<const uint8_t> frame, uint32_t percent);

}  // namespace raze::fec
