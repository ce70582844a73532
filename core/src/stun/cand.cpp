#include "stun/cand.h"

#include <arpa/inet.h>

#include <cstring>

#include "lib/utf8.h"

namespace raze {
namespace {

std::optional<CandKind> kind_of(char letter) {
  switch (letter) {
    case 'h':
      return CandKind::Host;
    case 's':
      return CandKind::Reflexive;
    case 'r':
      return CandKind::Relay;
    default:
      return std::nullopt;
  }
}

char letter_of(CandKind kind) {
  switch (kind) {
    case CandKind::Host:
      return 'h';
    case CandKind::Reflexive:
      return 's';
    case CandKind::Relay:
      return 'r';
  }
  return '?';
}

// "1.2.3.4:5" or "[v6]:5". IPv6 without brackets is ambiguous ("1::2:5") and refused.
std::optional<Address> parse_address(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  auto address = Address::parse(text);
  if (!address) return std::nullopt;
  if (bracketed != (address->family() == AF_INET6)) return std::nullopt;
  return address;
}

bool usable(const Address& a) {
  if (a.port() == 0) return false;
  if (a.family() == AF_INET) {
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(a.sa())->sin_addr.s_addr);
    return ip != 0 && (ip >> 28) != 0xE;  // 0.0.0.0, 224.0.0.0/4
  }
  const auto& ip = reinterpret_cast<const sockaddr_in6*>(a.sa())->sin6_addr;
  return !IN6_IS_ADDR_UNSPECIFIED(&ip) && ip.s6_addr[0] != 0xFF;  // ::, ff00::/8
}

}  // namespace

Address unmap_v4(const Address& address) {
  if (address.family() != AF_INET6) return address;
  const auto& a6 = *reinterpret_cast<const sockaddr_in6*>(address.sa());
  if (!IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) return address;
  sockaddr_in a4{};
  a4.sin_family = AF_INET;
  a4.sin_port = a6.sin6_port;
  std::memcpy(&a4.sin_addr, a6.sin6_addr.s6_addr + 12, 4);
  return Address(reinterpret_cast<const sockaddr*>(&a4), sizeof a4);
}

bool add_cand(std::vector<Cand>& cands, const Cand& cand) {
  const Address address = unmap_v4(cand.address);
  for (const Cand& held : cands) {
    if (held.address == address) return false;
  }
  cands.push_back(Cand{cand.kind, address});
  return true;
}

std::vector<Cand> parse_cands(std::string_view text) {
  const std::string clean = utf8::sanitize(text);
  const std::string_view all = clean;
  std::vector<Cand> out;
  std::size_t start = 0;
  while (start <= all.size() && out.size() < kMaxCands) {
    std::size_t end = all.find(',', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = utf8::trim(all.substr(start, end - start));
    start = end + 1;

    if (piece.size() < 3 || piece[1] != ':') continue;
    const auto kind = kind_of(piece[0]);
    if (!kind) continue;
    const auto parsed = parse_address(piece.substr(2));
    if (!parsed) continue;
    const Cand cand{*kind, unmap_v4(*parsed)};
    if (!usable(cand.address)) continue;
    bool held = false;
    for (const Cand& c : out) held = held || c == cand;
    if (!held) out.push_back(cand);
  }
  return out;
}

std::string cands_text(std::span<const Cand> cands) {
  std::string out;
  for (const Cand& c : cands) {
    if (!out.empty()) out += ',';
    out += letter_of(c.kind);
    out += ':';
    out += c.address.text();
  }
  return out;
}

}  // namespace raze
