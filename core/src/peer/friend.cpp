#include "peer/friend.h"

#include <chrono>

#include "fec/video_shard.h"
#include "proto/wire.h"

namespace raze::peer {

std::optional<FrameAssembler::Frame> FrameAssembler::add(std::span<const uint8_t> plaintext) {
  if (plaintext.empty() || plaintext[0] != wire::kVideoShard) return std::nullopt;
  std::span<const uint8_t> bytes;
  const auto h = VideoShard::read(plaintext, &bytes);
  if (!h || h->shard_index >= h->data) return std::nullopt;  // parity not needed here
  Partial& p = partial_[h->frame];
  if (p.block_count == 0) {
    p.length = h->frame_length;
    p.stream = h->stream;
    p.flags = h->flags;
    p.block_count = h->block_count;
  }
  if (!p.data_per_block.contains(h->block_index)) {
    p.data_per_block[h->block_index] = h->data;
    p.block_length[h->block_index] = h->block_length;
    p.needed += h->data;
  }
  p.shards[{h->block_index, h->shard_index}].assign(bytes.begin(), bytes.end());
  if (p.data_per_block.size() < p.block_count || p.shards.size() < p.needed) return std::nullopt;
  Frame f;
  f.number = h->frame;
  f.stream = p.stream;
  f.flags = p.flags;
  // Data shards of a block are padded to one size; each block covers block_length bytes.
  for (const auto& [block, length] : p.block_length) {
    std::vector<uint8_t> joined;
    for (uint8_t i = 0; i < p.data_per_block[block]; ++i) {
      const auto& shard = p.shards[{block, i}];
      joined.insert(joined.end(), shard.begin(), shard.end());
    }
    joined.resize(std::min<std::size_t>(joined.size(), length));
    f.bytes.insert(f.bytes.end(), joined.begin(), joined.end());
  }
  f.bytes.resize(std::min<std::size_t>(f.bytes.size(), p.length));
  partial_.erase(h->frame);
  return f;
}

Friend::Friend(const Keypair& keys, Address host, const std::string& local_ip)
    : SessionPeer(keys, host, local_ip) {}

std::vector<uint8_t> Friend::hello(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
                                   const std::string& record) {
  MessageWriter w;
  w.u8(wire::kFriendHello).u8(wire::kVersion).u32(id).bytes(ticket);
  return hello_after(w, id, host_key, record);
}

bool Friend::join(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
                  const std::string& record, std::string* info, int timeout_ms) {
  forget_session();
  socket().send(hello(id, ticket, host_key, record), host());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!joined() && std::chrono::steady_clock::now() < deadline) {
    const auto reply = socket().recv(50);
    if (reply) finish(*reply, info);
  }
  if (!joined()) return false;
  const uint8_t ping[9] = {wire::kPing, 9, 8, 7, 6, 5, 4, 3, 2};
  return confirm(ping, timeout_ms, 1000);
}

std::optional<std::vector<uint8_t>> Friend::recv(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (int skipped = 0; skipped < 100000; ++skipped) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto d = socket().recv(static_cast<int>(left.count()));
    if (!d) return std::nullopt;
    if (auto m = open(*d)) return m;
  }
  return std::nullopt;
}

std::optional<FriendState> last_friend_state(const std::vector<std::vector<uint8_t>>& messages) {
  std::optional<FriendState> last;
  for (const auto& m : messages) {
    if (auto s = read_friend_state(m)) last = std::move(s);
  }
  return last;
}

}  // namespace raze::peer
