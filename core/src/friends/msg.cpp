/*
 * Translates friend-control messages between bytes and typed values. Parsing starts at the kind
 * byte, while the builders put the message type in front of it, so a built message must lose its
 * first byte before it is parsed. A ticket has a fixed 51-byte head, then candidate text of a
 * stated length, then a name that fills the rest.
 */
#include "friends/msg.h"

#include <algorithm>
#include <cstring>

#include "friends/label.h"
#include "lib/utf8.h"
#include "proto/wire.h"

namespace raze {
namespace {

std::string_view as_text(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::optional<FriendMsg> parse_ticket(std::span<const uint8_t> body) {
  if (body.size() < kMinTicketBody) return std::nullopt;
  const uint8_t* p = body.data();
  friend_msg::Ticket t;
  std::memcpy(t.id.data(), p + 1, t.id.size());
  std::memcpy(t.key.data(), p + 9, t.key.size());
  // A longer lifetime is cut to the maximum rather than refused.
  t.lifetime_s = std::min(wire::u32(p + 41), kMaxTicketSeconds);
  t.kbps_cap = wire::u32(p + 45);
  const std::size_t n = wire::u16(p + 49);
  // The size check above keeps this subtraction from wrapping. A 60-byte body has 9 bytes after
  // the head: a length of 10 is refused, while 4 leaves a 5-byte name.
  if (body.size() - kMinTicketBody < n) return std::nullopt;
  const std::string_view cands = as_text(body.subspan(kMinTicketBody, n));
  // Candidate text that sanitizing would change rejects the whole ticket, whereas a bad name is
  // merely repaired and filtered below.
  if (utf8::sanitize(cands) != cands) return std::nullopt;
  t.cands = parse_cands(cands);
  t.name = clean_label(utf8::sanitize(as_text(body.subspan(kMinTicketBody + n))));
  return t;
}

}  // namespace

std::optional<FriendMsg> parse_friend_msg(std::span<const uint8_t> body) {
  if (body.empty()) return std::nullopt;
  switch (body[0]) {
    case kFriendTicketMsg:
      return parse_ticket(body);
    case kFriendRevokeMsg: {
      // Extra bytes after the id are accepted and ignored.
      if (body.size() < 1 + sizeof(TicketId)) return std::nullopt;
      friend_msg::Revoke r;
      std::memcpy(r.id.data(), body.data() + 1, r.id.size());
      return r;
    }
    case kFriendEndMsg:
      return friend_msg::End{};
    default:
      return std::nullopt;
  }
}

std::vector<uint8_t> ticket_message(const TicketId& id, const FriendKey& key, uint32_t lifetime_s,
                                    uint32_t kbps_cap, std::string_view cands,
                                    std::string_view name) {
  MessageWriter w;
  w.u8(wire::kFriendControl)
      .u8(kFriendTicketMsg)
      .bytes(id)
      .bytes(key)
      .u32(lifetime_s)
      .u32(kbps_cap);
  w.u16(static_cast<uint16_t>(cands.size())).text(cands).text(name);
  return w.take();
}

std::vector<uint8_t> revoke_message(const TicketId& id) {
  MessageWriter w;
  w.u8(wire::kFriendControl).u8(kFriendRevokeMsg).bytes(id);
  return w.take();
}

std::vector<uint8_t> end_message() { return {wire::kFriendControl, kFriendEndMsg}; }

}  // namespace raze
