#include "host/host.h"

namespace raze {

std::size_t Host::send_inner(Session& session, std::span<const uint8_t> plaintext,
                             std::vector<uint8_t>& out) {
  out.clear();
  W w(out);
  w.u8(wire::kSession).u32(session.id()).u64(0);
  const uint64_t nonce = session.transport().seal(plaintext, out);
  wire::put_u64(out.data() + 5, nonce);
  return socket_.send_to(out, session.peer());
}

}  // namespace raze
