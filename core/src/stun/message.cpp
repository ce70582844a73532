#include "stun/message.h"

#include <arpa/inet.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <cstring>

namespace raze::stun {
namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

enum class Read { Address, BadFamily, TooShort };

// One MAPPED-ADDRESS or XOR-MAPPED-ADDRESS value. `mask` is the 16 bytes that XOR the address
// (cookie then transaction id), or null for the plain attribute.
Read read_address(std::span<const uint8_t> value, const uint8_t* mask, Address& out) {
  if (value.size() < 8) return Read::TooShort;
  uint8_t port_bytes[2] = {value[2], value[3]};
  uint8_t ip[16] = {};
  const uint8_t family = value[1];
  const std::size_t ip_len = family == kFamilyV4 ? 4 : family == kFamilyV6 ? 16 : 0;
  if (ip_len == 0) return Read::BadFamily;
  if (value.size() < 4 + ip_len) return Read::TooShort;
  std::memcpy(ip, value.data() + 4, ip_len);
  if (mask) {
    port_bytes[0] ^= mask[0];
    port_bytes[1] ^= mask[1];
    for (std::size_t i = 0; i < ip_len; ++i) ip[i] ^= mask[i];
  }
  uint16_t port_net = 0;
  std::memcpy(&port_net, port_bytes, 2);
  if (family == kFamilyV4) {
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = port_net;
    std::memcpy(&a4.sin_addr, ip, 4);
    out = Address(reinterpret_cast<const sockaddr*>(&a4), sizeof a4);
  } else {
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = port_net;
    std::memcpy(&a6.sin6_addr, ip, 16);
    out = Address(reinterpret_cast<const sockaddr*>(&a6), sizeof a6);
  }
  return Read::Address;
}

}  // namespace

std::optional<TxId> new_tx_id() {
  TxId id{};
  if (::getentropy(id.data(), id.size()) != 0) return std::nullopt;
  return id;
}

std::array<uint8_t, kHeader> binding_request(const TxId& id) {
  std::array<uint8_t, kHeader> out{};
  out[0] = kBindingRequest >> 8;
  out[1] = kBindingRequest & 0xFF;
  // Length 0: no attributes.
  out[4] = kCookie >> 24;
  out[5] = (kCookie >> 16) & 0xFF;
  out[6] = (kCookie >> 8) & 0xFF;
  out[7] = kCookie & 0xFF;
  std::memcpy(out.data() + 8, id.data(), id.size());
  return out;
}

std::optional<Answer> parse(std::span<const uint8_t> datagram) {
  if (datagram.size() < kHeader) return std::nullopt;
  const uint8_t* d = datagram.data();
  if (be16(d) != kBindingSuccess || be32(d + 4) != kCookie) return std::nullopt;
  const std::size_t end = std::min(datagram.size(), kHeader + be16(d + 2));
  if (end < kHeader + 4) return std::nullopt;

  Answer answer;
  std::memcpy(answer.id.data(), d + 8, answer.id.size());
  const uint8_t* mask = d + 4;  // cookie followed by the transaction id

  std::optional<Address> mapped;
  for (std::size_t pos = kHeader; pos + 4 <= end;) {
    const uint16_t type = be16(d + pos);
    const std::size_t len = be16(d + pos + 2);
    if (pos + 4 + len > end) break;
    const std::span<const uint8_t> value(d + pos + 4, len);
    pos += 4 + ((len + 3) & ~std::size_t{3});
    if (type != kXorMappedAddress && type != kMappedAddress) continue;

    Address address;
    const Read read = read_address(value, type == kXorMappedAddress ? mask : nullptr, address);
    // An unknown family ends the walk; a value too short for its family is passed over.
    if (read == Read::BadFamily) return std::nullopt;
    if (read == Read::TooShort) continue;
    if (type == kXorMappedAddress) {
      answer.address = address;
      return answer;
    }
    if (!mapped) mapped = address;
  }
  if (!mapped) return std::nullopt;
  answer.address = *mapped;
  return answer;
}

}  // namespace raze::stun
