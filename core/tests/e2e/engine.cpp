#include "engine.h"

#include "proto/wire.h"

namespace raze::e2e {

std::vector<uint8_t> ping(uint64_t stamp) {
  MessageWriter w;
  w.u8(wire::kPing).u64(stamp);
  return w.take();
}

std::vector<uint8_t> input(uint32_t seq, std::vector<uint8_t> events) {
  MessageWriter w;
  w.u8(wire::kInput).u32(seq).bytes(events);
  return w.take();
}

std::vector<uint8_t> key_event(uint16_t code, bool down) {
  MessageWriter w;
  w.u8(1).u16(code).u16(0xBEEF).u8(down ? 1 : 0);
  return w.take();
}

std::optional<uint32_t> ack_of(const std::vector<uint8_t>& m) {
  if (m.size() != 5 || m[0] != wire::kInputAck) return std::nullopt;
  return wire::u32(m.data() + 1);
}

int count_byes(peer::Headset& hs, int quiet_ms) {
  int byes = 0;
  for (const auto& m : hs.drain(quiet_ms)) byes += m.size() == 1 && m[0] == wire::kBye;
  return byes;
}

}  // namespace raze::e2e
