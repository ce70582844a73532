#pragma once
// The plaintext of one video datagram: a 44-byte header followed by the shard bytes. The
// shard size is not sent; it is the plaintext length less the header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clock/clock.h"

namespace raze {

struct VideoShard {
  static constexpr std::size_t kHeaderSize = 44;

  uint8_t stream = 0;       // 0 to 3
  uint8_t flags = 0;        // only the low 2 bits are sent (1: key or refresh frame)
  uint32_t frame = 0;       // one more for each frame of a stream
  uint8_t block_index = 0;  // within the frame
  uint8_t block_count = 0;
  uint8_t data = 0;         // n of this block
  uint8_t parity = 0;       // p of this block
  uint8_t shard_index = 0;  // 0..n-1 data, n..n+p-1 parity
  uint32_t block_length = 0;
  uint32_t frame_length = 0;
  Micros capture_us = 0;  // the caller's stamp, passed through
  Micros submit_us = 0;   // frame handed to the engine
  Micros ready_us = 0;    // parity done; pacing starts here

  // Appends the header and `shard` to `out` (the caller clears it between shards).
  void write(std::span<const uint8_t> shard, std::vector<uint8_t>& out) const;

  // The header of a received plaintext, and in `shard_bytes` (when given) the shard after
  // it. Nothing for a short or foreign plaintext, or one whose counts and indexes are
  // impossible (no data shards, more than 255 shards, an index past its count).
  static std::optional<VideoShard> read(std::span<const uint8_t> plaintext,
                                        std::span<const uint8_t>* shard_bytes);
};

}  // namespace raze
