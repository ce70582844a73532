#include "lib/address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace raze {
namespace {

bool mapped_v4(const sockaddr_in6& a6, in_addr& out) {
  if (!IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) return false;
  std::memcpy(&out, a6.sin6_addr.s6_addr + 12, 4);
  return true;
}

bool in_v4(uint32_t host_order, uint32_t net, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (host_order & mask) == (net & mask);
}

}  // namespace

Address::Address(const sockaddr* sa, socklen_t len) {
  if (sa && len > 0 && static_cast<std::size_t>(len) <= sizeof storage_) {
    std::memcpy(&storage_, sa, static_cast<std::size_t>(len));
    len_ = len;
  }
}

std::optional<Address> Address::parse(std::string_view host, uint16_t port) {
  const std::string h(host);
  sockaddr_in a4{};
  if (inet_pton(AF_INET, h.c_str(), &a4.sin_addr) == 1) {
    a4.sin_family = AF_INET;
    a4.sin_port = htons(port);
    return Address(reinterpret_cast<const sockaddr*>(&a4), sizeof a4);
  }
  sockaddr_in6 a6{};
  if (inet_pton(AF_INET6, h.c_str(), &a6.sin6_addr) == 1) {
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    return Address(reinterpret_cast<const sockaddr*>(&a6), sizeof a6);
  }
  return std::nullopt;
}

std::optional<Address> Address::parse(std::string_view host_port) {
  const std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = host_port.substr(0, colon);
  const std::string_view port_text = host_port.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  uint16_t port = 0;
  const auto [ptr, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || ptr != port_text.data() + port_text.size()) return std::nullopt;
  return parse(host, port);
}

uint16_t Address::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (family() == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

Address Address::as_v6() const {
  if (family() != AF_INET) return *this;
  const auto* a4 = reinterpret_cast<const sockaddr_in*>(&storage_);
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_port = a4->sin_port;
  a6.sin6_addr.s6_addr[10] = 0xFF;
  a6.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(a6.sin6_addr.s6_addr + 12, &a4->sin_addr, 4);
  return Address(reinterpret_cast<const sockaddr*>(&a6), sizeof a6);
}

std::string Address::ip_text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf, sizeof buf);
  } else if (family() == AF_INET6) {
    const auto& a6 = *reinterpret_cast<const sockaddr_in6*>(&storage_);
    in_addr v4{};
    if (mapped_v4(a6, v4)) {
      inet_ntop(AF_INET, &v4, buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a6.sin6_addr, buf, sizeof buf);
    }
  }
  return buf;
}

std::array<uint8_t, 16> Address::ip_key() const {
  std::array<uint8_t, 16> key{};
  const Address v6 = as_v6();
  if (v6.family() == AF_INET6) {
    std::memcpy(key.data(), reinterpret_cast<const sockaddr_in6*>(&v6.storage_)->sin6_addr.s6_addr,
                key.size());
  }
  return key;
}

std::array<uint8_t, 16> Address::source_key() const {
  std::array<uint8_t, 16> key = ip_key();
  const bool mapped =
      std::all_of(key.begin(), key.begin() + 10, [](uint8_t b) { return b == 0; }) &&
      key[10] == 0xFF && key[11] == 0xFF;
  if (!mapped) std::fill(key.begin() + 8, key.end(), uint8_t{0});
  return key;
}

std::string Address::text() const {
  const std::string ip = ip_text();
  const bool v6 = ip.find(':') != std::string::npos;
  return (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(port());
}

bool Address::is_local() const {
  in_addr v4{};
  bool is_v4 = false;
  if (family() == AF_INET) {
    v4 = reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr;
    is_v4 = true;
  } else if (family() == AF_INET6) {
    is_v4 = mapped_v4(*reinterpret_cast<const sockaddr_in6*>(&storage_), v4);
  } else {
    return false;
  }
  if (is_v4) {
    const uint32_t a = ntohl(v4.s_addr);
    return in_v4(a, 0x0A000000, 8) || in_v4(a, 0xAC100000, 12) || in_v4(a, 0xC0A80000, 16) ||
           in_v4(a, 0xA9FE0000, 16) || in_v4(a, 0x7F000000, 8) || in_v4(a, 0x64400000, 10);
  }
  const auto& ip = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&ip)) return true;
  if (ip.s6_addr[0] == 0xFE && (ip.s6_addr[1] & 0xC0) == 0x80) return true;  // fe80::/10
  return (ip.s6_addr[0] & 0xFE) == 0xFC;                                     // fc00::/7
}

bool Address::operator==(const Address& o) const {
  return valid() && o.valid() && port() == o.port() && ip_text() == o.ip_text();
}

}  // namespace raze
