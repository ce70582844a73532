#include "stun/waiters.h"

namespace raze::stun {

bool Waiters::add(const TxId& id, const Address& server) {
  std::lock_guard lock(mutex_);
  if (closed_ || entries_.size() >= kMaxEntries) return false;
  return entries_.emplace(id, Entry{server, std::nullopt}).second;
}

bool Waiters::answer(const TxId& id, const Address& address, const Address& from) {
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end() || !(it->second.server == from)) return false;
    it->second.answer = address;
  }
  changed_.notify_all();
  return true;
}

std::optional<Address> Waiters::wait(const TxId& id, Clock::time_point until) {
  std::unique_lock lock(mutex_);
  std::optional<Address> out;
  changed_.wait_until(lock, until, [&] {
    if (closed_) return true;
    const auto it = entries_.find(id);
    if (it == entries_.end()) return true;
    out = it->second.answer;
    return out.has_value();
  });
  return out;
}

std::optional<Address> Waiters::remove(const TxId& id) {
  std::optional<Address> out;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    out = it->second.answer;
    entries_.erase(it);
  }
  changed_.notify_all();
  return out;
}

void Waiters::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t Waiters::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace raze::stun
