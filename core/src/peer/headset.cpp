#include "peer/headset.h"

#include "crypto/handshake.h"
#include "lib/records.h"
#include "pair/derive.h"
#include "pair/pending.h"
#include "proto/wire.h"
#include "peer/session_wire.h"

namespace raze::peer {

struct Headset::Pending {
  uint32_t id;
  HandshakeState state;
};

Headset::Headset(const Keypair& keys, Address host, const std::string& local_ip)
    : keys_(keys), host_(host), socket_(local_ip) {}

std::string Headset::key_hex() const { return to_hex(keys_.public_key); }

std::optional<Headset::Identity> Headset::identify(uint32_t id, int timeout_ms) {
  MessageWriter w;
  w.u8(wire::kIdentityRequest).u8(wire::kVersion).u32(id);
  socket_.send(w.out(), host_);
  const auto reply = socket_.recv(timeout_ms);
  if (!reply || reply->size() < 38 || (*reply)[0] != wire::kIdentityReply) return std::nullopt;
  Identity out;
  std::copy(reply->begin() + 6, reply->begin() + 38, out.key.begin());
  out.name.assign(reply->begin() + 38, reply->end());
  return out;
}

Headset::Commit Headset::commit(uint32_t id) {
  Commit c;
  c.id = id;
  c.nonce = os_nonce().value_or(PairNonce{});
  return c;
}

std::vector<uint8_t> Headset::commit_datagram(const Commit& c) const {
  const auto digest = commitment(keys_.public_key, c.nonce);
  MessageWriter w;
  w.u8(wire::kPairCommit).u8(wire::kVersion).u32(c.id).bytes(*digest);
  return w.take();
}

std::vector<uint8_t> Headset::reveal_datagram(const Commit& c, const std::string& name) const {
  MessageWriter w;
  w.u8(wire::kPairReveal).u8(wire::kVersion).u32(c.id).bytes(keys_.public_key).bytes(c.nonce);
  w.text(name);
  return w.take();
}

std::optional<uint32_t> Headset::code_from_reply(const Commit& c, const Keypair& headset,
                                                 std::span<const uint8_t> reply) {
  if (reply.size() < 54 || reply[0] != wire::kPairReply) return std::nullopt;
  return code(headset.public_key, c.nonce, reply.subspan<6, 32>(), reply.subspan<38, 16>());
}

std::vector<uint8_t> Headset::hello(uint32_t id, const crypto::Key& host_key,
                                    const std::string& record) {
  handshake_ = std::make_shared<Pending>(Pending{id, HandshakeState::initiator(keys_, host_key)});
  MessageWriter w;
  w.u8(wire::kHello).u8(wire::kVersion).u32(id);
  handshake_->state.write_message({reinterpret_cast<const uint8_t*>(record.data()), record.size()},
                                  w.out());
  return w.take();
}

bool Headset::finish(std::span<const uint8_t> reply, std::string* info) {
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

bool Headset::connect(uint32_t id, const crypto::Key& host_key, const std::string& record,
                      std::string* info, int timeout_ms) {
  socket_.send(hello(id, host_key, record), host_);
  // A transport left from an earlier session must not pass for this handshake's.
  bool finished = false;
  for (int tries = 0; tries < 20 && !finished; ++tries) {
    const auto reply = socket_.recv(timeout_ms);
    if (!reply) return false;
    finished = finish(*reply, info);
  }
  if (!finished) return false;
  const uint8_t ping[9] = {wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8};
  send(ping);
  for (int tries = 0; tries < 20; ++tries) {
    const auto m = recv(timeout_ms);
    if (!m) return false;
    if (!m->empty() && (*m)[0] == wire::kPingReply) return true;
  }
  return false;
}

std::vector<uint8_t> Headset::seal(std::span<const uint8_t> plaintext) {
  return seal_session(*transport_, session_id_, plaintext);
}

void Headset::send(std::span<const uint8_t> plaintext) { socket_.send(seal(plaintext), host_); }

std::optional<std::vector<uint8_t>> Headset::open(std::span<const uint8_t> d) {
  return open_session(transport_.get(), session_id_, d);
}

std::optional<std::vector<uint8_t>> Headset::recv(int timeout_ms) {
  for (int skipped = 0; skipped < 1000; ++skipped) {
    const auto d = socket_.recv(timeout_ms);
    if (!d) return std::nullopt;
    if (auto m = open(*d)) return m;
  }
  return std::nullopt;
}

std::vector<std::vector<uint8_t>> Headset::drain(int quiet_ms) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < 100000; ++i) {
    auto m = recv(quiet_ms);
    if (!m) break;
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace raze::peer
