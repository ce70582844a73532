// The friend configuration, the plan the friends encoder polls, and the friend state message
// for the sharer. Called from C-interface threads and the receive thread.
// Locks: each taken alone; rate controllers one at a time.

#include <map>

#include "friends/friends.h"

namespace raze {

bool Friends::enabled() const {
  std::shared_lock lock(config_mutex_);
  return config_.has_value();
}

uint8_t Friends::cap() const {
  // The limit is worked out on each call from the latest estimate, so it follows plan(), which
  // updates capacity_kbps_.
  std::lock_guard lock(capacity_mutex_);
  return raze::friend_cap(capacity_kbps_);
}

std::vector<std::shared_ptr<FriendSession>> Friends::sessions() const {
  std::shared_lock lock(sessions_mutex_);
  // Returns a copy of the pointers, so callers can loop and send without holding the lock, and a
  // session dropped meanwhile stays alive until they finish.
  return sessions_;
}

std::size_t Friends::count() const {
  std::shared_lock lock(sessions_mutex_);
  return sessions_.size();
}

std::vector<std::string> Friends::labels() const {
  std::vector<std::string> names;
  std::shared_lock lock(sessions_mutex_);
  for (const auto& g : sessions_) names.push_back(g->name);
  return names;
}

FriendPlan Friends::plan() {
  const auto friends = sessions();
  // Returning here leaves any pending key request in place for the first plan made with friends.
  if (friends.empty()) return {};
  const Micros now = now_us();
  constexpr Micros kPlanTick = 100 * kMillis;
  bool tick = false;
  {
    std::lock_guard lock(capacity_mutex_);
    // The first poll ticks, then only one more than 100 ms after the last tick: polls at 0, 60 and
    // 120 ms tick at 0 and 120. A clock reading before the last tick does not count as elapsed
    // time.
    tick = !plan_ticked_ || (now > *plan_ticked_ && now - *plan_ticked_ > kPlanTick);
    if (tick) plan_ticked_ = now;
  }
  uint32_t config_kbps = FriendConfig{}.kbps;
  {
    std::shared_lock lock(config_mutex_);
    if (config_) config_kbps = config_->kbps;
  }
  std::vector<FriendRates> rates;
  std::vector<double> capacities;
  for (const auto& g : friends) {
    g->with_rate([&](RateCtl& r) {
      if (tick) r.tick(now);
      rates.push_back({r.rate(), r.frame_rate(), r.parity()});
      capacities.push_back(r.last_capacity());
    });
  }
  // Updated on ticks only, because each call decays the stored estimate; doing it on every poll
  // would tie the decay to the polling rate.
  if (tick) {
    std::lock_guard lock(capacity_mutex_);
    capacity_kbps_ = uplink_estimate(capacities, capacity_kbps_);
  }
  FriendPlan plan = combine_rates(rates, config_kbps);
  // Reading and clearing in one atomic step gives a request to one plan only, and one raised just
  // afterwards waits for the next poll.
  plan.key = key_request_.exchange(0);
  return plan;
}

void Friends::send_state(bool force) {
  const auto current = host_.session();
  if (!current) return;

  std::map<TicketId, uint32_t> rates;
  // Rates are copied out before the ticket lock is taken, so the two locks never nest. A ticket
  // without a session here is reported with rate 0.
  for (const auto& g : sessions()) {
    rates[g->ticket] = g->with_rate([](RateCtl& r) { return r.rate_kbps(); });
  }
  FriendState state;
  bool tickets_exist;
  {
    std::lock_guard lock(tickets_mutex_);
    tickets_exist = !tickets_.empty();
    for (const auto& [id, g] : tickets_.all()) {
      if (g.sharer != current->key()) continue;
      const auto rate = rates.find(id);
      state.rows.push_back(FriendRow{id, static_cast<uint8_t>(g.state), g.path,
                                     rate == rates.end() ? 0 : rate->second});
    }
  }
  // A limit of 0 tells the headset that sharing is off, since cap() itself never gives less than
  // 1.
  state.limit = enabled() ? cap() : 0;
  {
    std::lock_guard lock(capacity_mutex_);
    state.capacity_kbps = saturate_kbps(capacity_kbps_);
  }
  state.cands = cands_text(host_cands());
  const std::vector<uint8_t> bytes = write_friend_state(state);
  {
    std::lock_guard lock(last_state_mutex_);
    const Micros now = now_us();
    // The check and the update share one lock, so two threads calling at once cannot both find the
    // same state due.
    if (!state_due(last_state_, bytes, force, tickets_exist, now)) return;
    last_state_ = LastState{bytes, now};
  }
  std::vector<uint8_t> out;
  host_.send_inner(*current, bytes, out);
}

}  // namespace raze
