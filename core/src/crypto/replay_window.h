#pragma once
// Sliding window of the last 1024 nonces accepted from a peer. Datagrams may arrive out of
// order (senders on several threads share one counter), so any nonce within 1023 of the
// highest one seen is accepted once.

#include <array>
#include <cstdint>

namespace raze {

class ReplayWindow {
 public:
  static constexpr uint64_t kSize = 1024;
  static constexpr uint64_t kReserved = UINT64_MAX;

  // Records `nonce` and returns true if it is new and not older than the window. The reserved
  // nonce 2^64-1 is never accepted.
  bool accept(uint64_t nonce);

  // One more than the highest nonce accepted so far.
  uint64_t next() const { return next_; }

 private:
  static constexpr std::size_t kWords = kSize / 64;

  bool bit(uint64_t d) const { return (seen_[d / 64] >> (d % 64)) & 1u; }
  void set(uint64_t d) { seen_[d / 64] |= uint64_t{1} << (d % 64); }
  void shift_up(uint64_t s);

  // Bit d set: nonce next_ - 1 - d was accepted. Word 0 is least significant.
  std::array<uint64_t, kWords> seen_{};
  uint64_t next_ = 0;
};

}  // namespace raze
