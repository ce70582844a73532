#include "crypto/replay_window.h"

namespace raze {

void ReplayWindow::shift_up(uint64_t s) {
  if (s >= kSize) {
    seen_.fill(0);
    return;
  }
  const auto words = static_cast<std::size_t>(s / 64);
  const auto bits = static_cast<unsigned>(s % 64);
  for (std::size_t i = kWords; i-- > 0;) {
    uint64_t w = 0;
    if (i >= words) {
      w = seen_[i - words] << bits;
      if (bits != 0 && i > words) w |= seen_[i - words - 1] >> (64 - bits);
    }
    seen_[i] = w;
  }
}

bool ReplayWindow::accept(uint64_t nonce) {
  // Noise reserves the last nonce; accepting it would wrap next_ to 0 and reopen the window.
  if (nonce == kReserved) return false;
  if (nonce >= next_) {
    shift_up(nonce - next_ + 1);
    set(0);
    next_ = nonce + 1;
    return true;
  }
  const uint64_t d = next_ - 1 - nonce;
  if (d >= kSize || bit(d)) return false;
  set(d);
  return true;
}

}  // namespace raze
