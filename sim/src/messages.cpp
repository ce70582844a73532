#include "messages.h"

#include "proto/wire.h"

namespace raze::sim {

std::vector<uint8_t> ping_message(Micros local_now) {
  W w;
  w.u8(wire::kPing).u64(local_now);
  return w.take();
}

std::vector<uint8_t> frame_report(uint8_t stream, uint32_t frame, Micros complete_host,
                                  Micros first_host) {
  W w;
  w.u8(wire::kFrameReport).u8(stream).u32(frame).u64(complete_host).u64(first_host).u8(1);
  return w.take();
}

std::vector<uint8_t> key_frame_request(uint8_t stream, bool full) {
  W w;
  w.u8(wire::kKeyFrameRequest).u8(stream).u8(full ? 1 : 0);
  return w.take();
}

std::vector<uint8_t> bye_message() { return {wire::kBye}; }

std::vector<uint8_t> input_message(uint32_t sequence, std::span<const uint8_t> events) {
  W w;
  w.u8(wire::kInput).u32(sequence).bytes(events);
  return w.take();
}

std::optional<PingReply> read_ping_reply(std::span<const uint8_t> m) {
  if (m.size() < 17 || m[0] != wire::kPingReply) return std::nullopt;
  return PingReply{wire::u64(m.data() + 1), wire::u64(m.data() + 9)};
}

std::optional<uint32_t> read_input_ack(std::span<const uint8_t> m) {
  if (m.size() < 5 || m[0] != wire::kInputAck) return std::nullopt;
  return wire::u32(m.data() + 1);
}

std::optional<SoundMessage> read_sound(std::span<const uint8_t> m) {
  if (m.size() < 15 || m[0] != wire::kSound) return std::nullopt;
  const std::size_t n = wire::u16(m.data() + 13);
  if (m.size() < 15 + n) return std::nullopt;
  return SoundMessage{wire::u32(m.data() + 1), wire::u64(m.data() + 5), m.subspan(15, n),
                      m.subspan(15 + n)};
}

}  // namespace raze::sim
