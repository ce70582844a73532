#pragma once
// The machine's own addresses, found by asking the routing table which source address would
// reach a public address. connect() on a UDP socket sends nothing.

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/address.h"
#include "stun/cand.h"

namespace raze {

// Routable addresses that are only probed, never sent to.
inline constexpr const char* kProbeV4 = "8.8.8.8";
inline constexpr const char* kProbeV6 = "2001:4860:4860::8888";
constexpr uint16_t kProbePort = 53;

// The local address the system would send from to reach `target`; nothing on any failure.
std::optional<Address> route_source(const Address& target);

// The candidate a route-probed source address gives, with the engine's `port`: an IPv4
// address is a host candidate when local, else reflexive (the machine sits on a public
// address); an IPv6 address is a reflexive candidate only when global unicast (2000::/3).
std::optional<Cand> local_cand(const Address& source, uint16_t port);

// Local candidates by probing `probe_v4` and `probe_v6`, without duplicates.
std::vector<Cand> local_cands(uint16_t port, const Address& probe_v4, const Address& probe_v6);

// Local candidates by probing the public addresses above.
std::vector<Cand> local_cands(uint16_t port);

}  // namespace raze
