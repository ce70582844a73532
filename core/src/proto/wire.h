#pragma once
// Every wire constant of the datagram protocol, and little-endian reading and writing.
//
// Plain datagrams (types 1-11): type, version byte (1), 4-byte id, body.
// Session message (type 16): type, session id (u32), nonce (u64), sealed payload + 16-byte tag.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace raze::wire {

// --- protocol constants ---
constexpr uint8_t kVersion = 1;
constexpr std::size_t kMaxDatagram = 65536;
constexpr std::size_t kPlainHeader = 6;     // type, version, id
constexpr std::size_t kSessionHeader = 13;  // type, id, nonce
constexpr std::size_t kTagSize = 16;

// Plain datagram types.
constexpr uint8_t kHello = 1;
constexpr uint8_t kHandshakeReply = 2;
constexpr uint8_t kIdentityRequest = 4;
constexpr uint8_t kIdentityReply = 5;
constexpr uint8_t kPairCommit = 6;
constexpr uint8_t kPairReply = 7;
constexpr uint8_t kPairReveal = 8;
constexpr uint8_t kPairDone = 9;
constexpr uint8_t kOtherVersion = 10;
constexpr uint8_t kFriendHello = 11;
constexpr uint8_t kSession = 16;

constexpr std::size_t kMinHello = 7;
constexpr std::size_t kMinIdentityRequest = 6;
constexpr std::size_t kMinPairCommit = 38;
constexpr std::size_t kMinPairReveal = 54;
constexpr std::size_t kMinFriendHello = 110;
constexpr std::size_t kMinSession = 14;

// Where the fields of a session datagram and of a friend hello start.
constexpr std::size_t kSessionIdAt = 1;
constexpr std::size_t kSessionNonceAt = 5;
constexpr std::size_t kFriendTicketAt = 6;  // 8-byte ticket id
constexpr std::size_t kFriendNoiseAt = 14;  // the first Noise message
constexpr std::size_t kInputEventsAt = 5;   // after an input message's type and sequence number

// Session plaintext types, headset to host.
constexpr uint8_t kPing = 0x30;
constexpr uint8_t kInput = 0x40;
constexpr uint8_t kShapeResend = 0x52;
constexpr uint8_t kStatistics = 0x60;
constexpr uint8_t kKeyFrameRequest = 0x61;
constexpr uint8_t kFrameReport = 0x62;
constexpr uint8_t kBye = 0x70;
constexpr uint8_t kFriendControl = 0xA0;

constexpr std::size_t kMinPing = 9;
constexpr std::size_t kMinInput = 5;
constexpr std::size_t kMinShapeResend = 5;
constexpr std::size_t kMinStatistics = 50;
constexpr std::size_t kMinKeyFrameRequest = 2;
constexpr std::size_t kMinFrameReport = 14;

// Session plaintext types, host to headset.
constexpr uint8_t kVideoShard = 0x20;
constexpr uint8_t kPingReply = 0x31;
constexpr uint8_t kInputAck = 0x41;
constexpr uint8_t kCursorPosition = 0x50;
constexpr uint8_t kCursorShape = 0x51;
constexpr uint8_t kSound = 0x80;
constexpr uint8_t kColours = 0x90;
constexpr uint8_t kTextFocus = 0x91;
constexpr uint8_t kFriendState = 0xA1;

// A cursor-shape piece's header before its RGBA bytes.
constexpr std::size_t kShapeHeader = 21;

// STUN messages share the socket: byte 0 below 64 and the RFC 5389 magic cookie at 4-7.
constexpr std::size_t kMinStun = 20;
constexpr uint8_t kStunCookie[4] = {0x21, 0x12, 0xA4, 0x42};

// --- little-endian helpers ---
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t u64(const uint8_t* p) {
  return static_cast<uint64_t>(u32(p)) | (static_cast<uint64_t>(u32(p + 4)) << 32);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A session datagram taken apart; nothing when it is shorter than kMinSession or of another type.
struct SessionParts {
  uint32_t id = 0;
  uint64_t nonce = 0;
  std::span<const uint8_t> sealed;
};
inline std::optional<SessionParts> session_parts(std::span<const uint8_t> d) {
  if (d.size() < kMinSession || d[0] != kSession) return std::nullopt;
  return SessionParts{u32(d.data() + kSessionIdAt), u64(d.data() + kSessionNonceAt),
                      d.subspan(kSessionHeader)};
}

inline bool is_stun(std::span<const uint8_t> d) {
  return d.size() >= kMinStun && d[0] < 64 && std::memcmp(d.data() + 4, kStunCookie, 4) == 0;
}

}  // namespace raze::wire

namespace raze {

// Appends bytes and little-endian integers to a reusable buffer: how every message is written.
class MessageWriter {
 public:
  MessageWriter() = default;
  explicit MessageWriter(std::vector<uint8_t>& reuse) : buf_(&reuse) { buf_->clear(); }

  MessageWriter& u8(uint8_t v) {
    out().push_back(v);
    return *this;
  }
  MessageWriter& u16(uint16_t v) {
    out().push_back(static_cast<uint8_t>(v));
    out().push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  MessageWriter& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out().push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  MessageWriter& u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out().push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  MessageWriter& bytes(std::span<const uint8_t> b) {
    out().insert(out().end(), b.begin(), b.end());
    return *this;
  }
  MessageWriter& text(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    out().insert(out().end(), p, p + s.size());
    return *this;
  }

  std::vector<uint8_t>& out() { return buf_ ? *buf_ : own_; }
  std::vector<uint8_t> take() { return std::move(out()); }

 private:
  std::vector<uint8_t> own_;
  std::vector<uint8_t>* buf_ = nullptr;
};

// One input event of an input message.
struct InputEvent {
  enum class Kind : uint8_t { Key = 1, Absolute, Relative, Button, Wheel, Option, Text };
  Kind kind{};
  uint8_t stream = 0;  // absolute pointer only
  int32_t a = 0;       // key code, x, dx, button, vertical, option number
  int32_t b = 0;       // down, y, dy, down, horizontal, value
  uint32_t code = 0;   // text: Unicode scalar value

  // The next event at `pos`, advancing `pos` past it; nothing at the end of the message,
  // on an unknown type or on a cut-short event.
  static std::optional<InputEvent> read(std::span<const uint8_t> msg, std::size_t& pos);
};

// The type-10 answer for a type 1, 4, 6 or 8 datagram of at least 6 bytes with another version.
std::optional<std::vector<uint8_t>> other_version_reply(std::span<const uint8_t> datagram,
                                                        std::string_view host_name);

}  // namespace raze

namespace raze::wire {

// Session messages from a headset or a friend, taken apart; nothing when too short or of
// another type.
struct KeyFrameRequest {
  uint8_t stream = 0;
  bool full = false;  // a key frame asked for; otherwise a loss report
};
std::optional<KeyFrameRequest> read_key_frame_request(std::span<const uint8_t> m);

struct FrameReport {
  uint8_t stream = 0;
  uint32_t frame = 0;
  uint64_t first = 0;   // the headset's first and second stamps of the frame
  uint64_t second = 0;  // 0 in the short form
  bool whole = false;
};
std::optional<FrameReport> read_frame_report(std::span<const uint8_t> m);

// The reply to ping `m`: its 8 bytes echoed, then `now`. Nothing for a short ping.
std::optional<std::vector<uint8_t>> ping_reply(std::span<const uint8_t> m, uint64_t now);

}  // namespace raze::wire
