#pragma once
// The sound message: the plaintext of one session datagram carrying a 10 ms Opus packet
// and, for loss cover, the packet before it.
//
//   0  u8   type (wire::kSound)
//   1  u32  sequence number
//   5  u64  capture time of the packet's first sample, engine clock µs
//   13 u16  packet length n
//   15 n    packet
//   15+n    previous packet (the rest; empty in the first message)

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "clock/clock.h"

namespace raze {

constexpr std::size_t kSoundHeader = 15;

// Replaces the contents of `out` with the message, reusing its capacity. False (and `out`
// left empty) when the packet is too long for its 16-bit length.
bool write_sound(std::vector<uint8_t>& out, uint32_t sequence, Micros capture_us,
                 std::span<const uint8_t> packet, std::span<const uint8_t> previous);

}  // namespace raze
