#include "guest/punch.h"

namespace raze {

bool PunchTable::start(const TicketId& id, std::vector<Address> targets, Micros now) {
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(id); it != entries_.end()) {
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
