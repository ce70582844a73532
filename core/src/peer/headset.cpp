#include "peer/headset.h"

#include "lib/records.h"
#include "pair/derive.h"
#include "pair/pending.h"
#include "proto/wire.h"

namespace raze::peer {

Headset::Headset(const Keypair& keys, Address host, const std::string& local_ip)
    : SessionPeer(keys, host, local_ip) {}

std::string Headset::key_hex() const { return to_hex(keys().public_key); }

std::optional<Headset::Identity> Headset::identify(uint32_t id, int timeout_ms) {
  MessageWriter w;
  w.u8(wire::kIdentityRequest).u8(wire::kVersion).u32(id);
  socket().send(w.out(), host());
  const auto reply = socket().recv(timeout_ms);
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
  const auto digest = commitment(keys().public_key, c.nonce);
  MessageWriter w;
  w.u8(wire::kPairCommit).u8(wire::kVersion).u32(c.id).bytes(*digest);
  return w.take();
}

std::vector<uint8_t> Headset::reveal_datagram(const Commit& c, const std::string& name) const {
  MessageWriter w;
  w.u8(wire::kPairReveal).u8(wire::kVersion).u32(c.id).bytes(keys().public_key).bytes(c.nonce);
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
  MessageWriter w;
  w.u8(wire::kHello).u8(wire::kVersion).u32(id);
  return hello_after(w, id, host_key, record);
}

bool Headset::connect(uint32_t id, const crypto::Key& host_key, const std::string& record,
                      std::string* info, int timeout_ms) {
  socket().send(hello(id, host_key, record), host());
  // A transport left from an earlier session must not pass for this handshake's.
  bool finished = false;
  for (int tries = 0; tries < 20 && !finished; ++tries) {
    const auto reply = socket().recv(timeout_ms);
    if (!reply) return false;
    finished = finish(*reply, info);
  }
  if (!finished) return false;
  const uint8_t ping[9] = {wire::kPing, 1, 2, 3, 4, 5, 6, 7, 8};
  return confirm(ping, timeout_ms, 20);
}

std::optional<std::vector<uint8_t>> Headset::recv(int timeout_ms) {
  for (int skipped = 0; skipped < 1000; ++skipped) {
    const auto d = socket().recv(timeout_ms);
    if (!d) return std::nullopt;
    if (auto m = open(*d)) return m;
  }
  return std::nullopt;
}

}  // namespace raze::peer
