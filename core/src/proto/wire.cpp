#include "proto/wire.h"

namespace raze {

std::optional<InputEvent> InputEvent::read(std::span<const uint8_t> msg, std::size_t& pos) {
  if (pos >= msg.size()) return std::nullopt;
  const uint8_t type = msg[pos];
  static constexpr std::size_t kLength[] = {0, 6, 6, 5, 3, 5, 6, 5};
  if (type < 1 || type > 7 || msg.size() - pos < kLength[type]) return std::nullopt;
  const uint8_t* p = msg.data() + pos + 1;
  InputEvent e;
  e.kind = static_cast<Kind>(type);
  switch (e.kind) {
    case Kind::Key:  // code, an unused u16, down
      e.a = wire::u16(p);
      e.b = p[4] != 0;
      break;
    case Kind::Absolute:
      e.stream = p[0] % 4;
      e.a = wire::u16(p + 1);
      e.b = wire::u16(p + 3);
      break;
    case Kind::Relative:
    case Kind::Wheel:
      e.a = static_cast<int16_t>(wire::u16(p));
      e.b = static_cast<int16_t>(wire::u16(p + 2));
      break;
    case Kind::Button:
      e.a = p[0];
      e.b = p[1] != 0;
      break;
    case Kind::Option:
      e.a = p[0];
      e.b = static_cast<int32_t>(wire::u32(p + 1));
      break;
    case Kind::Text:
      e.code = wire::u32(p);
      break;
  }
  pos += kLength[type];
  return e;
}

std::optional<std::vector<uint8_t>> other_version_reply(std::span<const uint8_t> d,
                                                        std::string_view host_name) {
  if (d.size() < wire::kPlainHeader || d[1] == wire::kVersion) return std::nullopt;
  if (d[0] != wire::kHello && d[0] != wire::kIdentityRequest && d[0] != wire::kPairCommit &&
      d[0] != wire::kPairReveal) {
    return std::nullopt;
  }
  MessageWriter w;
  w.u8(wire::kOtherVersion).u8(wire::kVersion).bytes(d.subspan(2, 4)).text(host_name);
  return w.take();
}

}  // namespace raze

namespace raze::wire {

std::optional<KeyFrameRequest> read_key_frame_request(std::span<const uint8_t> m) {
  if (m.size() < kMinKeyFrameRequest || m[0] != kKeyFrameRequest) return std::nullopt;
  return KeyFrameRequest{m[1], m.size() > 2 && (m[2] & 1)};
}

std::optional<FrameReport> read_frame_report(std::span<const uint8_t> m) {
  if (m.size() < kMinFrameReport || m[0] != kFrameReport) return std::nullopt;
  const uint8_t* p = m.data();
  FrameReport r{p[1], u32(p + 2), u64(p + 6), 0, false};
  std::size_t flag_at = 14;
  if (m.size() >= 22) {
    r.second = u64(p + 14);
    flag_at = 22;
  }
  r.whole = m.size() > flag_at && (p[flag_at] & 1);
  return r;
}

std::optional<std::vector<uint8_t>> ping_reply(std::span<const uint8_t> m, uint64_t now) {
  if (m.size() < kMinPing || m[0] != kPing) return std::nullopt;
  MessageWriter w;
  w.u8(kPingReply).bytes(m.subspan(1, 8)).u64(now);
  return w.take();
}

}  // namespace raze::wire
