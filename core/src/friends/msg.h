#pragma once
// Friend-control messages the sharer's headset sends inside its session (type 0xA0).
// After the type byte: kind 1 ticket, 2 revoke, 3 end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "friends/ticket.h"
#include "stun/cand.h"

namespace raze {

namespace friend_msg {
struct Ticket {
  TicketId id{};
  FriendKey key{};
  uint32_t lifetime_s = 0;  // above 21600 reads as 21600
  uint32_t kbps_cap = 0;
  std::vector<Cand> cands;
  std::string name;  // cleaned
};
struct Revoke {
  TicketId id{};
};
struct End {};
}  // namespace friend_msg

using FriendMsg = std::variant<friend_msg::Ticket, friend_msg::Revoke, friend_msg::End>;

constexpr uint8_t kFriendTicketMsg = 1;
constexpr uint8_t kFriendRevokeMsg = 2;
constexpr uint8_t kFriendEndMsg = 3;
// Kind, id, key, lifetime, cap and candidate-text length.
constexpr std::size_t kMinTicketBody = 51;

// Reads the bytes after the type byte. Nothing for a short ticket or revoke, candidate text
// that runs past the end or is not valid UTF-8, or an unknown kind.
std::optional<FriendMsg> parse_friend_msg(std::span<const uint8_t> body);

// Whole messages, type byte first, as the sharer's headset writes them.
std::vector<uint8_t> ticket_message(const TicketId& id, const FriendKey& key, uint32_t lifetime_s,
                                    uint32_t kbps_cap, std::string_view cands,
                                    std::string_view name);
std::vector<uint8_t> revoke_message(const TicketId& id);
std::vector<uint8_t> end_message();

}  // namespace raze
