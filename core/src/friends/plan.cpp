/*
 * Pure arithmetic behind the friend limit and the encoder plan, with no state of its own: the
 * caller passes in the stored capacity and keeps the result.
 */
#include "friends/plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace raze {

uint8_t friend_cap(double kbps) {
  // The negated comparison also catches NaN, which must not reach the cast below.
  if (!(kbps > 0)) return kDefaultFriendCap;
  const double n = std::floor(kbps / kKbpsPerFriend);
  return static_cast<uint8_t>(std::clamp(n, 1.0, double{kMaxFriendCap}));
}

double uplink_estimate(std::span<const double> capacities, double stored) {
  double smallest = 0;
  std::size_t k = 0;
  for (const double c : capacities) {
    if (!(c > 0)) continue;
    smallest = k == 0 ? c : std::min(smallest, c);
    ++k;
  }
  // Capacities 4000, 0 and 3000 give 2 x 3000 = 6000; with 7000 stored, the decayed 6986 wins.
  const double fresh = static_cast<double>(k) * smallest;
  return std::max(fresh, kCapacityDecay * stored);
}

uint32_t saturate_kbps(double kbps) {
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  if (!(kbps > 0)) return 0;
  // Converting an out-of-range double to an integer is undefined, so large values are caught
  // before the cast.
  return kbps >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(kbps);
}

FriendPlan combine_rates(std::span<const FriendRates> friends, uint32_t config_kbps) {
  FriendPlan plan;
  if (friends.empty()) return plan;
  plan.count = static_cast<uint32_t>(friends.size());
  // Starting at the maximum lets the first friend set both minimums.
  plan.kbps = std::numeric_limits<uint32_t>::max();
  plan.fps = std::numeric_limits<uint32_t>::max();
  for (const FriendRates& f : friends) {
    plan.kbps =
        std::min(plan.kbps, saturate_kbps(std::min(f.kbps, static_cast<double>(config_kbps))));
    plan.fps = std::min(plan.fps, f.fps);
    plan.fec = std::max(plan.fec, f.fec);
  }
  return plan;
}

}  // namespace raze
