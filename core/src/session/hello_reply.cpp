/*
 * Builds the host's handshake answer, a clear header followed by the handshake message carrying
 * info, and derives the session's transport keys from it.
 */
#include "crypto/handshake.h"
#include "proto/wire.h"
#include "session/session.h"

namespace raze {

std::optional<TransportKeys> write_hello_reply(HandshakeState& hs, uint32_t id,
                                               std::string_view info, std::vector<uint8_t>& reply) {
  MessageWriter w(reply);
  w.u8(wire::kHandshakeReply).u8(wire::kVersion).u32(id);
  const std::size_t head = reply.size();
  const auto* info_bytes = reinterpret_cast<const uint8_t*>(info.data());
  // On failure reply keeps what was already written, so use it only when keys are returned.
  if (!hs.write_message({info_bytes, info.size()}, reply) ||
      reply.size() - head > kHandshakePayload) {
    return std::nullopt;
  }
  return hs.split();
}

}  // namespace raze
