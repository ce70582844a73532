#include "crypto/transport.h"

#include <cassert>

namespace raze {

Transport::~Transport() { crypto::wipe(&keys_, sizeof keys_); }

uint64_t Transport::seal(std::span<const uint8_t> plaintext, std::vector<uint8_t>& out) {
  assert(plaintext.size() <= kMaxPlaintext);
  const uint64_t nonce = send_next_.fetch_add(1, std::memory_order_relaxed);
  const std::size_t at = out.size();
  out.resize(at + plaintext.size() + crypto::kTagSize);
  crypto::aead_seal(keys_.send, nonce, {}, plaintext, out.data() + at);
  return nonce;
}

bool Transport::open(uint64_t nonce, std::span<const uint8_t> ciphertext,
                     std::vector<uint8_t>& out) {
  if (ciphertext.size() < crypto::kTagSize) {
    out.clear();
    return false;
  }
  out.resize(ciphertext.size());
  if (!crypto::aead_open(keys_.receive, nonce, {}, ciphertext, out.data())) {
    out.clear();
    return false;
  }
  out.resize(ciphertext.size() - crypto::kTagSize);
  bool fresh = false;
  {
    const std::lock_guard lock(window_mutex_);
    fresh = window_.accept(nonce);
  }
  if (!fresh) out.clear();
  return fresh;
}

}  // namespace raze
