#include "peer/friend.h"

#include <chrono>

#include "crypto/handshake.h"
#include "fec/video_shard.h"
#include "proto/wire.h"
#include "peer/session_wire.h"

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

struct Friend::Pending {
  uint32_t id;
  HandshakeState state;
};

Friend::Friend(const Keypair& keys, Address host, const std::string& local_ip)
    : keys_(keys), host_(host), socket_(local_ip) {}

std::vector<uint8_t> Friend::hello(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
                                   const std::string& record) {
  handshake_ = std::make_shared<Pending>(Pending{id, HandshakeState::initiator(keys_, host_key)});
  MessageWriter w;
  w.u8(wire::kFriendHello).u8(wire::kVersion).u32(id).bytes(ticket);
  handshake_->state.write_message({reinterpret_cast<const uint8_t*>(record.data()), record.size()},
                                  w.out());
  return w.take();
}

bool Friend::finish(std::span<const uint8_t> reply, std::string* info) {
  if (!handshake_ || reply.size() < 6 || reply[0] != wire::kHandshakeReply ||
      wire::u32(reply.data() + 2) != handshake_->id) {
    return false;
  }
  std::vector<uint8_t> payload;
  if (!handshake_->state.read_message(reply.subspan(6), payload)) return false;
  const auto keys = handshake_->state.split();
  if (!keys) return false;
  transport_ = std::make_unique<Transport>(*keys);
  session_id_ = handshake_->id;
  if (info) info->assign(payload.begin(), payload.end());
  return true;
}

bool Friend::join(uint32_t id, const TicketId& ticket, const crypto::Key& host_key,
                  const std::string& record, std::string* info, int timeout_ms) {
  transport_.reset();
  socket_.send(hello(id, ticket, host_key, record), host_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!transport_ && std::chrono::steady_clock::now() < deadline) {
    const auto reply = socket_.recv(50);
    if (reply) finish(*reply, info);
  }
  if (!transport_) return false;
  const uint8_t ping[9] = {wire::kPing, 9, 8, 7, 6, 5, 4, 3, 2};
  send(ping);
  for (int tries = 0; tries < 1000; ++tries) {
    const auto m = recv(timeout_ms);
    if (!m) return false;
    if (!m->empty() && (*m)[0] == wire::kPingReply) return true;
  }
  return false;
}

std::vector<uint8_t> Friend::seal(std::span<const uint8_t> plaintext) {
  return seal_session(*transport_, session_id_, plaintext);
}

void Friend::send(std::span<const uint8_t> plaintext) { socket_.send(seal(plaintext), host_); }

std::optional<std::vector<uint8_t>> Friend::open(std::span<const uint8_t> d) {
  return open_session(transport_.get(), session_id_, d);
}

std::optional<std::vector<uint8_t>> Friend::recv(int timeout_ms) {
  // Punching probes and other strays are skipped, within the same overall wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (int skipped = 0; skipped < 100000; ++skipped) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const auto d = socket_.recv(static_cast<int>(left.count()));
    if (!d) return std::nullopt;
    if (auto m = open(*d)) return m;
  }
  return std::nullopt;
}

std::vector<std::vector<uint8_t>> Friend::drain(int quiet_ms) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < 100000; ++i) {
    auto m = recv(quiet_ms);
    if (!m) break;
    out.push_back(std::move(*m));
  }
  return out;
}

std::optional<FriendState> last_friend_state(const std::vector<std::vector<uint8_t>>& messages) {
  std::optional<FriendState> last;
  for (const auto& m : messages) {
    if (auto s = read_friend_state(m)) last = std::move(s);
  }
  return last;
}

}  // namespace raze::peer
