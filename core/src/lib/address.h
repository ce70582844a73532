#pragma once
// A UDP peer address (IPv4 or IPv6 with port). IPv4 peers of the dual-stack socket arrive as
// IPv4-mapped IPv6 addresses; `ip_key` and `is_local` see through the mapping.

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace raze {

class Address {
 public:
  Address() = default;
  Address(const sockaddr* sa, socklen_t len);

  // "1.2.3.4:5", "[::1]:5" or "::1" with a separate port.
  static std::optional<Address> parse(std::string_view host, uint16_t port);
  static std::optional<Address> parse(std::string_view host_port);

  bool valid() const { return storage_.ss_family == AF_INET || storage_.ss_family == AF_INET6; }
  const sockaddr* sa() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t len() const { return len_; }
  int family() const { return storage_.ss_family; }
  uint16_t port() const;

  // The address as IPv6 (IPv4 becomes IPv4-mapped), for sending on the dual-stack socket.
  Address as_v6() const;
  // The IP address without port, IPv4-mapped shown as IPv4: "1.2.3.4", "fe80::1".
  std::string ip_text() const;
  // The IP address without port as 16 bytes, IPv4 in its mapped form: a map key that is the
  // same for an IPv4 peer and its mapped twin. Invalid addresses give all zeros.
  std::array<uint8_t, 16> ip_key() const;
  // The sender as a rate limit sees it: `ip_key` for IPv4, the /64 for IPv6 (a host is given
  // the whole block and may send from any address in it).
  std::array<uint8_t, 16> source_key() const;
  // "1.2.3.4:5" or "[fe80::1]:5".
  std::string text() const;
  // Private, link-local, loopback or shared (CGNAT) ranges: the sources allowed to speak plain.
  bool is_local() const;

  // Same IP and port. IPv4 and its mapped form compare equal.
  bool operator==(const Address& o) const;
  // Same IP, any port.
  bool same_ip(const Address& o) const { return ip_text() == o.ip_text(); }

 private:
  sockaddr_storage storage_{};
  socklen_t len_ = 0;
};

}  // namespace raze
