#pragma once
// One session's Noise transport in stateless mode: every datagram names its own nonce, so
// senders on several threads seal at once and the receiver accepts mild reordering.
// Nothing is ever rekeyed or reset; a new handshake makes a new Transport.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "crypto/primitives.h"
#include "crypto/replay_window.h"

namespace raze {

struct TransportKeys {
  crypto::Key send{};
  crypto::Key receive{};

  // The same session seen from the other end.
  TransportKeys swapped() const { return {receive, send}; }
};

class Transport {
 public:
  explicit Transport(const TransportKeys& keys) : keys_(keys) {}
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  ~Transport();

  // Appends ciphertext and 16-byte tag (plaintext.size() + 16 bytes) to the end of `out`,
  // after the header the caller has already written, and returns the nonce used. Safe from
  // any number of threads; never blocks. The plaintext must not lie inside `out` and must
  // stay within kMaxPlaintext bytes.
  uint64_t seal(std::span<const uint8_t> plaintext, std::vector<uint8_t>& out);

  // Decrypts `ciphertext` sealed under `nonce` into `out` (resized to the plaintext) and
  // returns true only if it is authentic and its nonce new; on false `out` is left empty.
  // Forged datagrams never move the replay window. The ciphertext must not lie inside `out`.
  bool open(uint64_t nonce, std::span<const uint8_t> ciphertext, std::vector<uint8_t>& out);

  static constexpr std::size_t kMaxPlaintext = 65535 - crypto::kTagSize;

 private:
  TransportKeys keys_;  // read-only after construction
  std::atomic<uint64_t> send_next_{0};
  std::mutex window_mutex_;
  ReplayWindow window_;  // guarded by window_mutex_
};

}  // namespace raze
