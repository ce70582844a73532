// The friend configuration, the plan the friends encoder polls, and the friend state message
// for the sharer. Called from C-interface threads and the receive thread.
// Locks: each taken alone; rate controllers one at a time.

#include <map>

#include "host/host.h"

namespace raze {

bool Host::guests_enabled() const {
  std::shared_lock lock(guest_config_mutex_);
  return guest_config_.has_value();
}

uint8_t Host::guest_cap() const {
  std::lock_guard lock(capacity_mutex_);
  return raze::guest_cap(capacity_kbps_);
}

std::vector<std::shared_ptr<GuestSession>> Host::guest_sessions() const {
  std::shared_lock lock(guests_mutex_);
  return guests_;
}

std::size_t Host::guest_count() const {
  std::shared_lock lock(guests_mutex_);
  return guests_.size();
}

std::vector<std::string> Host::guest_labels() const {
  std::vector<std::string> names;
  std::shared_lock lock(guests_mutex_);
  for (const auto& g : guests_) names.push_back(g->name);
  return names;
}

GuestPlan Host::guest_plan() {
  const auto friends = guest_sessions();
  if (friends.empty()) return {};
  const Micros now = now_us();
  constexpr Micros kPlanTick = 100 * kMillis;
  bool tick = false;
  {
    std::lock_guard lock(capacity_mutex_);
    tick = !plan_ticked_ || (now > *plan_ticked_ && now - *plan_ticked_ > kPlanTick);
    if (tick) plan_ticked_ = now;
  }
  uint32_t config_kbps = GuestConfig{}.kbps;
  {
    std::shared_lock lock(guest_config_mutex_);
    if (guest_config_) config_kbps = guest_config_->kbps;
  }
  std::vector<GuestRates> rates;
  std::vector<double> capacities;
  for (const auto& g : friends) {
    g->with_rate([&](RateCtl& r) {
      if (tick) r.tick(now);
      rates.push_back({r.rate(), r.frame_rate(), r.parity()});
      capacities.push_back(r.last_capacity());
    });
  }
  if (tick) {
    std::lock_guard lock(capacity_mutex_);
    capacity_kbps_ = uplink_estimate(capacities, capacity_kbps_);
  }
  GuestPlan plan = combine_rates(rates, config_kbps);
  plan.key = guest_key_request_.exchange(0);
  return plan;
}

void Host::send_guest_state(bool force) {
  const auto current = session();
  if (!current) return;

  std::map<TicketId, uint32_t> rates;
  for (const auto& g : guest_sessions()) {
    rates[g->ticket] = g->with_rate([](RateCtl& r) { return r.rate_kbps(); });
  }
  GuestState state;
  bool tickets_exist;
  {
    std::lock_guard lock(tickets_mutex_);
    tickets_exist = !tickets_.empty();
    for (const auto& [id, g] : tickets_.all()) {
      if (g.sharer != current->key()) continue;
      const auto rate = rates.find(id);
      state.rows.push_back(GuestRow{id, static_cast<uint8_t>(g.state), g.path,
                                    rate == rates.end() ? 0 : rate->second});
    }
  }
  state.limit = guests_enabled() ? guest_cap() : 0;
  {
    std::lock_guard lock(capacity_mutex_);
    state.capacity_kbps = saturate_kbps(capacity_kbps_);
  }
  state.cands = cands_text(host_cands());
  const std::vector<uint8_t> bytes = write_guest_state(state);
  {
    std::lock_guard lock(last_state_mutex_);
    const Micros now = now_us();
    if (!state_due(last_state_, bytes, force, tickets_exist, now)) return;
    last_state_ = LastState{bytes, now};
  }
  std::vector<uint8_t> out;
  send_inner(*current, bytes, out);
}

}  // namespace raze
