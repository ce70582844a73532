#pragma once
// Building STUN messages byte by byte for tests.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "lib/address.h"
#include "stun/message.h"

namespace raze::stun::test {

inline std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct Attr {
  uint16_t type;
  std::vector<uint8_t> value;
};

// A message of `type` with `id` and the attributes, each padded to 4 bytes; the length field
// is the true length unless `length` overrides it.
inline std::vector<uint8_t> message(uint16_t type, const TxId& id,
                                    std::initializer_list<Attr> attrs, int length = -1) {
  std::vector<uint8_t> body;
  for (const Attr& a : attrs) {
    body.push_back(static_cast<uint8_t>(a.type >> 8));
    body.push_back(static_cast<uint8_t>(a.type));
    body.push_back(static_cast<uint8_t>(a.value.size() >> 8));
    body.push_back(static_cast<uint8_t>(a.value.size()));
    body.insert(body.end(), a.value.begin(), a.value.end());
    while (body.size() % 4) body.push_back(0);
  }
  const auto len =
      static_cast<uint16_t>(length < 0 ? body.size() : static_cast<std::size_t>(length));
  // Header and body are copied into one buffer sized up front.
  std::vector<uint8_t> out(kHeader + body.size());
  out[0] = static_cast<uint8_t>(type >> 8);
  out[1] = static_cast<uint8_t>(type);
  out[2] = static_cast<uint8_t>(len >> 8);
  out[3] = static_cast<uint8_t>(len);
  out[4] = 0x21;
  out[5] = 0x12;
  out[6] = 0xA4;
  out[7] = 0x42;
  std::copy(id.begin(), id.end(), out.begin() + 8);
  std::copy(body.begin(), body.end(), out.begin() + kHeader);
  return out;
}

// XOR-MAPPED-ADDRESS of `a` for transaction `id`, encoded as a server would.
inline Attr xor_mapped(const Address& a, const TxId& id) {
  uint8_t mask[16] = {0x21, 0x12, 0xA4, 0x42};
  std::memcpy(mask + 4, id.data(), id.size());
  std::vector<uint8_t> v = {0, 0, static_cast<uint8_t>((a.port() >> 8) ^ mask[0]),
                            static_cast<uint8_t>((a.port() & 0xFF) ^ mask[1])};
  const uint8_t* ip = nullptr;
  std::size_t n = 0;
  if (a.family() == AF_INET) {
    v[1] = kFamilyV4;
    ip = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a.sa())->sin_addr);
    n = 4;
  } else {
    v[1] = kFamilyV6;
    ip = reinterpret_cast<const sockaddr_in6*>(a.sa())->sin6_addr.s6_addr;
    n = 16;
  }
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(ip[i] ^ mask[i]));
  return Attr{kXorMappedAddress, v};
}

// The transaction id of a request.
inline TxId tx_id_of(std::span<const uint8_t> request) {
  TxId id{};
  if (request.size() >= kHeader) std::memcpy(id.data(), request.data() + 8, id.size());
  return id;
}

}  // namespace raze::stun::test
