#include "fec/video_shard.h"

#include <cstring>

#include "proto/wire.h"

namespace raze {

void VideoShard::write(std::span<const uint8_t> shard, std::vector<uint8_t>& out) const {
  const std::size_t at = out.size();
  out.resize(at + kHeaderSize + shard.size());
  uint8_t* p = out.data() + at;
  p[0] = wire::kVideoShard;
  p[1] = stream;
  p[2] = static_cast<uint8_t>(flags & 3);
  wire::put_u32(p + 3, frame);
  p[7] = block_index;
  p[8] = block_count;
  p[9] = data;
  p[10] = parity;
  p[11] = shard_index;
  wire::put_u32(p + 12, block_length);
  wire::put_u32(p + 16, frame_length);
  wire::put_u64(p + 20, capture_us);
  wire::put_u64(p + 28, submit_us);
  wire::put_u64(p + 36, ready_us);
  if (!shard.empty()) std::memcpy(p + kHeaderSize, shard.data(), shard.size());
}

std::optional<VideoShard> VideoShard::read(std::span<const uint8_t> plaintext,
                                           std::span<const uint8_t>* shard_bytes) {
  if (plaintext.size() < kHeaderSize || plaintext[0] != wire::kVideoShard) return std::nullopt;
  const uint8_t* p = plaintext.data();
  VideoShard s;
  s.stream = p[1];
  s.flags = static_cast<uint8_t>(p[2] & 3);
  s.frame = wire::u32(p + 3);
  s.block_index = p[7];
  s.block_count = p[8];
  s.data = p[9];
  s.parity = p[10];
  s.shard_index = p[11];
  s.block_length = wire::u32(p + 12);
  s.frame_length = wire::u32(p + 16);
  s.capture_us = wire::u64(p + 20);
  s.submit_us = wire::u64(p + 28);
  s.ready_us = wire::u64(p + 36);
  const unsigned shards = unsigned{s.data} + s.parity;
  if (s.data == 0 || shards > 255 || s.shard_index >= shards || s.block_index >= s.block_count) {
    return std::nullopt;
  }
  if (shard_bytes != nullptr) *shard_bytes = plaintext.subspan(kHeaderSize);
  return s;
}

}  // namespace raze
