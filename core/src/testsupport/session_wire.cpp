#include "testsupport/session_wire.h"

#include "proto/wire.h"

namespace raze::test {

std::vector<uint8_t> seal_session(Transport& transport, uint32_t session_id,
                                  std::span<const uint8_t> plaintext) {
  W w;
  w.u8(wire::kSession).u32(session_id).u64(0);
  const uint64_t nonce = transport.seal(plaintext, w.out());
  wire::put_u64(w.out().data() + 5, nonce);
  return w.take();
}

std::optional<std::vector<uint8_t>> open_session(Transport* transport, uint32_t session_id,
                                                 std::span<const uint8_t> d) {
  if (!transport || d.size() < wire::kMinSession || d[0] != wire::kSession ||
      wire::u32(d.data() + 1) != session_id) {
    return std::nullopt;
  }
  std::vector<uint8_t> plain;
  if (!transport->open(wire::u64(d.data() + 5), d.subspan(wire::kSessionHeader), plain)) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace raze::test
