#pragma once
// Puts the video shards of one stream back into frames. A block is whole once it holds as many
// shards as it has data shards; missing data shards are then rebuilt from the parity. A frame
// that can no longer complete (a newer frame has moved on, or it went quiet) is given up.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "clock/clock.h"
#include "fec/video_shard.h"

namespace raze::sim {

// A frame whose every block is whole.
struct CompleteFrame {
  uint8_t stream = 0;
  uint32_t number = 0;
  uint8_t flags = 0;  // bit 0: key or refresh frame
  std::vector<uint8_t> bytes;
  Micros capture_us = 0;        // host clock, from the sender
  Micros first_us = 0;          // local clock: first shard of the frame arrived
  Micros complete_us = 0;       // local clock: the shard that made it whole arrived
  uint32_t rebuilt_shards = 0;  // data shards restored from parity
};

// A frame given up on: it cannot be decoded, so a key frame is needed.
struct LostFrame {
  uint8_t stream = 0;
  uint32_t number = 0;
  // What had arrived, to tell a frame the parity could not save from one given up too early.
  uint32_t shards = 0;       // shards received
  uint32_t short_by = 0;     // more shards the blocks seen needed to be rebuilt
  uint32_t blocks_seen = 0;  // blocks with at least one shard
  uint32_t block_count = 0;
};

// What one call may finish: at most one completed frame, and any frames given up on.
struct AssemblyOutput {
  std::optional<CompleteFrame> complete;
  std::vector<LostFrame> lost;
};

class FrameAssembler {
 public:
  // An incomplete frame with no shard for this long is given up.
  static constexpr Micros kQuietLimit = 250 * kMillis;
  // Frames in progress at once; beyond this the oldest is given up.
  static constexpr std::size_t kMaxPending = 16;

  explicit FrameAssembler(uint8_t stream) : stream_(stream) {}

  // One received shard, `now` on the local clock.
  AssemblyOutput add(const VideoShard& header, std::span<const uint8_t> shard, Micros now);

  // Gives up frames that went quiet.
  std::vector<LostFrame> expire(Micros now);

  // Frames still incomplete (at the end of a run they were cut off, not lost).
  std::size_t pending() const { return frames_.size(); }

 private:
  struct Block {
    uint8_t data = 0;
    uint8_t parity = 0;
    uint32_t length = 0;
    std::size_t shard_size = 0;
    std::vector<std::vector<uint8_t>> shards;
    std::array<bool, 255> present{};
    unsigned count = 0;
    bool whole = false;
    std::vector<uint8_t> bytes;  // the block's frame bytes once whole
  };
  struct Pending {
    uint8_t flags = 0;
    uint32_t frame_length = 0;
    Micros capture_us = 0;
    Micros first_us = 0;
    Micros last_us = 0;
    std::vector<Block> blocks;
    unsigned whole_blocks = 0;
    uint32_t rebuilt = 0;
  };

  // Older than `b` in 32-bit serial order.
  static bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
  bool finished(uint32_t frame) const;
  LostFrame lost_of(uint32_t frame, const Pending& f) const;
  void remember(uint32_t frame);
  // Fills the block's bytes once it has enough shards; false if the shards disagree.
  static bool close_block(Block& b, uint32_t& rebuilt);
  void give_up_before(uint32_t frame, std::vector<LostFrame>& lost);

  uint8_t stream_;
  std::map<uint32_t, Pending> frames_;  // by frame number; serial order is kept by give-up
  std::deque<uint32_t> finished_;       // recently completed or lost frames: late shards ignored
  std::optional<uint32_t> newest_;
};

}  // namespace raze::sim
