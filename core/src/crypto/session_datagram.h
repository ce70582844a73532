#pragma once
// Sealing one session datagram (type 16): the one place that lays out its header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/transport.h"

namespace raze {

// Appends to `out`: the type, `session_id`, the transport's next nonce, then `plaintext`
// sealed under it. Returns the datagram's size.
std::size_t append_session_datagram(Transport& transport, uint32_t session_id,
                                    std::span<const uint8_t> plaintext, std::vector<uint8_t>& out);

}  // namespace raze
