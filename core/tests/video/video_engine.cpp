#include "video_engine.h"

#include <unistd.h>

#include <fstream>

#include "fec/coder.h"
#include "lib/address.h"
#include "lib/records.h"
#include "testsupport/udp_peer.h"

namespace raze::test {

void VideoEngine::start(const std::string& hello, bool connect) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ = std::filesystem::temp_directory_path() /
            ("raze-video-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);

  Keypair headset_keys = Keypair::generate();
  {
    std::ofstream paired(folder_ / "paired.txt");
    paired << to_hex(headset_keys.public_key) << "\tQuest\t2026-01-01\n";
  }
  uint16_t port = 0;
  for (int tries = 0; tries < 5 && !h_; ++tries) {
    port = free_udp_port();
    h_ = link_host_start(port, folder_.c_str(), nullptr, nullptr);
  }
  ASSERT_NE(h_, nullptr);
  headset_ = std::make_unique<Headset>(headset_keys, *Address::parse("127.0.0.1", port));
  if (!connect) return;

  const auto identity = headset_->identify(1);
  ASSERT_TRUE(identity);
  ASSERT_TRUE(headset_->connect(0x5EED, identity->key, hello));
  LinkEvent ev{};
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(link_next_event(h_, 2000, &ev), 1);
    if (ev.kind == LINK_EVENT_CONNECTED) return;
  }
  FAIL() << "no Connected event";
}

void VideoEngine::pump(int wait_ms) {
  LinkEvent ev{};
  for (int i = 0; i < 100 && link_next_event(h_, wait_ms, &ev) == 1; ++i) {
  }
}

void VideoEngine::TearDown() {
  if (h_) link_host_free(h_);
  h_ = nullptr;
  headset_.reset();
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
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
