#pragma once
// Address candidates: where a peer may be reached, and their text form
// "h:192.168.1.20:45998,s:[2001:db8::1]:45998".

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/address.h"

namespace raze {

enum class CandKind : uint8_t {
  Host = 0,       // "h": an address of the machine itself
  Reflexive = 1,  // "s": the address as seen from the internet
  Relay = 2,      // "r": a relay that forwards for the peer
};

struct Cand {
  CandKind kind = CandKind::Host;
  Address address;

  bool operator==(const Cand& o) const { return kind == o.kind && address == o.address; }
};

// Candidates beyond this many are read but ignored.
constexpr std::size_t kMaxCands = 12;

// Comma-separated candidates; pieces that are malformed, unusable (port 0, unspecified or
// multicast) or repeated are skipped. IPv4-mapped IPv6 addresses become IPv4.
std::vector<Cand> parse_cands(std::string_view text);

// The candidates joined with "," and no spaces.
std::string cands_text(std::span<const Cand> cands);

// The IPv4 address behind an IPv4-mapped IPv6 address; any other address unchanged.
Address unmap_v4(const Address& address);

// Appends `cand` (unmapped) unless its address is already held under any kind.
bool add_cand(std::vector<Cand>& cands, const Cand& cand);

}  // namespace raze
