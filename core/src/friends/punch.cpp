/*
 * Filters punch targets and keeps one deadline per ticket. A caller told true by start() runs the
 * thread, which polls next() until it returns nothing; cancelling only expires the entry, so the
 * thread itself still removes it.
 */
#include "friends/punch.h"

#include <algorithm>

namespace raze {

bool punch_target(const Address& a) {
  if (!a.valid()) return false;
  const auto ip = a.ip_key();
  // An IPv4 address is recognised by its IPv6-mapped form: ten zero bytes, then FF FF, with the
  // address in bytes 12 to 15.
  const bool v4 = std::all_of(ip.begin(), ip.begin() + 10, [](uint8_t b) { return b == 0; }) &&
                  ip[10] == 0xFF && ip[11] == 0xFF;
  if (v4) {
    const bool unspecified = ip[12] == 0 && ip[13] == 0 && ip[14] == 0 && ip[15] == 0;
    const bool broadcast = ip[12] == 255 && ip[13] == 255 && ip[14] == 255 && ip[15] == 255;
    return !unspecified && !broadcast && ip[12] != 127 && (ip[12] & 0xF0) != 0xE0;
  }
  const bool zero_head = std::all_of(ip.begin(), ip.end() - 1, [](uint8_t b) { return b == 0; });
  // Fifteen zero bytes and a last byte of 0 or 1 cover both :: and ::1.
  const bool unspecified_or_loopback = zero_head && ip[15] <= 1;
  return !unspecified_or_loopback && ip[0] != 0xFF;
}

bool PunchTable::start(const TicketId& id, std::vector<Address> targets, Micros now) {
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(id); it != entries_.end()) {
    // This also revives a cancelled entry whose thread has not yet woken, so no second thread is
    // needed.
    it->second = Entry{std::move(targets), now + kPunchFor};
    return false;
  }
  if (entries_.size() >= kMaxEntries) return false;
  entries_.emplace(id, Entry{std::move(targets), now + kPunchFor});
  return true;
}

std::optional<std::vector<Address>> PunchTable::next(const TicketId& id, Micros now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  if (now >= it->second.until) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.targets;
}

void PunchTable::cancel(const TicketId& id) {
  std::lock_guard lock(mutex_);
  // Erasing here would let start() return true while the old thread still sleeps, leaving two
  // threads on one ticket.
  if (const auto it = entries_.find(id); it != entries_.end()) it->second.until = 0;
}

void PunchTable::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_) e.second.until = 0;
}

void PunchTable::abandon(const TicketId& id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

std::size_t PunchTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace raze
