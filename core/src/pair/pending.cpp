#include "pair/pending.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

#include "pair/clean_name.h"
#include "proto/wire.h"

namespace raze {
namespace {

std::vector<uint8_t> done_datagram(uint32_t id, Answer answer) {
  MessageWriter w;
  w.u8(wire::kPairDone).u8(wire::kVersion).u32(id).u8(static_cast<uint8_t>(answer));
  return w.take();
}

}  // namespace

std::optional<PairNonce> os_nonce() {
  PairNonce nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return std::nullopt;
  return nonce;
}

Pending::Pending(uint32_t id, const Address& peer, const Digest& commitment,
                 const PairNonce& host_nonce, Micros created)
    : id_(id), peer_(peer), commitment_(commitment), host_nonce_(host_nonce), created_(created) {}

std::optional<Pending> Pending::create(uint32_t id, const Address& peer, const Digest& commitment,
                                       Micros now) {
  const auto nonce = os_nonce();
  if (!nonce) return std::nullopt;
  return Pending(id, peer, commitment, *nonce, now);
}

std::vector<uint8_t> Pending::reply(std::span<const uint8_t, 32> host_key) const {
  MessageWriter w;
  w.u8(wire::kPairReply).u8(wire::kVersion).u32(id_).bytes(host_key).bytes(host_nonce_);
  return w.take();
}

std::optional<uint32_t> Pending::on_reveal(std::span<const uint8_t, 32> host_key,
                                           std::span<const uint8_t> reveal) {
  if (reveal.size() < wire::kMinPairReveal) return std::nullopt;
  const auto key = reveal.subspan<wire::kPlainHeader, 32>();
  const auto nonce = reveal.subspan<wire::kPlainHeader + 32, 16>();
  const auto recomputed = raze::commitment(key, nonce);
  if (!recomputed ||
      CRYPTO_memcmp(recomputed->data(), commitment_.data(), commitment_.size()) != 0) {
    return std::nullopt;
  }
  const auto c = raze::code(key, nonce, host_key, host_nonce_);
  if (!c) return std::nullopt;

  PublicKey k{};
  std::copy(key.begin(), key.end(), k.begin());
  revealed_key_ = k;
  name_ = clean_name(reveal.subspan(wire::kMinPairReveal));
  code_ = *c;
  return code_;
}

std::vector<uint8_t> Pending::done(Answer answer) const { return done_datagram(id_, answer); }

std::vector<uint8_t> closed(uint32_t id) { return done_datagram(id, Answer::None); }

}  // namespace raze
