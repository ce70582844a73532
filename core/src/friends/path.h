#pragma once
// How a friend's datagrams reach the host.

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/address.h"

namespace raze {

enum class FriendPath : uint8_t { Unknown = 0, Lan = 1, Direct = 2, Relay = 3 };

std::string_view path_name(FriendPath path);

// Relay when the source IP is one of the ticket's relay candidates, else Lan for a local
// source, else Direct.
FriendPath classify_path(const Address& source, std::span<const Address> relays);

}  // namespace raze
