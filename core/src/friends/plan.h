#pragma once
// The friend limit, the upload capacity estimate and the plan the friends encoder polls.

#include <cstdint>
#include <span>

namespace raze {

// Each friend is budgeted this much measured capacity.
constexpr double kKbpsPerFriend = 2500;
constexpr uint8_t kDefaultFriendCap = 3;
constexpr uint8_t kMaxFriendCap = 5;
// Per plan tick the estimate may sink by this factor when nothing higher is measured.
constexpr double kCapacityDecay = 0.998;

// The friend limit for capacity estimate `kbps`: 3 without an estimate, else one friend per
// 2500 kbit/s, 1..5.
uint8_t friend_cap(double kbps);

// The new capacity estimate from the friends' last measured capacities: k friends with a
// measure give k x the smallest of them; it rises at once and decays slowly.
double uplink_estimate(std::span<const double> capacities, double stored);

// One friend's rate controller as the plan reads it.
struct FriendRates {
  double kbps = 0;
  uint32_t fps = 0;
  uint32_t fec = 0;
};

// The plan record: count, kbps, fps, fec, key-frame request code.
struct FriendPlan {
  uint32_t count = 0;
  uint32_t kbps = 0;
  uint32_t fps = 0;
  uint32_t fec = 0;
  uint8_t key = 0;
};

// Smallest rate (each within the configured `config_kbps`), smallest frame rate, largest
// parity; all zero without friends. The key code is left to the caller.
FriendPlan combine_rates(std::span<const FriendRates> friends, uint32_t config_kbps);

// A rate as an unsigned 32-bit kbit/s value: truncated, saturated, 0 for NaN or below.
uint32_t saturate_kbps(double kbps);

}  // namespace raze
