#pragma once
// A fresh id for a handshake or a pairing: random, or the clock's when the system gives no
// randomness.

#include <cstdint>

#include "clock/clock.h"
#include "pair/pending.h"
#include "proto/wire.h"

namespace raze::sim {

inline uint32_t random_id() {
  const auto n = os_nonce();
  return n ? wire::u32(n->data()) : static_cast<uint32_t>(now_us());
}

}  // namespace raze::sim
