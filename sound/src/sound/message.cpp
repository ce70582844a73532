#include "sound/message.h"

#include <limits>

#include "proto/wire.h"

namespace raze {

bool write_sound(std::vector<uint8_t>& out, uint32_t sequence, Micros capture_us,
                 std::span<const uint8_t> packet, std::span<const uint8_t> previous) {
  out.clear();
  if (packet.size() > std::numeric_limits<uint16_t>::max()) return false;
  MessageWriter(out)
      .u8(wire::kSound)
      .u32(sequence)
      .u64(capture_us)
      .u16(static_cast<uint16_t>(packet.size()))
      .bytes(packet)
      .bytes(previous);
  return true;
}

}  // namespace raze
