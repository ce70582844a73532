#pragma once
// The STUN servers the engine asks for its public address. Names are resolved only when the
// engine gathers, never at start.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/address.h"

namespace raze::stun {

struct Server {
  std::string host;  // name or literal address, without brackets
  uint16_t port = 0;

  bool operator==(const Server&) const = default;
};

inline constexpr std::string_view kDefaultServers =
    "stun.l.google.com:19302,stun.cloudflare.com:3478";
// Replaces the defaults when set; set but empty means no STUN at all.
inline constexpr const char* kServersVariable = "LINK_STUN_SERVERS";
// Each server costs up to two queries of kQueryTimeout, so gathering stays short.
constexpr std::size_t kMaxServers = 4;

// "host:port,[v6]:port" trimmed of white space; malformed pieces are skipped.
std::vector<Server> parse_servers(std::string_view list);

// LINK_STUN_SERVERS if set, else the defaults.
std::vector<Server> configured_servers();

// For each server in order, its first IPv4 address and then its first IPv6 address.
// Servers that do not resolve contribute nothing.
std::vector<Address> resolve_servers(std::span<const Server> servers);

}  // namespace raze::stun
