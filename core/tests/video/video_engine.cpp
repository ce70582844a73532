#include "video_engine.h"

#include <memory>

#include "fec/coder.h"

namespace raze::test {

void VideoEngine::start(const std::string& hello, bool connect) {
  if (!connect) return;
  ASSERT_NO_FATAL_FAILURE(PairedEngine::connect(hello));
  take_connected();
}

void VideoEngine::pump(int wait_ms) {
  LinkEvent ev{};
  for (int i = 0; i < 100 && link_next_event(h_, wait_ms, &ev) == 1; ++i) {
  }
}

std::map<uint32_t, std::vector<ReceivedShard>> by_frame(const std::vector<Bytes>& plaintexts) {
  std::map<uint32_t, std::vector<ReceivedShard>> frames;
  for (const Bytes& p : plaintexts) {
    std::span<const uint8_t> bytes;
    const auto header = VideoShard::read(p, &bytes);
    if (!header) continue;
    frames[header->frame].push_back({*header, Bytes(bytes.begin(), bytes.end())});
  }
  return frames;
}

std::optional<Bytes> reassemble(const std::vector<ReceivedShard>& shards, std::size_t lose) {
  if (shards.empty()) return std::nullopt;
  struct Block {
    uint32_t n = 0, p = 0, length = 0;
    std::size_t size = 0;
    std::vector<Bytes> shards;
    std::vector<bool> present;  // std::vector<bool> has no data(); copied below
  };
  std::map<uint8_t, Block> blocks;
  for (const auto& s : shards) {
    Block& b = blocks[s.header.block_index];
    if (b.shards.empty()) {
      b.n = s.header.data;
      b.p = s.header.parity;
      b.length = s.header.block_length;
      b.size = s.bytes.size();
      b.shards.assign(b.n + b.p, Bytes(b.size, 0));
      b.present.assign(b.n + b.p, false);
    }
    if (s.header.shard_index < lose || s.bytes.size() != b.size) continue;
    b.shards[s.header.shard_index] = s.bytes;
    b.present[s.header.shard_index] = true;
  }
  if (blocks.size() != shards.front().header.block_count) return std::nullopt;

  Bytes frame;
  for (auto& [index, b] : blocks) {
    std::vector<uint8_t*> ptrs;
    for (auto& sh : b.shards) ptrs.push_back(sh.data());
    const std::unique_ptr<bool[]> present(new bool[b.present.size()]);
    bool all_data = true;
    for (std::size_t i = 0; i < b.present.size(); ++i) {
      present[i] = b.present[i];
      if (i < b.n && !b.present[i]) all_data = false;
    }
    if (!all_data &&
        !fec::rebuild(b.n, b.p, ptrs, std::span<const bool>(present.get(), b.present.size()),
                      b.size)) {
      return std::nullopt;
    }
    Bytes block;
    for (uint32_t i = 0; i < b.n; ++i)
      block.insert(block.end(), b.shards[i].begin(), b.shards[i].end());
    if (block.size() < b.length) return std::nullopt;
    frame.insert(frame.end(), block.begin(), block.begin() + b.length);
  }
  return frame;
}

Bytes frame_bytes(std::size_t size, uint8_t seed) {
  Bytes b(size);
  uint32_t x = 0x9E3779B9u ^ seed;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

}  // namespace raze::test
