#include "session_messages.h"

#include "proto/wire.h"

namespace raze::sim {

std::vector<uint8_t> ping_message(Micros local_now) {
  MessageWriter w;
  w.u8(wire::kPing).u64(local_now);
  return w.take();
}

std::vector<uint8_t> frame_report(uint8_t stream, uint32_t frame, Micros complete_host,
                                  Micros first_host) {
  MessageWriter w;
  w.u8(wire::kFrameReport).u8(stream).u32(frame).u64(complete_host).u64(first_host).u8(1);
  return w.take();
}

std::vector<uint8_t> key_frame_request(uint8_t stream, bool full) {
  MessageWriter w;
  w.u8(wire::kKeyFrameRequest).u8(stream).u8(full ? 1 : 0);
  return w.take();
}

std::vector<uint8_t> bye_message() { return {wire::kBye}; }

std::vector<uint8_t> input_message(uint32_t sequence, std::span<const uint8_t> events) {
  MessageWriter w;
  w.u8(wire::kInput).u32(sequence).bytes(events);
  return w.take();
}

std::vector<uint8_t> shape_resend_request(uint32_t shape) {
  MessageWriter w;
  w.u8(wire::kShapeResend).u32(shape);
  return w.take();
}

std::vector<uint8_t> statistics_message(const Statistics& s) {
  MessageWriter w;
  w.u8(wire::kStatistics).u8(s.streams).u32(s.rtt_us);
  w.u64(s.frames_complete).u64(s.frames_lost).u64(s.shards).u64(s.shards_rebuilt);
  w.u64(s.received_bytes).u32(s.sound_decoded);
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

std::optional<CursorPosition> read_cursor_position(std::span<const uint8_t> m) {
  if (m.size() < 15 || m[0] != wire::kCursorPosition) return std::nullopt;
  const uint8_t* p = m.data();
  return CursorPosition{wire::u32(p + 1), p[5],       wire::u16(p + 6),
                        wire::u16(p + 8), p[10] != 0, wire::u32(p + 11)};
}

std::optional<ShapePiece> read_shape_piece(std::span<const uint8_t> m) {
  constexpr std::size_t kHeader = 21;
  if (m.size() < kHeader || m[0] != wire::kCursorShape) return std::nullopt;
  const uint8_t* p = m.data();
  ShapePiece s{wire::u32(p + 1),  wire::u16(p + 5),  wire::u16(p + 7),  wire::u16(p + 9),
               wire::u16(p + 11), wire::u32(p + 13), wire::u32(p + 17), m.subspan(kHeader)};
  // A piece must lie inside the image its header describes.
  if (uint64_t{s.width} * s.height * 4 != s.total) return std::nullopt;
  if (uint64_t{s.offset} + s.bytes.size() > s.total) return std::nullopt;
  return s;
}

std::optional<Colours> read_colours(std::span<const uint8_t> m) {
  if (m.size() < 4 || m[0] != wire::kColours) return std::nullopt;
  const std::size_t n = std::size_t{m[2]} * m[3] * 3;
  if (m.size() < 4 + n) return std::nullopt;
  return Colours{m[1], m[2], m[3], m.subspan(4, n)};
}

std::optional<bool> read_text_focus(std::span<const uint8_t> m) {
  if (m.size() < 2 || m[0] != wire::kTextFocus) return std::nullopt;
  return m[1] != 0;
}

}  // namespace raze::sim
