#include "friends/ticket.h"

#include <algorithm>

namespace raze {

Micros ticket_expiry(Micros now, uint32_t lifetime_s) {
  return now + Micros{std::clamp(lifetime_s, kMinTicketSeconds, kMaxTicketSeconds)} * kSeconds;
}

void Tickets::purge(Micros now) {
  std::erase_if(map_, [now](const auto& e) { return expired(e.second, now); });
}

bool Tickets::offer(const TicketId& id, Grant grant) {
  if (map_.size() >= kMaxTickets && !map_.contains(id)) return false;
  map_[id] = std::move(grant);
  return true;
}

Grant* Tickets::find(const TicketId& id) {
  const auto it = map_.find(id);
  return it == map_.end() ? nullptr : &it->second;
}

}  // namespace raze
