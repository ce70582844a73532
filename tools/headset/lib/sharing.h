#pragma once
// Sharing with friends, both ends. The sharer offers the host a ticket naming the friend's
// key; the friend needs the ticket id for its hello and the host's key to handshake with (a
// friend is not paired), and gets both from the sharer as one line of text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/primitives.h"
#include "friends/state.h"
#include "friends/ticket.h"
#include "lib/result.h"

namespace raze::sim {

struct FriendTicket {
  TicketId id{};
  crypto::Key host_key{};
};

// "ticket=<16 hex digits>;host=<64 hex digits>".
std::string ticket_text(const FriendTicket& t);
Result<FriendTicket> parse_ticket_text(std::string_view text);

TicketId random_ticket_id();

// What the sharer grants one friend.
struct TicketOffer {
  TicketId id{};
  FriendKey friend_key{};
  uint32_t lifetime_s = 600;
  uint32_t kbps_cap = 0;  // 0: no cap
  std::string cands;      // the friend's address candidates, for the host's punching
  std::string name = "Friend";
};

// The sharer's view of its friends, from the host's friend state messages.
struct SharingSummary {
  bool offered = false;
  uint64_t ticket_sends = 0;
  bool listed = false;  // the host listed the ticket: it holds it
  uint64_t states = 0;  // friend state messages received
  uint8_t limit = 0;    // 0: the host does not share with friends right now
  uint32_t capacity_kbps = 0;
  std::optional<FriendRow> row;  // our ticket's, the newest
  bool watched = false;          // a friend watched on our ticket at some point
  std::string host_cands;
};

// "offered", "watching", "refused", "gone".
std::string_view grant_state_name(uint8_t state);
// "unknown", "lan", "direct", "relay".
std::string_view path_name(uint8_t path);

}  // namespace raze::sim
