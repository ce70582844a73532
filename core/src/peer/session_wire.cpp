#include "peer/session_wire.h"

#include "crypto/session_datagram.h"
#include "proto/wire.h"

namespace raze::peer {

std::vector<uint8_t> seal_session(Transport& transport, uint32_t session_id,
                                  std::span<const uint8_t> plaintext) {
  std::vector<uint8_t> out;
  append_session_datagram(transport, session_id, plaintext, out);
  return out;
}

std::optional<std::vector<uint8_t>> open_session(Transport* transport, uint32_t session_id,
                                                 std::span<const uint8_t> d) {
  const auto parts = wire::session_parts(d);
  if (!transport || !parts || parts->id != session_id) return std::nullopt;
  std::vector<uint8_t> plain;
  if (!transport->open(parts->nonce, parts->sealed, plain)) return std::nullopt;
  return plain;
}

}  // namespace raze::peer
