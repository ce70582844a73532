#include "stun/local_cands.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "lib/fd.h"

namespace raze {
namespace {

Address with_port(const Address& a, uint16_t port) {
  sockaddr_storage ss{};
  std::memcpy(&ss, a.sa(), a.len());
  if (a.family() == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(port);
  }
  return Address(reinterpret_cast<const sockaddr*>(&ss), a.len());
}

Address any_of(int family) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(sockaddr_in);
  ss.ss_family = static_cast<sa_family_t>(family);
  if (family == AF_INET6) len = sizeof(sockaddr_in6);
  return Address(reinterpret_cast<const sockaddr*>(&ss), len);
}

}  // namespace

std::optional<Address> route_source(const Address& target) {
  if (!target.valid()) return std::nullopt;
  Fd fd(::socket(target.family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (fd.get() < 0) return std::nullopt;
  const Address any = any_of(target.family());
  if (::bind(fd.get(), any.sa(), any.len()) != 0) return std::nullopt;
  // Connecting a UDP socket only picks a route and a source address; no datagram leaves.
  if (::connect(fd.get(), target.sa(), target.len()) != 0) return std::nullopt;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
  return Address(reinterpret_cast<const sockaddr*>(&ss), len);
}

std::optional<Cand> local_cand(const Address& source, uint16_t port) {
  const Address a = unmap_v4(source);
  if (a.family() == AF_INET) {
    if (reinterpret_cast<const sockaddr_in*>(a.sa())->sin_addr.s_addr == INADDR_ANY) {
      return std::nullopt;
    }
    return Cand{a.is_local() ? CandKind::Host : CandKind::Reflexive, with_port(a, port)};
  }
  if (a.family() == AF_INET6) {
    const uint8_t first = reinterpret_cast<const sockaddr_in6*>(a.sa())->sin6_addr.s6_addr[0];
    if ((first & 0xE0) != 0x20) return std::nullopt;  // 2000::/3
    return Cand{CandKind::Reflexive, with_port(a, port)};
  }
  return std::nullopt;
}

std::vector<Cand> local_cands(uint16_t port, const Address& probe_v4, const Address& probe_v6) {
  std::vector<Cand> out;
  for (const Address* probe : {&probe_v4, &probe_v6}) {
    const auto source = route_source(*probe);
    if (!source) continue;
    if (const auto cand = local_cand(*source, port)) add_cand(out, *cand);
  }
  return out;
}

std::vector<Cand> local_cands(uint16_t port) {
  const auto v4 = Address::parse(kProbeV4, kProbePort);
  const auto v6 = Address::parse(kProbeV6, kProbePort);
  return local_cands(port, v4.value_or(Address{}), v6.value_or(Address{}));
}

}  // namespace raze
