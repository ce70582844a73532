#include "fec/cut.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fec/coder.h"

namespace raze::fec {
namespace {

constexpr uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

uint32_t parity_shards(uint32_t data, uint32_t percent) {
  if (percent == 0) return 0;
  percent = std::min(percent, kMaxPercent);
  return std::max<uint32_t>(1, static_cast<uint32_t>(ceil_div(uint64_t{data} * percent, 100)));
}

uint32_t max_data_shards(uint32_t percent) {
  if (percent == 0) return kMaxShards;
  uint32_t k = kMaxShards;
  while (k > 1 && k + parity_shards(k, percent) > kMaxShards) --k;
  return k;
}

std::span<const uint8_t> FrameCut::shard(std::size_t block, std::size_t index) const {
  if (block >= blocks_.size()) return {};
  const Entry& e = blocks_[block];
  if (index >= std::size_t{e.shape.data} + e.shape.parity) return {};
  return std::span<const uint8_t>(bytes_).subspan(e.offset + index * e.shape.shard_size,
                                                  e.shape.shard_size);
}

bool encode_into(std::span<const uint8_t> frame, uint32_t percent, FrameCut& out) {
  out.blocks_.clear();
  out.frame_length_ = 0;
  percent = std::min(percent, kMaxPercent);

  const uint64_t size = frame.size();
  const uint64_t pieces = ceil_div(std::max<uint64_t>(size, 1), kMaxShardBytes);
  const uint64_t wanted = ceil_div(pieces, max_data_shards(percent));
  if (wanted > kMaxBlocks) return false;
  const uint64_t per_block = std::max<uint64_t>(1, ceil_div(size, wanted));
  const uint64_t count = ceil_div(std::max<uint64_t>(size, 1), per_block);

  // Shapes first, so the shard buffer is sized once.
  out.blocks_.reserve(kMaxBlocks);
  std::size_t total = 0;
  for (uint64_t b = 0; b < count; ++b) {
    const uint64_t start = b * per_block;
    const uint64_t length = std::min(per_block, size - std::min(size, start));
    const uint64_t m = std::max<uint64_t>(1, length);
    FrameCut::Entry e;
    e.shape.data = static_cast<uint32_t>(ceil_div(m, kMaxShardBytes));
    e.shape.shard_size = static_cast<uint32_t>(ceil_div(m, e.shape.data));
    e.shape.parity = parity_shards(e.shape.data, percent);
    e.shape.length = static_cast<uint32_t>(length);
    e.offset = total;
    total += (std::size_t{e.shape.data} + e.shape.parity) * e.shape.shard_size;
    out.blocks_.push_back(e);
  }
  out.bytes_.resize(total);

  std::array<const uint8_t*, kMaxShards> data{};
  std::array<uint8_t*, kMaxShards> parity{};
  std::size_t start = 0;
  for (const FrameCut::Entry& e : out.blocks_) {
    const BlockShape& s = e.shape;
    uint8_t* base = out.bytes_.data() + e.offset;
    // Data shards are consecutive block bytes, so the block is one copy plus the tail's
    // zero padding.
    if (s.length > 0) std::memcpy(base, frame.data() + start, s.length);
    const std::size_t data_bytes = std::size_t{s.data} * s.shard_size;
    std::memset(base + s.length, 0, data_bytes - s.length);
    start += s.length;
    if (s.parity == 0) continue;

    const auto coder = codec(s.data, s.parity);
    for (uint32_t j = 0; j < s.data; ++j) data[j] = base + j * std::size_t{s.shard_size};
    for (uint32_t i = 0; i < s.parity; ++i) {
      parity[i] = base + data_bytes + i * std::size_t{s.shard_size};
    }
    // The cutting rules keep every geometry valid; a failure here is a bug, and the frame
    // is refused rather than sent with garbage parity.
    if (!coder || !coder->encode(std::span(data.data(), s.data), std::span(parity.data(), s.parity),
                                 s.shard_size)) {
      out.blocks_.clear();
      return false;
    }
  }
  out.frame_length_ = static_cast<uint32_t>(size);
  return true;
}

std::vector<Block> encode(std::span<const uint8_t> frame, uint32_t percent) {
  FrameCut cut;
  std::vector<Block> blocks;
  if (!encode_into(frame, percent, cut)) return blocks;
  blocks.reserve(cut.block_count());
  for (std::size_t b = 0; b < cut.block_count(); ++b) {
    const BlockShape& s = cut.block(b);
    Block& block = blocks.emplace_back();
    block.data = s.data;
    block.parity = s.parity;
    block.length = s.length;
    block.shards.reserve(std::size_t{s.data} + s.parity);
    for (std::size_t i = 0; i < std::size_t{s.data} + s.parity; ++i) {
      const auto bytes = cut.shard(b, i);
      block.shards.emplace_back(bytes.begin(), bytes.end());
    }
  }
  return blocks;
}

void place_shard(const FrameCut& cut, std::size_t block, std::size_t shard, VideoShard& header) {
  const BlockShape& shape = cut.block(block);
  header.block_index = static_cast<uint8_t>(block);
  header.block_count = static_cast<uint8_t>(cut.block_count());
  header.data = static_cast<uint8_t>(shape.data);
  header.parity = static_cast<uint8_t>(shape.parity);
  header.shard_index = static_cast<uint8_t>(shard);
  header.block_length = shape.length;
  header.frame_length = cut.frame_length();
}

}  // namespace raze::fec
