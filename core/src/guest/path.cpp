#include "guest/path.h"

namespace raze {

std::string_view path_name(GuestPath path) {
  switch (path) {
    case GuestPath::Lan:
      return "Lan";
    case GuestPath::Direct:
      return "Direct";
    case GuestPath::Relay:
      return "Relay";
    case GuestPath::Unknown:
      break;
  }
  return "Unknown";
}

GuestPath classify_path(const Address& source, std::span<const Address> relays) {
  for (const Address& r : relays) {
    if (source.same_ip(r)) return GuestPath::Relay;
  }
  return source.is_local() ? GuestPath::Lan : GuestPath::Direct;
}

}  // namespace raze
