#pragma once
// Friend tickets: what the sharer's headset grants one friend, kept by 8-byte ticket id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "stun/cand.h"

namespace raze {

using TicketId = std::array<uint8_t, 8>;
using FriendKey = std::array<uint8_t, 32>;

enum class GrantState : uint8_t { Offered = 0, Watching = 1, Refused = 2, Gone = 3 };

struct Grant {
  std::vector<Cand> cands;
  std::string name;  // already cleaned by clean_label
  FriendKey key{};
  Micros expires = 0;
  uint32_t kbps_cap = 0;  // 0: no cap
  GrantState state = GrantState::Offered;
  uint8_t path = 0;    // FriendPath while watching
  std::string sharer;  // key text of the headset session that gave it
};

constexpr uint32_t kMinTicketSeconds = 60;
constexpr uint32_t kMaxTicketSeconds = 21600;
constexpr std::size_t kMaxTickets = 16;

// When a ticket given at `now` with `lifetime_s` runs out (lifetime kept within 60..21600 s).
Micros ticket_expiry(Micros now, uint32_t lifetime_s);

inline bool expired(const Grant& g, Micros now) { return now >= g.expires; }

// At most kMaxTickets tickets. Not thread-safe; the host guards it with one mutex.
class Tickets {
 public:
  // Drops every ticket that has run out by `now`.
  void purge(Micros now);
  // Stores (or replaces) `grant` under `id` when there is room or `id` is already held.
  // False when the map is full and the ticket was dropped.
  bool offer(const TicketId& id, Grant grant);

  Grant* find(const TicketId& id);
  bool erase(const TicketId& id) { return map_.erase(id) > 0; }
  void clear() { map_.clear(); }
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  std::map<TicketId, Grant>& all() { return map_; }
  const std::map<TicketId, Grant>& all() const { return map_; }

 private:
  std::map<TicketId, Grant> map_;
};

}  // namespace raze
