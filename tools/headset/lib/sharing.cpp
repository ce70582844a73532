#include "sharing.h"

#include <algorithm>
#include <cerrno>

#include "lib/records.h"
#include "pair/pending.h"

namespace raze::sim {
namespace {

template <std::size_t N>
std::optional<std::array<uint8_t, N>> hex_field(std::string_view record, std::string_view name) {
  const auto value = kv(record, name);
  if (!value) return std::nullopt;
  const auto bytes = from_hex(*value);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

std::string ticket_text(const FriendTicket& t) {
  return "ticket=" + to_hex(t.id) + ";host=" + to_hex(t.host_key);
}

Result<FriendTicket> parse_ticket_text(std::string_view text) {
  const auto id = hex_field<8>(text, "ticket");
  const auto host = hex_field<32>(text, "host");
  if (!id || !host) {
    return Error{EINVAL, "a ticket reads ticket=<16 hexadecimal digits>;host=<64 digits>"};
  }
  return FriendTicket{*id, *host};
}

TicketId random_ticket_id() {
  TicketId id{};
  if (const auto n = os_nonce()) {
    std::copy_n(n->begin(), id.size(), id.begin());
  } else {
    const auto t = static_cast<uint64_t>(now_us());
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(t >> (8 * i));
  }
  return id;
}

std::string_view grant_state_name(uint8_t state) {
  switch (state) {
    case 0:
      return "offered";
    case 1:
      return "watching";
    case 2:
      return "refused";
    case 3:
      return "gone";
    default:
      return "unknown";
  }
}

std::string_view path_name(uint8_t path) {
  switch (path) {
    case 1:
      return "lan";
    case 2:
      return "direct";
    case 3:
      return "relay";
    default:
      return "unknown";
  }
}

}  // namespace raze::sim
