/*
 * Sorts friends' source addresses into path kinds and names them; relays are tested first, so a
 * relay on a local address still counts as Relay, not Lan.
 */
#include "friends/path.h"

namespace raze {

std::string_view path_name(FriendPath path) {
  switch (path) {
    case FriendPath::Lan:
      return "Lan";
    case FriendPath::Direct:
      return "Direct";
    case FriendPath::Relay:
      return "Relay";
    case FriendPath::Unknown:
      break;
  }
  return "Unknown";
}

FriendPath classify_path(const Address& source, std::span<const Address> relays) {
  for (const Address& r : relays) {
    if (source.same_ip(r)) return FriendPath::Relay;
  }
  return source.is_local() ? FriendPath::Lan : FriendPath::Direct;
}

}  // namespace raze
