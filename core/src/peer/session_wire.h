#pragma once
// Session messages (type 16) as a headset or a friend seals and opens them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/transport.h"

namespace raze::peer {

std::vector<uint8_t> seal_session(Transport& transport, uint32_t session_id,
                                  std::span<const uint8_t> plaintext);

// The plaintext of a type-16 datagram of this session that opens; nothing otherwise.
std::optional<std::vector<uint8_t>> open_session(Transport* transport, uint32_t session_id,
                                                 std::span<const uint8_t> datagram);

}  // namespace raze::peer
