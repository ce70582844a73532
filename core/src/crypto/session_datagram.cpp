#include "crypto/session_datagram.h"

#include "proto/wire.h"

namespace raze {

std::size_t append_session_datagram(Transport& transport, uint32_t session_id,
                                    std::span<const uint8_t> plaintext, std::vector<uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + wire::kSessionHeader);
  out[at] = wire::kSession;
  wire::put_u32(out.data() + at + wire::kSessionIdAt, session_id);
  const uint64_t nonce = transport.seal(plaintext, out);
  wire::put_u64(out.data() + at + wire::kSessionNonceAt, nonce);
  return out.size() - at;
}

}  // namespace raze
