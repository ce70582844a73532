#pragma once
// STUN Binding (RFC 5389): the request the engine sends and the answer it understands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "lib/address.h"

namespace raze::stun {

constexpr std::size_t kHeader = 20;
constexpr uint32_t kCookie = 0x2112A442;
constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kBindingError = 0x0111;
constexpr uint16_t kMappedAddress = 0x0001;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr uint8_t kFamilyV4 = 1;
constexpr uint8_t kFamilyV6 = 2;

using TxId = std::array<uint8_t, 12>;

// 12 bytes from the operating system's random source; nothing if it fails.
std::optional<TxId> new_tx_id();

// A Binding request without attributes.
std::array<uint8_t, kHeader> binding_request(const TxId& id);

struct Answer {
  TxId id{};
  Address address;
};

// A Binding success response: its transaction id and mapped address, XOR-MAPPED-ADDRESS
// preferred over MAPPED-ADDRESS. Nothing for anything else, including error responses.
std::optional<Answer> parse(std::span<const uint8_t> datagram);

}  // namespace raze::stun
